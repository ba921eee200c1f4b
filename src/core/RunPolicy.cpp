/*
 * Decides what a run asks the user and puts its outcome into words, without showing anything
 * itself. The member functions with state follow the password through one run: StartRun clears it
 * all, Ask or Question judges each request, Answered stores the reply, and ErrorToReport and
 * EntryEnded feed back how the entry went, which decides whether the next request is answered
 * silently or put as a question. The static functions keep nothing between calls: they check the
 * destination and its free space, look for volumes cut short, and build the questions, notes and
 * closing summary from the figures handed to them.
 */
#include "core/RunPolicy.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "archive/PathNames.h"
#include "core/CommandLine.h"
#include "core/OverallFigures.h"
#include "platform/FileSystem.h"
#include "platform/ShownText.h"
#include "platform/StringTable.h"

namespace {

// A stored name as a line of the summary: long names keep their ends, so
// that the box stays in reach.
constexpr std::size_t kListedChars = 61;

// The nearest folder of Path that exists: the destination may not exist yet,
// its volume is that of its closest existing parent.
std::string ExistingFolder(const std::string& Path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(Path, ec).lexically_normal();
    // A path written with a final separator has an empty last name; its parent is the same folder
    // without the separator.
    if (p.has_parent_path() && !p.has_filename()) p = p.parent_path();
    while (!p.empty() && !std::filesystem::is_directory(p, ec)) {
        // A root is its own parent, so without this the loop would never end on a drive that does
        // not exist.
        if (p == p.parent_path()) break;
        p = p.parent_path();
    }
    return p.string();
}

std::string AskText(const std::string& FN) {
    return "Enter the password to unpack " + ShownText(FileNamePart(FN)) + ":";
}

}  // namespace

// Only two ranges of numbers have a text, and any other number gives an empty string, which
// Summary takes as a sign to list the bare name. The result reads like "name: error(25100): "
// followed by the text from the string table.
std::string TRunPolicy::ErrorText(const std::string& FN, int ECode) {
    std::string kind;
    if (ECode >= 25100 && ECode <= 25350)
        kind = ": error(";
    else if (ECode >= 26500 && ECode <= 26522)
        kind = ": Genearal message(";
    else
        return {};
    return ShownText(FN) + kind + std::to_string(ECode) + "): " + StringTable::LoadStr(ECode);
}

std::optional<TRunPolicy::TShortfall> TRunPolicy::SpaceMissing(const std::string& Destination,
                                                                std::uint64_t UnpackedBytes,
                                                                std::int32_t SpaceRequired) {
    // A negative figure counts as 0; cast to unsigned as it stands, it would become an enormous
    // requirement. The unit is the decimal megabyte, so 5 means 5,000,000 bytes.
    const std::uint64_t required = static_cast<std::uint64_t>(std::max(SpaceRequired, 0)) * 1000000;
    const std::uint64_t needed = std::max(UnpackedBytes, required);
    if (needed == 0) return std::nullopt;
    std::string folder = ExistingFolder(Destination);
    const auto free = FileSystem::FreeBytes(folder);
    // When the free space cannot be read, no shortfall is reported and the run is not held up.
    if (!free || *free >= needed) return std::nullopt;
    return TShortfall{std::move(folder), needed, *free};
}

std::string TRunPolicy::ShortfallText(const TShortfall& Missing) {
    // Free is below Needed here, perhaps by very little; formatted singly, both could read "270
    // MB" and the sentence would contradict itself.
    const auto [neededText, freeText] = FormatBytesApart(Missing.Needed, Missing.Free);
    return "There is not enough free space in " + Missing.Folder + ": the installation needs " + neededText +
           " and only " + freeText + " are free.";
}

void TRunPolicy::StartRun() {
    // Wipes the password of an earlier run first. The flags must go too: a declined_ left over
    // would silence the missing password errors of the new run.
    EndRun();
    passwordFor_.clear();
    given_ = refused_ = doubtful_ = entryEndedSince_ = entryEncrypted_ = declined_ = volumeDeclined_ = false;
}

void TRunPolicy::EndRun() { WipeSecret(password_); }

// Must come after the entry's errors have gone through ErrorToReport: once entryEncrypted_ is
// cleared, damaged data no longer casts doubt on the password. Clearing it keeps a later,
// unencrypted entry that is damaged from being blamed on the password.
void TRunPolicy::EntryEnded() {
    entryEndedSince_ = true;
    entryEncrypted_ = false;
}

// Does more than answer: it records what the error says of the password, which the next Ask relies
// on. So it has to see the errors even where the caller has no use for the result.
bool TRunPolicy::ErrorToReport(int ECode) {
    if (ECode == errBadPassword) refused_ = true;
    if (ECode == errBadData && entryEncrypted_) doubtful_ = true;
    return !(ECode == errNoPassword && declined_) && !(ECode == errOpen && volumeDeclined_);
}

// Changes state, so call it, or Question, which calls it, just once for a request; a second call
// for the same name would be read as a refusal. For example, the first request for "a" gives
// First; after Answered, a repeat for "a" before EntryEnded gives Refused, while a request for "b"
// after EntryEnded gives Given.
TRunPolicy::TPasswordAsk TRunPolicy::Ask(const std::string& FN) {
    // Asked again for the same name before any entry ended: the library
    // turned the answer down (an archive whose names are encrypted too).
    const bool refused = refused_ || (FN == passwordFor_ && !entryEndedSince_);
    // Nothing can be wrong before a password was given, so the first question carries no reproach
    // whatever errors came earlier.
    const bool wrong = given_ && (refused || doubtful_);
    entryEncrypted_ = true;
    if (given_ && !wrong) {
        // Given again for FN: a second request for it before an entry ended
        // is the library turning it down.
        passwordFor_ = FN;
        entryEndedSince_ = false;
        return TPasswordAsk::Given;
    }
    if (!wrong) return TPasswordAsk::First;
    // A refusal is certain and a damaged entry only a suspicion, so the refusal is named when both
    // hold.
    return refused ? TPasswordAsk::Refused : TPasswordAsk::Doubtful;
}

std::string TRunPolicy::QuestionText(TPasswordAsk Why, const std::string& FN) {
    switch (Why) {
        case TPasswordAsk::Refused:
            return "The last password was wrong. " + AskText(FN);
        case TPasswordAsk::Doubtful:
            return "The last file could not be unpacked: the password may be wrong. " + AskText(FN);
        case TPasswordAsk::Given:
        case TPasswordAsk::First:
            break;
    }
    return AskText(FN);
}

std::optional<std::string> TRunPolicy::Question(const std::string& FN) {
    const TPasswordAsk why = Ask(FN);
    if (why == TPasswordAsk::Given) return std::nullopt;
    return QuestionText(why, FN);
}

std::string TRunPolicy::EmptyAnswerQuestion(const std::string& FN) {
    return "The password cannot be empty. " + AskText(FN);
}

// Copies the answer before wiping the caller's string. The new password starts with a clean
// record, and passwordFor_ with entryEndedSince_ arms the check in Ask: the next request for FN
// before an entry ends means that this answer was turned down.
void TRunPolicy::Answered(const std::string& FN, std::string& Answer) {
    password_ = Answer;
    passwordFor_ = FN;
    WipeSecret(Answer);
    given_ = true;
    refused_ = doubtful_ = false;
    entryEndedSince_ = false;
}

void TRunPolicy::Declined() { declined_ = true; }

// Works on the text of the paths alone and does not look at the disk. The checks run from the path
// as written, through the home folder, to the roots and system folders of the given style; the
// first that applies gives the reason.
std::string TRunPolicy::DestinationConcern(const std::string& Given, const std::string& Full, const std::string& Home,
                                           PathStyle Style) {
    const auto separator = [Style](char c) { return c == '/' || IsSeparator(c, Style); };
    const auto names = [&](const std::string& path) {
        std::vector<std::string> parts;
        std::string part;
        // The added separator closes the last name. Empty names are skipped, so doubled, leading
        // and final separators make no difference.
        for (char c : path + '/')
            if (!separator(c)) {
                part += c;
            } else if (!part.empty()) {
                parts.push_back(std::exchange(part, {}));
            }
        return parts;
    };
    const std::vector<std::string> given = names(Given);
    // Looked for in Given, since a path made full may no longer show the "..". Only a whole name
    // counts: "a..b" passes.
    if (std::find(given.begin(), given.end(), "..") != given.end()) return "it climbs out of a folder with \"..\"";
    // Compared as names: case folded on Windows, "." dropped.
    const auto key = [&](const std::string& path) {
        std::vector<std::string> parts = names(path);
        std::erase(parts, ".");
        if (Style == PathStyle::Windows)
            for (std::string& p : parts)
                std::transform(p.begin(), p.end(), p.begin(), [](unsigned char c) { return std::tolower(c); });
        return parts;
    };
    const std::vector<std::string> full = key(Full);
    // Only the home folder itself is meant; a folder inside it has more names and passes.
    if (!Home.empty() && full == key(Home)) return "it is your home folder";
    if (Style == PathStyle::Posix) {
        if (full.empty()) return "it is the root of the file system";
        // "/usr" is one name and is turned down, "/usr/games" is two and passes.
        if (full.size() == 1) return "it is a top-level system folder";
        return {};
    }
    // "C:" and what follows; a share's "\\server\share" counts as its root.
    const bool share = Full.starts_with("\\\\");
    // The index of the first name below the root: "C:\Games" splits into "c:" and "games", so 1;
    // "\\server\share\games" into three names, so 2. The size check that follows also keeps
    // full[root] within the list.
    const std::size_t root = share ? 2 : 1;
    if (full.size() <= root) return "it is the root of a drive";
    const std::string& top = full[root];
    // Applies at any depth, so "C:\Windows\Temp" is caught too, whereas the folders tested next
    // are refused only themselves: "C:\Program Files\Aurora" passes.
    if (top == "windows") return "it is the Windows folder";
    if (full.size() == root + 1 && (top == "program files" || top == "program files (x86)" || top == "users"))
        return "it is a system folder";
    return {};
}

std::string TRunPolicy::ReplaceQuestion(const TUnRAR::TReplaced& Replaced) {
    if (Replaced.Count == 0) return {};
    std::string text = "The destination folder already holds " + FormatFiles(Replaced.Count) +
                       " that the installation would replace:";
    // Appended piece by piece: "\n" + a temporary trips GCC 12's -Wrestrict
    // (a false report) in the MinGW build.
    for (const std::string& name : Replaced.First) {
        text += '\n';
        text += ShownText(name, kListedChars);
    }
    // First may hold fewer names than Count: with 12 files and 10 names the text ends in "and 2
    // more".
    if (Replaced.Count > Replaced.First.size())
        text += "\n… and " + std::to_string(Replaced.Count - Replaced.First.size()) + " more.";
    return text + "\n\nThey are kept aside until the installation has ended, and put back if it is undone. "
                  "Replace them?";
}

// The first cause that applies opens the text: a refused password, then an abort, then errors. A
// run with none of these returns empty, whatever else the report holds. What became of the files
// and the list of gathered failures follow in that order.
std::string TRunPolicy::Summary(const TRunReport& Report) {
    // Installed and failed are given even when 0, the other two only when there are some: "3 files
    // installed, 1 failed, 2 not attempted."
    const std::string counts =
        FormatFiles(Report.Installed) + " installed, " + std::to_string(Report.Failed) + " failed" +
        (Report.Stopped > 0 ? ", " + std::to_string(Report.Stopped) + " stopped part-way" : std::string()) +
        (Report.NotAttempted > 0 ? ", " + std::to_string(Report.NotAttempted) + " not attempted" : std::string()) + ".";
    std::string text;
    if (Report.PasswordRefused)
        text = "No password given: nothing more was installed. " + counts;
    else if (Report.Aborted)
        text = "The installation was aborted: " + counts;
    else if (Report.Errors || Report.Failed > 0)
        text = "The installation ended with errors: " + counts;
    else
        return {};
    if (Report.Settled == TSettled::Kept) {
        text += " The files installed so far were kept.";
        if (Report.Replaced > 0) text.append(" ").append(ReplacedNote(Report.Replaced));
    } else if (Report.Settled == TSettled::Undone) {
        const TUndoResult& undo = Report.Undo;
        text += undo.failed == 0 ? " The installation was undone: " : " The installation was undone in part: ";
        text += FormatFiles(undo.removed) + " removed, " + std::to_string(undo.restored) + " put back";
        text += undo.failed == 0 ? "." : ", " + std::to_string(undo.failed) + " could not be removed or put back.";
    }
    if (Report.Gathered.empty()) return text;
    text += "\n\nAlso failed:";
    const std::size_t listed = std::min(Report.Gathered.size(), kGatheredListed);
    for (std::size_t i = 0; i < listed; ++i) {
        const TEntryError& e = Report.Gathered[i];
        const std::string name = ShownText(e.FN, kListedChars);
        const std::string line = ErrorText(name, e.ECode);
        // An error number without a text, such as 0, leaves only the name on the line.
        text += "\n" + (line.empty() ? name : line);
    }
    if (const std::size_t more = Report.Gathered.size() - listed; more > 0)
        text += "\n… and " + std::to_string(more) + " more.";
    return text;
}

std::string TRunPolicy::ReplacedNote(int Replaced) {
    // Replaced must not be negative, as the cast would turn it into a huge count; Summary calls
    // this only above 0.
    return FormatFiles(static_cast<std::uint64_t>(Replaced)) +
           (Replaced == 1 ? " that was there before was replaced." : " that were there before were replaced.");
}

std::string TRunPolicy::InstalledNote(std::uint64_t Files, const std::string& Destination) {
    // The folder without its final separator, which would stand before the full stop.
    return "Installed " + FormatFiles(Files) + " into " +
           ShownText(WithoutFinalSeparators(Destination, NativePathStyle)) + ".";
}

std::string TRunPolicy::LinksStoodInNote(std::uint64_t Links) {
    if (Links == 0) return {};
    const std::string what =
        Links == 1 ? "1 symbolic link was made as a hard link, a junction or a copy of what it leads to"
                   : std::to_string(Links) + " symbolic links were made as hard links, junctions or copies of what they "
                                             "lead to";
    const std::string why =
        NativePathStyle == PathStyle::Windows
            ? "this account may not make symbolic links (Windows lets only administrators make them unless "
              "Developer Mode is on, and Wine makes none)"
            : "the destination's file system holds no symbolic links";
    return what + ", since " + why + ". The release works the same.";
}

std::vector<std::string> TRunPolicy::RunNotes(const TUnRAR& UnRAR) {
    std::vector<std::string> notes;
    // Taken by value because the elements of an initializer list are const: the move then empties
    // the loop's own copy.
    for (std::string note : {LinksStoodInNote(UnRAR.LinksStoodIn()), StreamsNote(UnRAR.StreamsLeftOut())})
        if (!note.empty()) notes.push_back(std::move(note));
    return notes;
}

std::string TRunPolicy::WithNotes(const std::string& Text, const TUnRAR& UnRAR) {
    std::string text = Text;
    for (const std::string& note : RunNotes(UnRAR)) text.append("\n").append(note);
    return text;
}

std::string TRunPolicy::StreamsNote(std::uint64_t Streams) {
    if (Streams == 0) return {};
    return std::to_string(Streams) + (Streams == 1 ? " NTFS stream" : " NTFS streams") +
           " (extra data that Windows keeps beside a file) of the archive's files " +
           (Streams == 1 ? "was" : "were") + " left out: the destination keeps none. The files themselves are whole.";
}

// Builds the names a set would have, from its first volume on, until one is not found on disk,
// then compares sizes. The search starts at number 1 whichever numbered volume ArchiveFile names.
// Names are tested in lower case but built from the original, whose length is the same, so the
// positions found in one hold in the other.
std::vector<std::string> TRunPolicy::ShortVolumes(const std::string& ArchiveFile) {
    const std::string folder = FolderPart(ArchiveFile);
    const std::string name = FileNamePart(ArchiveFile);
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!lower.ends_with(".rar")) return {};
    // The set's names, in the order the library asks for them.
    std::vector<std::string> names;
    const std::size_t part = lower.rfind(".part");
    // Counts the characters between ".part" and ".rar": "game.part01.rar" has 15, less 4 and less
    // 9 leaves 2. At 0, as in "game.part.rar", the name is not taken as numbered.
    const std::size_t digits = part == std::string::npos ? 0 : lower.size() - 4 - (part + 5);
    const bool numbered = digits > 0 && std::all_of(lower.begin() + static_cast<long>(part + 5), lower.end() - 4,
                                                    [](unsigned char c) { return std::isdigit(c); });
    for (int i = 1; i < 1000; ++i) {
        std::string next;
        if (numbered) {
            char number[16];
            // Padded to the width of the given name, so with two digits the third volume is "03";
            // a number that needs more digits simply grows.
            std::snprintf(number, sizeof number, "%0*d", static_cast<int>(digits), i);
            next = name.substr(0, part + 5) + number + name.substr(name.size() - 4);
        } else if (i == 1) {
            next = name;
        } else {
            char ext[8];
            // The second volume is ".r00", as the ".rar" file itself is the first.
            std::snprintf(ext, sizeof ext, ".r%02d", i - 2);
            next = name.substr(0, name.size() - 4) + ext;
        }
        if (!FileSystem::FileExists(JoinPath(folder, next, NativePathStyle))) break;
        names.push_back(next);
    }
    // With fewer than three volumes none stands between the first and the last, and the last may
    // be shorter.
    if (names.size() < 3) return {};
    const auto size = [&](const std::string& n) {
        std::error_code ec;
        const std::string path = JoinPath(folder, n, NativePathStyle);
        // Going through char8_t makes the path read as UTF-8; on Windows a plain char string would
        // be read in the system's code page.
        const auto bytes = std::filesystem::file_size(std::filesystem::path(reinterpret_cast<const char8_t*>(path.c_str())), ec);
        // A size that cannot be read counts as 0: a middle volume is then listed as short, while
        // for the first volume it means that none is listed.
        return ec ? std::uintmax_t{0} : bytes;
    };
    const std::uintmax_t first = size(names.front());
    std::vector<std::string> shorter;
    // Sizes of 100, 100, 60 and 40 give only the third volume; the last is left out of the
    // comparison.
    for (std::size_t i = 1; i + 1 < names.size(); ++i)
        if (size(names[i]) < first) shorter.push_back(names[i]);
    return shorter;
}

std::string TRunPolicy::ForeignFoldersNote(std::uint64_t Count, const std::string& Destination) {
    if (Count == 0) return {};
    return (Count == 1 ? "A folder named like the installer's own in " + Destination + " is"
                       : std::to_string(Count) + " folders named like the installer's own in " + Destination + " are") +
           " not yours alone (another account made it or may change it): it is left as it is and nothing in it is "
           "put back.";
}

std::string TRunPolicy::ShortVolumesNote(const std::string& ArchiveFile) {
    const std::vector<std::string> shorter = ShortVolumes(ArchiveFile);
    if (shorter.empty()) return {};
    std::string list;
    // Joins the names as a sentence does: "a", "a and b", "a, b and c".
    for (std::size_t i = 0; i < shorter.size(); ++i)
        list += (i == 0 ? "" : i + 1 == shorter.size() ? " and " : ", ") + ShownText(shorter[i]);
    return (shorter.size() == 1 ? "The volume " + list + " is" : "The volumes " + list + " are") +
           " shorter than the first volume of the set, and only the last may be: likely cut short in a copy or a "
           "download.";
}
