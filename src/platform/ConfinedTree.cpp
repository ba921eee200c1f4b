#include "platform/ConfinedTree.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/ConfinedTreeSystem.h"
#include "platform/PathStyle.h"

namespace FileSystem {

using confined::Held;
using confined::Id;
using Result = ConfinedTree::Result;
using Status = ConfinedTree::Status;
using Kind = ConfinedTree::Kind;
using Parts = ConfinedTree::Parts;

const char ConfinedTree::kKeptReadme[] =
    "An installation into the folder above replaced the files below \"files\", keeping them here.\n"
    "It did not end: run the installer again on the same folder and it offers to put them back.\n"
    "Each file lies at the same path below \"files\" as it lay in the folder above.\n";

namespace {

// Beside what a put-back replaced or left (a link is never put back by
// itself): no run puts these back, so the note is not a run's.
constexpr char kLeftReadme[] =
    "Putting back what an installation into the folder above kept aside, when it did not end, left the entries\n"
    "below \"files\" here: the files it replaced, and links or entries that could not be put back.\n"
    "Each lies at the same path below \"files\" as it lay in the folder above.\n"
    "Move back what you want to keep, then remove this folder.\n";

constexpr const char* kRecordName = "added";

Result Ok() { return {}; }
Result Failed(int error) { return {Status::Failed, error}; }

// A run's record, kept in its staging folder while it goes on: a run killed
// meanwhile can be put back whole. A line each: S the run's start (its time
// as the identity's birth), F a file, L a link, D a folder it added (each
// written before the entry is in its place), K the kept-aside folder it made
// (written before anything goes into it), E the run ended and was kept.
struct Added {
    char kind = 'F';
    Id id;
    std::string path;  // below the root; for K the folder's name
};

std::string Encoded(const Added& added) {
    // The path last, with its length: a name may hold any byte but '/' and 0.
    return std::string(1, added.kind) + " " + std::to_string(added.id.volume) + " " + std::to_string(added.id.file) +
           " " + std::to_string(added.id.high) + " " + std::to_string(added.id.birth) + " " +
           std::to_string(added.path.size()) + ":" + added.path + "\n";
}

// A name below the root that a run gives its kept-aside folders.
bool KeptName(const std::string& name) {
    return name.starts_with(ConfinedTree::kKeptPrefix) && name.find_first_of("/\\") == std::string::npos;
}

struct RunRecord {
    std::uint64_t start = 0;
    bool ended = false;
    std::vector<std::string> kept;  // the kept-aside folders it made
    std::vector<Added> added;       // F, L and D lines in order, each entry once
    // P: files it was about to make in its own folders, that no F line names
    // (a kill came before their identity was known).
    std::vector<std::string> pending;
};

// The record's lines up to the first a kill cut short (or the zeros of the
// space reserved and not used yet).
RunRecord Decoded(const std::string& bytes) {
    RunRecord run;
    std::unordered_set<std::string> seen;
    std::size_t at = 0;
    while (at < bytes.size()) {
        Added added;
        unsigned long long volume = 0, file = 0, high = 0, birth = 0;
        std::size_t length = 0;
        int used = 0;
        if (std::sscanf(bytes.c_str() + at, "%c %llu %llu %llu %llu %zu:%n", &added.kind, &volume, &file, &high,
                        &birth, &length, &used) != 6 ||
            used <= 0 || at + static_cast<std::size_t>(used) + length + 1 > bytes.size() ||
            bytes[at + static_cast<std::size_t>(used) + length] != '\n')
            break;
        added.id = {volume, file, high, birth};
        added.path = bytes.substr(at + static_cast<std::size_t>(used), length);
        at += static_cast<std::size_t>(used) + length + 1;
        if (added.kind == 'S')
            run.start = added.id.birth;
        else if (added.kind == 'E')
            run.ended = true;
        else if (added.kind == 'K' && KeptName(added.path))
            run.kept.push_back(std::move(added.path));
        else if (added.kind == 'K')
            continue;
        else if (added.kind == 'P')
            run.pending.push_back(std::move(added.path));
        else if (seen.insert(Encoded(added)).second)
            run.added.push_back(std::move(added));
    }
    std::unordered_set<std::string> named;
    for (const Added& added : run.added) named.insert(added.path);
    std::erase_if(run.pending, [&](const std::string& path) { return named.contains(path); });
    return run;
}

std::size_t Depth(const std::string& path) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

// The names of a path below the root as Joined wrote it.
Parts Split(const std::string& path) {
    return SplitNames(path, [](char c) { return c == '/'; });
}

std::string RandomSuffix() {
    std::random_device device;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(device()), static_cast<unsigned>(device()));
    return text;
}

// The staging folders of runs that were killed, with their records.
struct DeadRun {
    std::string name;
    RunRecord record;
};

std::vector<std::string> FoldersStartingWith(const Held& root, std::string_view prefix) {
    std::vector<std::string> names;
    for (const confined::Listed& e : confined::List(root))
        if (e.kind == Kind::Folder && e.name.starts_with(prefix)) names.push_back(e.name);
    return names;
}

// The record of the staging folder name, when the folder is private to this
// user as a run makes it: one another account could write says nothing.
std::optional<RunRecord> RecordOf(const Held& root, const std::string& name) {
    const confined::FolderOpened folder = confined::OpenFolder(root, name, confined::Create::No);
    if (!folder.held || !confined::IsPrivate(folder.held)) return std::nullopt;
    return Decoded(confined::ReadNote(folder.held, kRecordName));
}

// The runs that were killed, the newest first: each is put back over what
// the runs after it put back.
std::vector<DeadRun> DeadRuns(const Held& root) {
    std::vector<DeadRun> runs;
    for (std::string& name : FoldersStartingWith(root, ConfinedTree::kStagingPrefix)) {
        if (!confined::IsDeadRun(root, name)) continue;
        if (std::optional<RunRecord> record = RecordOf(root, name)) runs.push_back({std::move(name), std::move(*record)});
    }
    std::sort(runs.begin(), runs.end(), [](const DeadRun& a, const DeadRun& b) {
        return a.record.start != b.record.start ? a.record.start > b.record.start : a.name > b.name;
    });
    return runs;
}

// The folders of a run's name that are not private to this user: left as
// they are, whatever they hold.
std::uint64_t ForeignFolders(const Held& root) {
    std::uint64_t count = 0;
    for (const char* prefix : {ConfinedTree::kStagingPrefix, ConfinedTree::kKeptPrefix})
        for (const std::string& name : FoldersStartingWith(root, prefix))
            if (const confined::FolderOpened folder = confined::OpenFolder(root, name, confined::Create::No);
                folder.held && !confined::IsPrivate(folder.held))
                ++count;
    return count;
}

// The kept-aside folders that runs, going on or killed, name as their own.
std::unordered_set<std::string> KeptOfRuns(const Held& root) {
    std::unordered_set<std::string> names;
    for (const std::string& name : FoldersStartingWith(root, ConfinedTree::kStagingPrefix))
        if (const std::optional<RunRecord> record = RecordOf(root, name))
            names.insert(record->kept.begin(), record->kept.end());
    return names;
}

// The "files" folder of a kept-aside folder that a run made (private to this
// user, with the note a run writes, unless the run's record names it: a kill
// may come before the note); anything else of the name is left.
Held KeptFiles(const Held& root, const std::string& name, bool named = false) {
    const confined::FolderOpened folder = confined::OpenFolder(root, name, confined::Create::No);
    if (!folder.held || !confined::IsPrivate(folder.held) ||
        (!named && confined::ReadNote(folder.held, "README.txt") != ConfinedTree::kKeptReadme))
        return {};
    return std::move(confined::OpenFolder(folder.held, "files", confined::Create::No).held);
}

bool IsPrivateFolder(const Held& root, const std::string& name) {
    const confined::FolderOpened folder = confined::OpenFolder(root, name, confined::Create::No);
    return folder.held && confined::IsPrivate(folder.held);
}

// What stayed of a kept-aside folder is the user's to sort out: no later run
// offers it.
void LeaveToTheUser(const Held& root, const std::string& name) {
    if (const confined::FolderOpened folder = confined::OpenFolder(root, name, confined::Create::No); folder.held) {
        confined::Remove(folder.held, "README.txt");
        confined::WriteNote(folder.held, "README.txt", kLeftReadme);
    }
}

std::uint64_t FilesIn(const Held& dir) {
    std::uint64_t count = 0;
    for (const confined::Listed& e : confined::List(dir)) {
        if (e.kind != Kind::Folder)
            ++count;
        else if (const confined::FolderOpened sub = confined::OpenFolder(dir, e.name, confined::Create::No); sub.held)
            count += FilesIn(sub.held);
    }
    return count;
}

}  // namespace

struct ConfinedTree::State {
    Held root;
    bool rootMade = false;
    Held staging;
    confined::Record record;
    std::uint64_t counter = 0;
    // The folders of the last walk, kept open: entries of one folder follow
    // each other, so most walks start where the last one ended.
    std::vector<std::string> openNames;
    std::vector<Held> openFolders;
    std::vector<bool> openMade;  // made by this tree
    // What this tree made, by Key: in a folder it made, nothing else can be,
    // so looking needs no system call.
    std::unordered_map<std::string, Kind> made;
    // What stays of every regular file this tree placed, by Key.
    std::unordered_map<std::string, Id> identities;
    // Of everything it made, by Key: an undo removes only that very entry.
    std::unordered_map<std::string, Id> ids;
    // Undone or kept: nothing is left for a later run to put back.
    bool settled = false;
    // Times of the existing folders walked through, by path ("" for the
    // root), to give them back on undo.
    std::unordered_map<std::string, confined::Times> folderTimes;
    // The kept-aside folder's "files" folder, its name below the root, the
    // note beside it, and the paths kept there, in order.
    Held kept;
    std::string keptName;
    const char* keptReadme = kKeptReadme;
    std::vector<std::string> keptPaths;
    // The file being written: where it goes, and its name in staging (empty
    // when it was created at its place).
    Held file;
    Id fileId;
    std::uint32_t filePermissions = 0;
    std::uint64_t fileBytes = 0;  // written so far
    // A file moved into place kept its time: this file system's renames
    // need no second look.
    bool renamesKeepTimes = false;
    Parts fileParts;
    std::string fileStaged;
    Held stream;  // the file's stream being written

    std::string NewStagingName() { return std::string("s").append(std::to_string(++counter)); }

    void Forget(std::size_t depth) {
        while (openFolders.size() > depth) {
            openFolders.pop_back();
            openNames.pop_back();
            openMade.pop_back();
        }
    }

    bool MadeFolder(std::size_t count) const { return count == 0 ? rootMade : openMade[count - 1]; }

    void Record(char kind, Id id, const std::string& path) {
        if (record) confined::AddToRecord(*record, Encoded({kind, id, path}));
    }

    Result OpenRoot(const std::string& path, bool create) {
        if (root) return Ok();
        int error = 0;
        root = confined::OpenRoot(path, create, rootMade, error);
        if (!root) return {error == ENOTDIR ? Status::NotAFolder : Status::Failed, error};
        if (!rootMade)
            if (const auto times = confined::TimesOf(root)) folderTimes[""] = *times;
        return Ok();
    }

    // The folder parts[0..count), walked from the root one name at a time
    // without following links; missing folders made when create is set.
    // Null when the walk failed (Missing as Failed with ENOENT).
    const Held* Folder(const Parts& parts, std::size_t count, bool create, Result& result) {
        result = Ok();
        std::size_t same = 0;
        while (same < count && same < openNames.size() && openNames[same] == parts[same]) ++same;
        Forget(same);
        // A name refused leaves no folder made before it.
        for (std::size_t i = same; i < count; ++i)
            if (const int error = confined::NameError(parts[i])) {
                result = Failed(error);
                return nullptr;
            }
        for (std::size_t i = same; i < count; ++i) {
            const Held& parent = i == 0 ? root : openFolders[i - 1];
            confined::FolderOpened folder = OpenOrMake(parent, parts, i + 1, create);
            if (!folder.held) {
                result = WalkFailure(parent, folder, create);
                return nullptr;
            }
            bool ours = folder.created;
            if (ours) {
                made[Key(parts, i + 1)] = Kind::Folder;
                ids[Key(parts, i + 1)] = confined::IdOf(folder.held);
                if (!staging) Record('D', ids[Key(parts, i + 1)], Joined(parts, i + 1));
            } else if (i > 0 && MadeFolder(i)) {
                ours = true;  // below a folder of ours, every folder is ours
            } else if (made.contains(Key(parts, i + 1))) {
                ours = true;
            } else if (std::string path = Joined(parts, i + 1); !folderTimes.contains(path)) {
                if (const auto times = confined::TimesOf(folder.held)) folderTimes[std::move(path)] = *times;
            }
            openNames.push_back(parts[i]);
            openFolders.push_back(std::move(folder.held));
            openMade.push_back(ours);
        }
        return count == 0 ? &root : &openFolders[count - 1];
    }

    // Why a folder of the walk could not be had: a link or something else in
    // the way, or the system's refusal (of a name, when making one).
    static Result WalkFailure(const Held& parent, const confined::FolderOpened& folder, bool create) {
        if (folder.inTheWay == Kind::Link) return {Status::LinkOnTheWay, folder.error};
        if (folder.inTheWay != Kind::Missing) return {Status::NotAFolder, folder.error};
        return {Status::Failed, create ? RefusedName(parent, folder.error) : folder.error};
    }

    // What the system's refusal to make a name in dir means: a file system
    // that refuses the name (FAT's ':', EPERM or ENOENT there) takes a file
    // of ours in the same folder, and the name is what it refused (EINVAL,
    // as for a name refused here); a folder that refuses writes refuses
    // that too, and its error is the answer.
    static int RefusedName(const Held& dir, int error) {
        if (error != EPERM && error != EACCES && error != EINVAL && error != EILSEQ && error != ENOENT) return error;
        const std::string name = std::string(kStagingPrefix) + "probe-" + RandomSuffix();
        int probeError = 0;
        Held probe = confined::NewFile(dir, name, probeError);
        if (!probe) return probeError == EEXIST ? error : probeError;
        probe = Held();
        confined::Remove(dir, name);
        return EINVAL;
    }

    // The folder parts[count - 1] below parent, made when missing and create
    // is set: through staging where the run has one (a put-back has none).
    confined::FolderOpened OpenOrMake(const Held& parent, const Parts& parts, std::size_t count, bool create) {
        const std::string& name = parts[count - 1];
        confined::FolderOpened folder =
            confined::OpenFolder(parent, name, create && !staging ? confined::Create::Yes : confined::Create::No);
        if (!folder.held && create && staging && folder.inTheWay == Kind::Missing && folder.error == ENOENT)
            folder = NewFolder(parent, parts, count);
        return folder;
    }

    // The folder parts[0..count) made in staging, named in the record, then
    // moved to its place (in its parent), so that no kill leaves a folder of
    // the run that its record does not name. Created only when it is the
    // folder made; one that came meanwhile is opened as it is.
    confined::FolderOpened NewFolder(const Held& parent, const Parts& parts, std::size_t count) {
        const std::string staged = NewStagingName();
        confined::FolderOpened made = confined::OpenFolder(staging, staged, confined::Create::Yes);
        if (!made.held) return made;
        const Id id = confined::IdOf(made.held);
        made.held = Held();  // a folder held open cannot be moved on Windows
        Record('D', id, Joined(parts, count));
        const std::string& name = parts[count - 1];
        if (const int error = confined::Rename(staging, staged, parent, name, false)) {
            confined::Remove(staging, staged, true);
            if (error != EEXIST) return {Held(), false, error, Kind::Missing};
        }
        confined::FolderOpened placed = confined::OpenFolder(parent, name, confined::Create::No);
        placed.created = placed.held && confined::IdOf(placed.held) == id;
        return placed;
    }

    // The folder of parts' last name, made when missing.
    const Held* Parent(const Parts& parts, bool create, Result& result) {
        return Folder(parts, parts.size() - 1, create, result);
    }

    // Whether the entry at parts (in dir) is still the very one made there.
    bool StillMade(const Held& dir, const Parts& parts, const std::string& key) const {
        const auto id = ids.find(key);
        return id != ids.end() && confined::SameMade(id->second, confined::Look(dir, parts.back()).id);
    }

    // The steps of an undo, each telling Step for each entry it takes.
    // The files and links this tree made removed, while each is still the
    // entry it made (another may have taken its name); its folders returned.
    std::vector<std::string> RemoveMadeFiles(UndoResult& undone, const std::function<void()>& Step) {
        std::vector<std::string> folders;
        Result result;
        for (const auto& [path, kind] : made) {
            if (kind == Kind::Folder) {
                folders.push_back(path);
                continue;
            }
            const Parts parts = Split(path);
            const Held* dir = Parent(parts, false, result);
            const int error = !dir ? result.error : StillMade(*dir, parts, path) ? confined::Remove(*dir, parts.back())
                                                                                 : ENOENT;
            if (error == 0)
                ++undone.removed;
            else if (error != ENOENT)
                ++undone.failed;
            if (Step) Step();
        }
        return folders;
    }

    // What it replaced goes back, the latest first, never over an entry
    // that is not its own (another came meanwhile). Whether all went back.
    bool PutBackKept(UndoResult& undone, const std::function<void()>& Step) {
        const std::uint64_t failedBefore = undone.failed;
        Result result;
        for (auto it = keptPaths.rbegin(); it != keptPaths.rend(); ++it) {
            const Parts parts = Split(*it);
            Held below;
            const Held* from = &kept;
            for (std::size_t i = 0; i + 1 < parts.size() && from; ++i) {
                below = std::move(confined::OpenFolder(*from, parts[i], confined::Create::No).held);
                from = below ? &below : nullptr;
            }
            const Held* to = from ? Parent(parts, true, result) : nullptr;
            if (to && confined::Rename(*from, parts.back(), *to, parts.back(), false) == 0)
                ++undone.restored;
            else
                ++undone.failed;
            if (Step) Step();
        }
        return undone.failed == failedBefore;
    }

    // Its folders, deepest first, when nothing else came into them.
    void RemoveMadeFolders(std::vector<std::string> folders) {
        std::sort(folders.begin(), folders.end(),
                  [](const std::string& a, const std::string& b) { return Depth(a) > Depth(b); });
        Forget(0);
        Result result;
        for (const std::string& path : folders) {
            const Parts parts = Split(path);
            if (const Held* dir = Parent(parts, false, result); dir && StillMade(*dir, parts, path))
                confined::Remove(*dir, parts.back(), true);
            Forget(0);
        }
    }

    // The kept-aside folder goes once everything in it is back; else what
    // stayed is left to the user.
    void DropKept(bool all) {
        if (!kept) return;
        kept = Held();
        if (all)
            confined::RemoveTree(root, keptName);
        else
            LeaveToTheUser(root, keptName);
    }

    // The times of the folders it walked, as they were.
    void RestoreFolderTimes() {
        Result result;
        for (const auto& [path, times] : folderTimes) {
            if (path.empty()) {
                if (root) confined::SetTimes(root, times);
                continue;
            }
            const Parts parts = Split(path);
            if (const Held* folder = Folder(parts, parts.size(), false, result)) confined::SetTimes(*folder, times);
        }
        Forget(0);
    }

    // Moves what is at parts (in dir) into the kept-aside folder.
    Result KeepAside(const Held& dir, const Parts& parts) {
        if (!kept) {
            char stamp[32];
            const std::time_t now = std::time(nullptr);
            std::tm local{};
#ifdef _WIN32
            localtime_s(&local, &now);
#else
            localtime_r(&now, &local);
#endif
            std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
            std::string name = std::string(kKeptPrefix) + stamp;
            confined::FolderOpened folder;
            for (int attempt = 0; !(folder = confined::MakePrivateFolder(root, name)).held; ++attempt) {
                if (folder.error != EEXIST || attempt > 16) return Failed(folder.error);
                name = std::string(kKeptPrefix) + stamp + "-" + RandomSuffix().substr(0, 4);
            }
            // Named in the record before anything goes into it (the one made,
            // never one of the name that was there).
            Record('K', {}, name);
            confined::WriteNote(folder.held, "README.txt", keptReadme);
            confined::FolderOpened files = confined::OpenFolder(folder.held, "files", confined::Create::Private);
            if (!files.held) return Failed(files.error);
            kept = std::move(files.held);
            keptName = std::move(name);
        }
        Held below;
        const Held* at = &kept;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            confined::FolderOpened next = confined::OpenFolder(*at, parts[i], confined::Create::Private);
            if (!next.held) return Failed(next.inTheWay == Kind::Missing ? next.error : ELOOP);
            below = std::move(next.held);
            at = &below;
        }
        if (const int error = confined::Rename(dir, parts.back(), *at, parts.back(), false)) return Failed(error);
        keptPaths.push_back(Joined(parts));
        return Ok();
    }

    // Moves the entry named staged in staging to parts, keeping aside what
    // it replaces, and notes it as made.
    Result Install(const std::string& staged, const Parts& parts, Kind kind, Id id) {
        // In the record before it is in its place: a kill between the two
        // leaves a line for an entry that is not there, never an entry of
        // ours without its line.
        Record(kind == Kind::Link ? 'L' : 'F', id, Joined(parts));
        const Result result = Place(staged, parts);
        if (result.status != Status::Ok) {
            confined::Remove(staging, staged);
            return result;
        }
        std::string key = Key(parts);
        ids[key] = id;
        if (kind == Kind::File)
            identities[key] = id;
        else
            identities.erase(key);
        made[std::move(key)] = kind;
        return Ok();
    }

    Result Place(const std::string& staged, const Parts& parts) {
        if (parts.empty()) return {Status::NotAFolder, EISDIR};
        if (const int error = confined::NameError(parts.back())) return Failed(error);
        Result result;
        const Held* dir = Parent(parts, true, result);
        if (!dir) return result;
        const std::string& name = parts.back();
        // Nothing there, as mostly: one call. Something there that this tree
        // did not make is moved aside first.
        int error = confined::Rename(staging, staged, *dir, name, false);
        if (error == EEXIST) {
            const bool ours = made.contains(Key(parts));
            const confined::Entry there = confined::Look(*dir, name);
            if (there.kind == Kind::Folder) return {Status::NotAFolder, EISDIR};
            if (there.kind != Kind::Missing && !ours)
                if (const Result aside = KeepAside(*dir, parts); aside.status != Status::Ok) return aside;
            // What this run placed goes, so the entry takes its name as the
            // archive spells it (Windows keeps an old name's case on replace).
            if (there.kind != Kind::Missing && ours)
                if (const int removed = confined::Remove(*dir, name); removed != 0 && removed != ENOENT)
                    return Failed(removed);
            // Whatever came meanwhile is not replaced either.
            error = confined::Rename(staging, staged, *dir, name, false);
        }
        if (error == EISDIR || error == ENOTEMPTY || error == EEXIST) return {Status::NotAFolder, error};
        if (error != 0) return Failed(RefusedName(*dir, error));
        return Ok();
    }

    // The regular file at source that this tree placed and that is still
    // that very file.
    Held Source(const Parts& source, bool forLink, Result& result) {
        const auto found = source.empty() ? identities.end() : identities.find(Key(source));
        if (found == identities.end()) {
            result = Failed(ENOENT);
            return {};
        }
        const Held* dir = Parent(source, false, result);
        if (!dir) return {};
        int error = 0;
        Held file = confined::OpenFile(*dir, source.back(), forLink, error);
        // Whatever sits at that name now, unless it is the very file placed.
        if (!file || !confined::SameMade(found->second, confined::IdOf(file))) {
            result = Failed(ENOENT);
            return {};
        }
        return file;
    }

    void DropFile() {
        stream = Held();
        if (fileParts.empty()) return;
        file = Held();
        const Parts parts = std::exchange(fileParts, {});
        if (const std::string staged = std::exchange(fileStaged, {}); !staged.empty()) {
            confined::Remove(staging, staged);
            return;
        }
        // Made at its place: removed if it is still the file made.
        Result result;
        const Held* dir = Parent(parts, false, result);
        if (dir && confined::Look(*dir, parts.back()).id == fileId) confined::Remove(*dir, parts.back());
    }

    void CloseStaging(const std::string& name) {
        DropFile();
        record.reset();
        if (!staging) return;
        // What a failed or refused entry left in staging goes with it.
        staging = Held();
        confined::RemoveTree(root, name);
    }

    // --- what killed runs left -------------------------------------------------

    // The entry at added's path, when it is still the very one that run made.
    bool StillTheirs(const Added& added) {
        const Parts parts = Split(added.path);
        Result result;
        const Held* dir = parts.empty() ? nullptr : Parent(parts, false, result);
        if (!dir) return false;
        const confined::Entry there = confined::Look(*dir, parts.back());
        return there.kind != Kind::Missing && (there.kind == Kind::Folder) == (added.kind == 'D') &&
               there.id == added.id;
    }

    // A file the run was about to make at path, where its identity never
    // came into the record: an empty file in a folder the run made that is
    // still the run's.
    bool PendingStillTheirs(const RunRecord& run, const std::string& path) {
        const Parts parts = Split(path);
        if (parts.size() < 2) return false;
        const std::string folder = Joined(parts, parts.size() - 1);
        const auto made = std::find_if(run.added.begin(), run.added.end(),
                                       [&](const Added& a) { return a.kind == 'D' && a.path == folder; });
        if (made == run.added.end() || !StillTheirs(*made)) return false;
        Result result;
        const Held* dir = Parent(parts, false, result);
        if (!dir) return false;
        const confined::Entry there = confined::Look(*dir, parts.back());
        return there.kind == Kind::File && there.size == 0;
    }

    std::uint64_t FilesStillTheirs(const RunRecord& run) {
        std::uint64_t count = 0;
        for (const Added& added : run.added) count += added.kind != 'D' && StillTheirs(added);
        for (const std::string& path : run.pending) count += PendingStillTheirs(run, path);
        Forget(0);
        return count;
    }

    // The files and links a killed run added, where still its own.
    void RemoveAdded(const RunRecord& run, UndoResult& undone) {
        Result result;
        for (const Added& added : run.added) {
            if (added.kind == 'D' || !StillTheirs(added)) continue;
            const Parts parts = Split(added.path);
            const Held* dir = Parent(parts, false, result);
            if (dir && confined::Remove(*dir, parts.back()) == 0)
                ++undone.removed;
            else
                ++undone.failed;
        }
        for (const std::string& path : run.pending) {
            if (!PendingStillTheirs(run, path)) continue;
            const Parts parts = Split(path);
            const Held* dir = Parent(parts, false, result);
            if (dir && confined::Remove(*dir, parts.back()) == 0)
                ++undone.removed;
            else
                ++undone.failed;
        }
        Forget(0);
    }

    // Its folders, deepest first, when still its own and empty.
    void RemoveAddedFolders(const RunRecord& run) {
        std::vector<const Added*> folders;
        for (const Added& added : run.added)
            if (added.kind == 'D') folders.push_back(&added);
        std::stable_sort(folders.begin(), folders.end(),
                         [](const Added* a, const Added* b) { return Depth(a->path) > Depth(b->path); });
        Result result;
        for (const Added* folder : folders) {
            Forget(0);
            if (!StillTheirs(*folder)) continue;
            const Parts parts = Split(folder->path);
            if (const Held* dir = Parent(parts, false, result)) confined::Remove(*dir, parts.back(), true);
        }
        Forget(0);
    }

    // Puts a killed run back: what it added goes where it is still its own,
    // what it kept aside goes back to the places that are free then (another
    // run's or the user's entry is never replaced), its folders when empty,
    // then its kept-aside folder, and its record last, so that a kill on the
    // way leaves a run that is put back the same way again. A run that ended
    // and was kept needs nothing put back: what it kept goes.
    void PutBackRun(const DeadRun& run, UndoResult& undone) {
        if (!run.record.ended) RemoveAdded(run.record, undone);
        for (auto name = run.record.kept.rbegin(); name != run.record.kept.rend(); ++name) {
            if (!IsPrivateFolder(root, *name)) continue;
            bool all = true;
            if (!run.record.ended)
                if (const Held files = KeptFiles(root, *name, true)) {
                    Parts below;
                    all = RestoreFrom(files, below, undone, true);
                    Forget(0);
                }
            if (all)
                confined::RemoveTree(root, *name);
            else
                LeaveToTheUser(root, *name);
        }
        if (!run.record.ended) RemoveAddedFolders(run.record);
        confined::RemoveTree(root, run.name);
    }

    // A killed run with nothing left to put back (nothing of it at its
    // places, no kept-aside folder, or ended) goes without asking.
    bool NothingLeft(const DeadRun& run) {
        if (run.record.ended) return true;
        for (const std::string& name : run.record.kept)
            if (const Held files = KeptFiles(root, name, true); files && FilesIn(files) > 0) return false;
        return FilesStillTheirs(run.record) == 0;
    }

    void SweepDeadRuns() {
        if (!root) return;
        UndoResult ignored;
        for (const DeadRun& run : DeadRuns(root))
            if (NothingLeft(run)) PutBackRun(run, ignored);
        Forget(0);
    }

    // Puts back what a killed run kept aside below from (at the path below):
    // for a run's own folder only where the place is free, else keeping
    // aside what it would replace; a link is left where it is. Whether
    // everything went back.
    bool RestoreFrom(const Held& from, Parts& below, UndoResult& result, bool owned) {
        bool all = true;
        for (const confined::Listed& e : confined::List(from)) {
            below.push_back(e.name);
            if (e.kind == Kind::Folder) {
                const confined::FolderOpened sub = confined::OpenFolder(from, e.name, confined::Create::No);
                all = sub.held && RestoreFrom(sub.held, below, result, owned) && all;
            } else if (e.kind != Kind::File || !RestoreOne(from, below, owned)) {
                ++result.failed;
                all = false;
            } else {
                ++result.restored;
            }
            below.pop_back();
        }
        return all;
    }

    bool RestoreOne(const Held& from, const Parts& parts, bool owned) {
        if (confined::NameError(parts.back())) return false;
        Result result;
        const Held* to = Parent(parts, true, result);
        if (!to) return false;
        const confined::Entry there = confined::Look(*to, parts.back());
        if (there.kind == Kind::Folder || (owned && there.kind != Kind::Missing)) return false;
        if (there.kind != Kind::Missing && KeepAside(*to, parts).status != Status::Ok) return false;
        return confined::Rename(from, parts.back(), *to, parts.back(), false) == 0;
    }
};

std::string ConfinedTree::Joined(const Parts& parts, std::size_t count) {
    count = std::min(count, parts.size());
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) path += '/';
        path += parts[i];
    }
    return path;
}

bool ConfinedTree::IsOwnName(const std::string& name) {
    const auto startsWith = [&](std::string_view prefix) {
        return name.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), name.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    };
    return startsWith(kStagingPrefix) || startsWith(kKeptPrefix);
}

ConfinedTree::ConfinedTree(std::string root) : root_(std::move(root)), s_(std::make_unique<State>()) {}

ConfinedTree::~ConfinedTree() {
    s_->Forget(0);
    // Neither undone nor kept, what it changed stays with its record, as
    // after a kill: a later run puts it back.
    s_->kept = Held();
    if (s_->settled || !Changed()) {
        s_->CloseStaging(stagingName_);
        return;
    }
    s_->DropFile();
    s_->record.reset();
    s_->staging = Held();
}

bool ConfinedTree::Prepared() const { return static_cast<bool>(s_->staging); }
bool ConfinedTree::Changed() const { return !s_->made.empty() || !s_->keptPaths.empty(); }
std::uint64_t ConfinedTree::KeptCount() const { return s_->keptPaths.size(); }

std::uint64_t ConfinedTree::UndoSteps() const {
    const auto files =
        std::count_if(s_->made.begin(), s_->made.end(), [](const auto& made) { return made.second != Kind::Folder; });
    return static_cast<std::uint64_t>(files) + s_->keptPaths.size();
}

void ConfinedTree::Finish() {
    s_->DropFile();
    s_->Forget(0);
}

Result ConfinedTree::Prepare() {
    if (s_->staging) return Ok();
    if (const Result opened = s_->OpenRoot(root_, true); opened.status != Status::Ok) return opened;
    for (int attempt = 0; attempt < 16 && !s_->staging; ++attempt) {
        std::string name = kStagingPrefix + RandomSuffix();
        confined::FolderOpened folder = confined::MakePrivateFolder(s_->root, name);
        if (!folder.held) {
            if (folder.error == EEXIST) continue;
            return Failed(folder.error);
        }
        if (const int error = confined::Pin(s_->root, name, folder.held)) {
            folder.held = Held();
            confined::RemoveTree(s_->root, name);
            return Failed(error);
        }
        s_->staging = std::move(folder.held);
        stagingName_ = std::move(name);
    }
    if (!s_->staging) return Failed(EEXIST);
    // Held while the run goes on: a later run tells a live run's staging
    // from a killed one's by it.
    confined::HoldRun(s_->staging);
    int error = 0;
    s_->record = confined::CreateRecord(s_->staging, kRecordName, error);
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    s_->Record('S', {0, 0, 0, static_cast<std::uint64_t>(std::chrono::nanoseconds(since).count())}, "");
    // A killed run with nothing of it left leaves nothing to ask about.
    s_->SweepDeadRuns();
    return Ok();
}

ConfinedTree::Look ConfinedTree::Inspect(const Parts& parts) {
    Look look;
    if (parts.empty()) {
        look.kind = Kind::Folder;
        return look;
    }
    if (s_->OpenRoot(root_, false).status != Status::Ok) return look;
    Result result;
    const Held* dir = s_->Parent(parts, false, result);
    if (!dir) {
        if (result.status == Status::Failed && result.error == ENOENT) return look;
        look.status = result.status;
        look.error = result.error;
        return look;
    }
    if (const int error = confined::NameError(parts.back())) {
        look.status = Status::Failed;
        look.error = error;
        return look;
    }
    if (s_->MadeFolder(parts.size() - 1) && parts.size() > 1) {
        const auto found = s_->made.find(Key(parts));
        if (found != s_->made.end()) look.kind = found->second;
        return look;
    }
    look.kind = confined::Look(*dir, parts.back()).kind;
    return look;
}

Result ConfinedTree::BeginFile(const Parts& parts, std::uint32_t mode) {
    DropFile();
    if (const Result r = Prepare(); r.status != Status::Ok) return r;
    if (parts.empty()) return {Status::NotAFolder, EISDIR};
    // A name refused, or a link on the way, refuses the file before any of
    // its data is written.
    if (const int error = confined::NameError(parts.back())) return Failed(error);
    Result result;
    const Held* dir = s_->Parent(parts, true, result);
    if (!dir) return result;
    int error = 0;
    // In a folder this run made, the file is made at its place: nothing of
    // anyone else's is there, and exclusive creation says so if that changed.
    if (s_->MadeFolder(parts.size() - 1) && !s_->made.contains(Key(parts))) {
        // Named in the record before it is made (its identity only after):
        // a kill between the two leaves an empty file that the put-back
        // takes for the run's where the run's folder holds it.
        s_->Record('P', {}, Joined(parts));
        s_->file = confined::NewFile(*dir, parts.back(), error, mode);
        if (!s_->file && error != EEXIST) return Failed(State::RefusedName(*dir, error));
    }
    if (!s_->file) {
        s_->fileStaged = s_->NewStagingName();
        s_->file = confined::NewFile(s_->staging, s_->fileStaged, error, mode);
        if (!s_->file) {
            s_->fileStaged.clear();
            return Failed(error);
        }
    }
    s_->fileId = confined::IdOf(s_->file, &s_->filePermissions);
    s_->fileBytes = 0;
    if (s_->fileStaged.empty()) s_->Record('F', s_->fileId, Joined(parts));
    s_->fileParts = parts;
    return Ok();
}

Result ConfinedTree::Append(const void* data, std::size_t size) {
    if (!s_->file) return Failed(EBADF);
    if (const int error = confined::Write(s_->file, data, size)) {
        // A file system that holds no file past 2 or 4 GiB says so with
        // EFBIG, or through FUSE with a refusal (fusefat: EPERM at 2 GiB).
        constexpr std::uint64_t kSmallestLimit = std::uint64_t{1} << 31;
        const bool refused = error == EPERM || error == EACCES || error == EINVAL || error == EOVERFLOW;
        return Failed(refused && s_->fileBytes + size >= kSmallestLimit ? EFBIG : error);
    }
    s_->fileBytes += size;
    return Ok();
}

Result ConfinedTree::EndFile(const Stamp& stamp) {
    if (!s_->file) return Failed(EBADF);
    // Before the stamp: writing a stream changes the file's times.
    if (const Result closed = EndStream(true); closed.status != Status::Ok) {
        DropFile();
        return closed;
    }
    if (const int error = confined::Seal(s_->file, stamp, s_->filePermissions)) {
        DropFile();
        return Failed(error);
    }
    const Parts parts = std::exchange(s_->fileParts, {});
    const std::string staged = std::exchange(s_->fileStaged, {});
    if (!staged.empty()) {
        const Result placed = s_->Install(staged, parts, Kind::File, s_->fileId);
        Result walked;
        if (placed.status == Status::Ok && stamp.mtime && !s_->renamesKeepTimes)
            if (const Held* dir = s_->Parent(parts, false, walked))
                s_->renamesKeepTimes = confined::KeptTime(*dir, parts.back(), s_->fileId, stamp);
        return placed;
    }
    std::string key = Key(parts);
    s_->identities[key] = s_->fileId;
    s_->ids[key] = s_->fileId;
    s_->made[std::move(key)] = Kind::File;
    return Ok();
}

void ConfinedTree::DropFile() { s_->DropFile(); }

Result ConfinedTree::BeginStream(const std::string& name) {
    if (!s_->file) return Failed(EBADF);
    if (const Result closed = EndStream(true); closed.status != Status::Ok) return closed;
    // At most 255 UTF-16 units, and nothing that could name another file or
    // another stream's type.
    const auto units =
        std::count_if(name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }) +
        std::count_if(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
    if (name.empty() || units > 255 ||
        std::any_of(name.begin(), name.end(), [](char c) { return c == ':' || c == '/' || c == '\\' || c == '\0'; }))
        return Failed(EINVAL);
    int error = 0;
    s_->stream = confined::NewStream(s_->file, name, error);
    return s_->stream ? Ok() : Failed(error);
}

Result ConfinedTree::AppendStream(const void* data, std::size_t size) {
    if (!s_->stream) return Failed(EBADF);
    if (const int error = confined::Write(s_->stream, data, size)) return Failed(error);
    return Ok();
}

Result ConfinedTree::EndStream(bool keep) {
    if (!s_->stream) return Ok();
    const int error = keep ? s_->stream.Close() : confined::DropStream(s_->stream);
    s_->stream = Held();
    return error == 0 ? Ok() : Failed(error);
}

bool ConfinedTree::LeadsToFolder(const Parts& parts, const std::string& target) {
#ifdef _WIN32
    // A Windows link is made for a file or for a folder: what its target is
    // in the tree now tells which.
    Parts resolved(parts.begin(), parts.end() - 1);
    std::string forward = target;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    for (const std::string& part : Split(forward)) {
        if (part.empty() || part == ".") continue;
        if (part != "..")
            resolved.push_back(part);
        else if (resolved.empty())
            return false;
        else
            resolved.pop_back();
    }
    return !resolved.empty() && Inspect(resolved).kind == Kind::Folder;
#else
    (void)parts;
    (void)target;
    return false;
#endif
}

Result ConfinedTree::MakeSymlink(const Parts& parts, const std::string& target,
                                 const std::optional<std::pair<std::int64_t, long>>& mtime) {
    if (const Result r = Prepare(); r.status != Status::Ok) return r;
    if (parts.empty() || target.empty()) return Failed(EINVAL);
    if (const int error = confined::NameError(parts.back())) return Failed(error);
    const bool folder = LeadsToFolder(parts, target);
    // A link on the way refuses it before anything is made.
    Result result;
    if (!s_->Parent(parts, true, result)) return result;
    const std::string name = s_->NewStagingName();
    if (const int error = confined::Symlink(s_->staging, name, target, folder)) return Failed(error);
    // A file system that keeps no time of a link's own is no failure.
    if (mtime) confined::SetLinkTime(s_->staging, name, mtime->first, mtime->second);
    return s_->Install(name, parts, Kind::Link, confined::Look(s_->staging, name).id);
}

Result ConfinedTree::MakeJunction(const Parts& target, const Parts& parts) {
    if (const Result r = Prepare(); r.status != Status::Ok) return r;
    if (parts.empty() || target.empty()) return Failed(EINVAL);
    if (const int error = confined::NameError(parts.back())) return Failed(error);
    Result result;
    if (!s_->Parent(parts, true, result)) return result;
    // The folder it leads to must be a folder of the tree now, reached
    // without a link on the way.
    if (!s_->Folder(target, target.size(), false, result)) return result;
    const std::string name = s_->NewStagingName();
    if (const int error = confined::Junction(s_->staging, name, root_, target)) return Failed(error);
    return s_->Install(name, parts, Kind::Link, confined::Look(s_->staging, name).id);
}

Result ConfinedTree::MakeHardLink(const Parts& source, const Parts& parts) {
    if (const Result r = Prepare(); r.status != Status::Ok) return r;
    Result result;
    const Held file = s_->Source(source, true, result);
    if (!file) return result;
    // The link is made to the file held open, never to a name.
    const std::string name = s_->NewStagingName();
    if (const int error = confined::HardLink(file, s_->staging, name)) return Failed(error);
    return s_->Install(name, parts, Kind::File, confined::IdOf(file));
}

Result ConfinedTree::MakeCopy(const Parts& source, const Parts& parts) {
    if (const Result r = Prepare(); r.status != Status::Ok) return r;
    Result result;
    const Held in = s_->Source(source, false, result);
    if (!in) return result;
    const std::string name = s_->NewStagingName();
    int error = 0;
    Held out = confined::NewFile(s_->staging, name, error);
    if (!out) return Failed(error);
    error = confined::Copy(in, out);
    const Id id = confined::IdOf(out);
    if (const int closed = out.Close(); error == 0) error = closed;
    if (error != 0) {
        confined::Remove(s_->staging, name);
        return Failed(error);
    }
    return s_->Install(name, parts, Kind::File, id);
}

Result ConfinedTree::MakeFolderCopy(const Parts& source, const Parts& parts) {
    constexpr std::size_t kMaxDepth = 64;
    if (parts.empty() || source.empty() || parts.size() + source.size() > 2 * kMaxDepth) return Failed(ELOOP);
    // Within itself it would never end.
    if (parts.size() >= source.size() && std::equal(source.begin(), source.end(), parts.begin())) return Failed(ELOOP);
    if (Inspect(parts).kind != Kind::Missing) return Failed(EEXIST);
    Result result;
    const Held* from = s_->Folder(source, source.size(), false, result);
    if (!from) return result;
    // The walk's folders change with every call below.
    const std::vector<confined::Listed> listed = confined::List(*from);
    if (const Result made = MakeFolder(parts); made.status != Status::Ok) return made;
    for (const confined::Listed& entry : listed) {
        Parts in = source;
        in.push_back(entry.name);
        Parts out = parts;
        out.push_back(entry.name);
        Result copied = Ok();
        if (entry.kind == Kind::Folder) {
            copied = MakeFolderCopy(in, out);
        } else if (entry.kind == Kind::File) {
            copied = MakeHardLink(in, out);
            if (copied.status == Status::Failed && copied.error != ENOENT) copied = MakeCopy(in, out);
        }
        if (copied.status != Status::Ok) return copied;
    }
    return Ok();
}

std::optional<std::string> ConfinedTree::ReadLink(const Parts& parts) {
    if (parts.empty() || s_->OpenRoot(root_, false).status != Status::Ok) return std::nullopt;
    Result result;
    const Held* dir = s_->Parent(parts, false, result);
    if (!dir) return std::nullopt;
    return confined::ReadLink(*dir, parts.back());
}

Result ConfinedTree::MakeFolder(const Parts& parts) {
    if (const Result r = Prepare(); r.status != Status::Ok) return r;
    Result result;
    s_->Folder(parts, parts.size(), true, result);
    return result;
}

Result ConfinedTree::SetFolderTime(const Parts& parts, std::int64_t seconds, long nanoseconds) {
    Result result;
    const Held* folder = s_->Folder(parts, parts.size(), false, result);
    if (!folder) return result;
    if (const int error = confined::SetWriteTime(*folder, seconds, nanoseconds)) return Failed(error);
    return Ok();
}

ConfinedTree::UndoResult ConfinedTree::Undo(const std::function<void()>& Step) {
    UndoResult undone;
    s_->DropFile();
    // Files and links first, then what they replaced, then the folders, then
    // the kept-aside folder, and the record last: a kill on the way leaves
    // the record of what is still there, and a later run ends the undo.
    std::vector<std::string> folders = s_->RemoveMadeFiles(undone, Step);
    const bool all = s_->PutBackKept(undone, Step);
    s_->RemoveMadeFolders(std::move(folders));
    s_->made.clear();
    s_->identities.clear();
    s_->ids.clear();
    s_->keptPaths.clear();
    s_->DropKept(all);
    s_->CloseStaging(stagingName_);
    s_->settled = true;
    if (s_->rootMade && s_->root) {
        s_->root = Held();
        confined::RemoveEmptyRoot(root_);
    }
    // Last, since every step above touched them.
    s_->RestoreFolderTimes();
    return undone;
}

void ConfinedTree::Keep() {
    s_->DropFile();
    s_->Forget(0);
    // The record says the run ended before what it kept aside goes: from
    // here on a kill leaves the finished run, which nothing puts back.
    s_->Record('E', {}, "");
    s_->DropKept(true);
    s_->keptPaths.clear();
    s_->CloseStaging(stagingName_);
    s_->settled = true;
    // Killed runs whose entries this one replaced have nothing left.
    s_->SweepDeadRuns();
}

ConfinedTree::LeftOverCount ConfinedTree::LeftOvers(const std::string& root) {
    LeftOverCount count;
    State state;
    if (state.OpenRoot(root, false).status != Status::Ok) return count;
    for (const DeadRun& run : DeadRuns(state.root)) {
        if (run.record.ended) continue;
        count.added += state.FilesStillTheirs(run.record);
        for (const std::string& name : run.record.kept)
            if (const Held files = KeptFiles(state.root, name, true)) count.kept += FilesIn(files);
    }
    const std::unordered_set<std::string> ofRuns = KeptOfRuns(state.root);
    for (const std::string& name : FoldersStartingWith(state.root, kKeptPrefix))
        if (!ofRuns.contains(name))
            if (const Held files = KeptFiles(state.root, name)) count.kept += FilesIn(files);
    count.foreign = ForeignFolders(state.root);
    return count;
}

ConfinedTree::UndoResult ConfinedTree::RestoreLeftOvers(const std::string& root) {
    UndoResult undone;
    State state;
    if (state.OpenRoot(root, false).status != Status::Ok) return undone;
    // What this put-back replaces is kept aside under a note of its own: no
    // later run puts it back by itself.
    state.keptReadme = kLeftReadme;
    // The newest run first: it may have kept aside what an earlier one added.
    const std::unordered_set<std::string> ofRuns = KeptOfRuns(state.root);
    for (const DeadRun& run : DeadRuns(state.root)) state.PutBackRun(run, undone);
    // Kept-aside folders no run names (the record gone): what is at their
    // places now may be the user's, and is kept aside in turn.
    for (const std::string& name : FoldersStartingWith(state.root, kKeptPrefix)) {
        if (ofRuns.contains(name)) continue;
        bool all = false;
        {
            const Held files = KeptFiles(state.root, name);
            if (!files) continue;
            Parts below;
            all = state.RestoreFrom(files, below, undone, false);
        }
        state.Forget(0);
        if (all)
            confined::RemoveTree(state.root, name);
        else
            LeaveToTheUser(state.root, name);
    }
    // The put-back's own kept-aside folder stays for the user.
    state.kept = Held();
    return undone;
}

}  // namespace FileSystem
