// What the player does whatever sounds the tune.
#include "controls/MediaPlayer.h"

#include "platform/FileSystem.h"

// Close runs while the old output is still in place; the assignment then destroys it.
void TMediaPlayer::SetOutput(std::unique_ptr<TAudioOutput> Output) {
    Close();
    output_ = std::move(Output);
}

// The two statuses tested by name give their exact reason; other failures are caught by the
// content check, which wants at least 22 bytes beginning with "MThd".
std::string TMediaPlayer::ReadTune() const {
    FileSystem::WholeFile file = FileSystem::ReadWholeFile(FileName, kMaxTuneBytes);
    if (file.status == FileSystem::ReadStatus::NotRegularFile || file.status == FileSystem::ReadStatus::TooLarge)
        throw EMediaPlayerError("The tune " + FileName +
                                " cannot be played: " + FileSystem::ReadStatusText(file.status, kMaxTuneBytes) + ".");
    if (file.bytes.size() < 22 || !file.bytes.starts_with("MThd"))
        throw EMediaPlayerError("The tune " + FileName +
                                " cannot be played: it is missing, unreadable or not a MIDI file.");
    // A member of a local is not moved implicitly, so without std::move the tune would be copied.
    return std::move(file.bytes);
}
