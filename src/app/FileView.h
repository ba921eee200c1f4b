#pragma once
// Tfrm_FileView: shows a whole text file. Info files are traditionally text
// art in the DOS code page 437, so text that is not UTF-8 is read as CP437,
// in a monospace font in which the box-drawing characters line up.

#include <QDialog>
#include <QFrame>
#include <QString>
#include <cstdint>
#include <string>

#include "controls/FlyOverButton.h"
#include "controls/Image.h"
#include "controls/Memo.h"

// Every line break (CR LF, a lone CR, a lone LF) made one LF.
std::string NormaliseLineBreaks(std::string Text);
// Bytes as text: UTF-8 when they are valid UTF-8, else code page 437.
QString DecodeText(const std::string& Bytes);
// The largest file the viewer shows. Info files of releases take a few
// dozen KB; at this size even a file of nothing but line breaks shows in a
// fraction of a second, in some 30 MB.
inline constexpr std::uint64_t kMaxViewedBytes = 4000000;
// The font family the viewer asks for.
inline constexpr const char* kViewerFont = "DejaVu Sans Mono";

class Tfrm_FileView : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_FileView(QWidget* parent = nullptr);

    QFrame* Panel1;
    TImage* Image1;
    TMemo* Memo;
    TrsFlyOverButton* btn_Exit;

    // Replaces the text with the whole file; throws when it cannot be read.
    void LoadTextFile(const std::string& FileName);
    // The window's caption: what the text is.
    void SetCaption(const QString& Caption);

    static constexpr const char* kInfoCaption = "Release information";
    static constexpr const char* kDescriptionCaption = "Release description";
};

extern Tfrm_FileView* frm_FileView;
