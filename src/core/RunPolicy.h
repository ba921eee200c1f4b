#pragma once
// What the extraction dialog asks and says during a run, apart from how it
// shows it: when the password is asked for and what an error says of it,
// and the closing words of a run that went wrong. No Qt, so that it is
// tested as sequences of the extractor's events.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/UnRAR.h"
#include "platform/PathStyle.h"

// An entry's error as the extractor gave it (ECode 0: the entry failed
// without an error worth showing).
struct TEntryError {
    std::string FN;
    int ECode = 0;
};

// What became of a run that failed or was aborted.
enum class TSettled { Nothing, Kept, Undone };

// What a run did.
struct TRunReport {
    int Installed = 0;
    int Replaced = 0;  // of those installed, files and links that replaced what was there
    int Failed = 0;
    int Stopped = 0;                 // stopped part-way at a second stop request, and removed
    std::uint64_t NotAttempted = 0;  // entries the run never came to, as it ended early
    bool Errors = false;             // an error message was shown
    bool Aborted = false;          // the user's Yes stopped the run
    bool PasswordRefused = false;  // the user cancelled the password prompt
    // The failures after the first one, kept for the summary rather than
    // shown in a box each.
    std::vector<TEntryError> Gathered;
    // The user's answer to the undo question and what undoing did.
    TSettled Settled = TSettled::Nothing;
    TUndoResult Undo;
};

class TRunPolicy {
public:
    // The text of an error's box, FN in it as ShownText shows it; empty for
    // numbers that are not shown.
    static std::string ErrorText(const std::string& FN, int ECode);

    // A run begins: no password known, nothing refused.
    void StartRun();
    // The run is over: its password goes out of memory.
    void EndRun();

    // An entry ended, written or not.
    void EntryEnded();
    // The extractor reported ECode. False when it is no fault to report: a
    // missing password after the user declined to give one, the entry a
    // volume cut off after the user cancelled its prompt.
    bool ErrorToReport(int ECode);
    // The user cancelled the prompt for a missing volume.
    void VolumeDeclined() { volumeDeclined_ = true; }

    // The extractor asks for FN's password: the question to put, or nothing
    // when the run's password is given again. The password is asked for
    // once per run; again, saying why, after the library turned it down or
    // an entry under it failed as damaged (all a wrong password shows under
    // RAR 4).
    std::optional<std::string> Question(const std::string& FN);
    // Why the extractor's request for FN's password is put as a question:
    // the run has none yet, the library turned it down, or an entry under it
    // failed as damaged; Given: the run's password is given again.
    enum class TPasswordAsk { Given, First, Refused, Doubtful };
    TPasswordAsk Ask(const std::string& FN);
    static std::string QuestionText(TPasswordAsk Why, const std::string& FN);
    // The question after an empty answer.
    static std::string EmptyAnswerQuestion(const std::string& FN);
    // The user's answer for FN, which becomes the run's password (Answer is
    // wiped); or the prompt declined, after which nothing more is installed.
    void Answered(const std::string& FN, std::string& Answer);
    void Declined();
    bool PasswordDeclined() const { return declined_; }
    const std::string& Password() const { return password_; }

    // The closing words after a run that went wrong, with the gathered
    // failures listed (the first kGatheredListed of them); empty after a
    // clean run.
    static std::string Summary(const TRunReport& Report);
    // What a run kept says of the files it replaced: "2 files that were there
    // before were replaced."
    static std::string ReplacedNote(int Replaced);
    // The confirmation of a clean run: "Installed 4 files into /games/aurora."
    static std::string InstalledNote(std::uint64_t Files, const std::string& Destination);
    // What a run says of its symbolic links that stand as hard links, copies
    // or junctions, since this user or file system could not make them;
    // empty when none did.
    static std::string LinksStoodInNote(std::uint64_t Links);
    // The notes of a run's closing words: links that stood in, streams left
    // out; none when there is nothing to tell.
    static std::vector<std::string> RunNotes(const TUnRAR& UnRAR);
    // Text, then those notes, each on a line of its own.
    static std::string WithNotes(const std::string& Text, const TUnRAR& UnRAR);
    // What a run says of the NTFS streams of its files it left out (the
    // extractor's StreamsLeftOut); empty when it left out none.
    static std::string StreamsNote(std::uint64_t Streams);
    // Why a destination is no folder of a release's own, as a clause ("it is
    // your home folder"); empty when it is one. Given: as the release or the
    // user wrote it; Full: made a full path; Home: the user's home (profile)
    // folder. Such a folder holds other files a release could replace or
    // spread among: the root, a top-level system folder (a drive's root, the
    // Windows folder), the home folder itself, or a path that climbs with "..".
    static std::string DestinationConcern(const std::string& Given, const std::string& Full, const std::string& Home,
                                          PathStyle Style = NativePathStyle);
    // The question asked once before a run that would replace files in the
    // destination; empty when it replaces none.
    static std::string ReplaceQuestion(const TUnRAR::TReplaced& Replaced);
    static constexpr std::size_t kGatheredListed = 20;
    // The user's own choice (an abort, a declined password) is no fault:
    // its summary is information rather than an error.
    static bool SummaryIsError(const TRunReport& Report) { return !Report.Aborted && !Report.PasswordRefused; }

    // What a run into Destination lacks when its volume has too little room:
    // the folder whose volume is measured, what the run needs and what is
    // free; nothing when there is room. The larger of the unpacked size and
    // nSpaceRequired (in MB) must be free.
    struct TShortfall {
        std::string Folder;
        std::uint64_t Needed = 0;
        std::uint64_t Free = 0;
    };
    static std::optional<TShortfall> SpaceMissing(const std::string& Destination, std::uint64_t UnpackedBytes,
                                                  std::int32_t SpaceRequired);
    // The warning of it (no question in it).
    static std::string ShortfallText(const TShortfall& Missing);

    // The volumes of the set ArchiveFile starts (NAME.partN.rar, or NAME.rar
    // with NAME.r00...) that are shorter than its first one, the last one
    // aside: rar makes every volume of a set one size but the last, so such
    // a one was likely cut short. Their file names, in order.
    static std::vector<std::string> ShortVolumes(const std::string& ArchiveFile);
    // What to say of them after a run that found the archive damaged; empty
    // when there are none.
    static std::string ShortVolumesNote(const std::string& ArchiveFile);
    // What to say of folders named like a run's own in Destination that are
    // not this user's alone, which no run takes; empty when there are none.
    static std::string ForeignFoldersNote(std::uint64_t Count, const std::string& Destination);

private:
    std::string password_;
    std::string passwordFor_;  // the name it was asked for
    bool given_ = false;
    bool refused_ = false;  // the library said it is wrong
    // An encrypted entry failed as damaged data: under RAR 4, which keeps no
    // check of the password, that is how a wrong one shows.
    bool doubtful_ = false;
    // An entry ended since the password was given: a second question for
    // the same name before that means the library turned it down.
    bool entryEndedSince_ = false;
    bool entryEncrypted_ = false;  // a password was given for the entry in work
    bool declined_ = false;
    bool volumeDeclined_ = false;
};
