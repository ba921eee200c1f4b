#pragma once
// TAnimate: plays a video clip (an AVI file) without sound, frames decoded
// by FFmpeg's libraries on Linux and by Video for Windows on Windows.
// Setting FileName opens the clip at once and shows its first frame; Active
// plays it, repeating.

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "media/MediaErrors.h"

class TAnimate : public QWidget {
    Q_OBJECT
public:
    explicit TAnimate(QWidget* parent = nullptr);
    ~TAnimate() override;

    const std::string& FileName() const { return fileName_; }
    // Opens the clip and shows its first frame; stops a clip that plays.
    // Throws EAnimateError when the clip cannot be opened, has no frame that
    // can be decoded, or is larger than the limits of MediaErrors.h (before
    // any frame is decoded); the control is then empty.
    void SetFileName(const std::string& Value);

    bool Active() const { return timer_.isActive(); }
    // True starts playing from the first frame (nothing happens without an
    // open clip); false stops on the frame shown.
    void SetActive(bool Value);
    // Times the clip is played before it stops on its last frame; 0 repeats
    // without end.
    int Repetitions = 0;
    // Frames per second of the clip (its own rate, or 10 when it has none).
    double FrameRate() const;

    // The frame shown, its number counted from 0 since the clip's start, and
    // how many times playing has gone back to the start.
    const QImage& Frame() const { return frame_; }
    int FrameIndex() const { return frameIndex_; }
    int Loops() const { return loops_; }
    // Shows the next frame (going back to the start at the end of the clip);
    // what the timer does while the clip plays.
    void Step();

    QSize sizeHint() const override;

    // The codecs a clip may be in to play here, as people name them.
    static std::string PlayableCodecs();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Clip;
    // Known only to the system's own file, which frees it.
    struct ClipClose {
        void operator()(Clip* clip) const;
    };
    using ClipHeld = std::unique_ptr<Clip, ClipClose>;
    // The clip of FileName opened for decoding, by the system's own file;
    // throws EAnimateError, naming the clip, when it cannot be played.
    static ClipHeld Open(const std::string& FileName);
    bool DecodeNext();
    void Rewind();

    ClipHeld clip_;
    std::string fileName_;
    QImage frame_;
    QTimer timer_;
    int frameIndex_ = -1;
    // A pass ends here, whatever the clip's header says of its length.
    std::int64_t frameLimit_ = kMaxClipFrames;
    int loops_ = 0;
};
