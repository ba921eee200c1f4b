#pragma once
// Writes below a destination folder that cannot leave it, whatever the names
// say and whatever links already lie there: every folder on the way is opened
// relative to its parent without following a link (on Windows: no reparse
// point, no junction), and every file is created and written by this class
// through descriptors it holds. No path it judged is handed to anyone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace FileSystem {

class ConfinedTree {
public:
    // A path below the root, one name per element; no element is empty, "."
    // or "..", and none holds a separator.
    using Parts = std::vector<std::string>;

    enum class Status {
        Ok,
        LinkOnTheWay,  // a folder on the way is a symbolic link
        NotAFolder,    // something that is no folder is in the way
        Failed,        // the system refused; Error() tells why
    };

    enum class Kind { Missing, Folder, File, Link, Other };
    struct Look {
        Status status = Status::Ok;  // of the walk to the entry's folder
        Kind kind = Kind::Missing;   // the entry itself, not followed
    };

    // The first count parts joined with '/': a path below the root.
    static std::string Joined(const Parts& parts, std::size_t count = SIZE_MAX);
    // The same as this system compares names: in one case where it ignores
    // case.
    static std::string Key(const Parts& parts, std::size_t count = SIZE_MAX);

    // Why this system would not keep name, as given, as one entry of a
    // folder; empty when it would. On Windows: device names (CON, NUL, COM1,
    // also with an extension), a ':' (an alternate data stream), a trailing
    // dot or blank (dropped by the system), characters Windows forbids, more
    // than 255 characters. Every walk and placement refuses such a name
    // (Failed with EINVAL, or ENAMETOOLONG for its length).
    static std::string NameRefusal(const std::string& name);

    explicit ConfinedTree(std::string root);
    ~ConfinedTree();
    ConfinedTree(const ConfinedTree&) = delete;
    ConfinedTree& operator=(const ConfinedTree&) = delete;

    const std::string& Root() const { return root_; }
    // errno of the last failure (on Windows the errno value nearest to the
    // system's error).
    int Error() const { return error_; }

    // Opens the root (creating it and its parents when missing; links in the
    // root's own path are the user's choice and are followed) and makes a
    // fresh staging folder below it, reached only through its descriptor.
    // Called again, it does nothing.
    Status Prepare();
    bool Prepared() const;
    // The staging folder's name below the root (no entry may use it).
    const std::string& StagingName() const { return stagingName_; }
    // A name of the folders runs make below the root (staging, kept aside),
    // in any letter case: no entry may have it as its first name.
    static bool IsOwnName(const std::string& name);
    // The hidden folder a run keeps replaced files in, and the README.txt
    // beside them there, which also tells a run's folder from one that is not.
    static constexpr const char* kKeptPrefix = ".setup-kept-";
    static const char kKeptReadme[];

    // How a file ends: its modification time and its permissions.
    struct Stamp {
        std::optional<std::pair<std::int64_t, long>> mtime;  // Unix seconds and nanoseconds
        std::uint32_t mode = 0644;                           // POSIX permission bits, 0777 at most
        std::uint32_t attributes = 0;                        // Windows: read-only, hidden, system, archive
    };
    // A file at parts, written by our code: BeginFile creates it empty and
    // exclusively, relative to the descriptor of its folder (in a folder this
    // run made, at its own name; elsewhere under a name of ours in staging),
    // Append adds data, EndFile stamps it and moves it to its place (keeping
    // aside what it replaces), DropFile removes it. One file at a time.
    Status BeginFile(const Parts& parts);
    Status Append(const void* data, std::size_t size);
    Status EndFile(const Stamp& stamp);
    void DropFile();

    // What lies at parts (the last element not followed); creates nothing.
    Look Inspect(const Parts& parts);
    // A symbolic link at parts with the target as given.
    Status MakeSymlink(const Parts& parts, const std::string& target);
    // A hard link or a copy at parts of the regular file at source, which
    // this tree placed and which is still that file, device and inode (or
    // file id); Failed with ENOENT otherwise.
    Status MakeHardLink(const Parts& source, const Parts& parts);
    Status MakeCopy(const Parts& source, const Parts& parts);
    // The target of the link at parts (empty when it is no link).
    std::optional<std::string> ReadLink(const Parts& parts);
    // A folder at parts, with its parents; an existing one is kept.
    Status MakeFolder(const Parts& parts);
    // Sets a folder's modification time (Unix seconds and nanoseconds).
    Status SetFolderTime(const Parts& parts, std::int64_t seconds, long nanoseconds);

    // Undo. Whatever a placement replaces (a file or a link, never a
    // folder) is first moved aside into a hidden folder below the root,
    // ".setup-kept-<date>-<time>", under its own path, so that a person can
    // recognise it and a later run can put it back if this one never ends.
    struct UndoResult {
        std::uint64_t removed = 0;   // files and links this tree made, removed
        std::uint64_t restored = 0;  // files and links it replaced, put back
        std::uint64_t failed = 0;    // what could not be removed or put back
    };
    // Closes the staging folder (removing it) and the folders walked; what
    // was placed and kept stays for Undo or Keep.
    void Finish() {
        Forget(0);
        CloseStaging();
    }
    // Made or replaced anything.
    bool Changed() const { return !made_.empty() || !kept_.empty(); }
    std::uint64_t KeptCount() const { return kept_.size(); }
    // Removes what this tree made (files and links, then its folders deepest
    // first when empty), puts back what it replaced, and gives the folders it
    // touched their times again.
    UndoResult Undo();
    // Keeps what was placed and drops what was kept aside.
    void Keep();
    // What runs that never ended (the program killed) left below root: the
    // files and links they added, and those they kept aside.
    struct LeftOverCount {
        std::uint64_t added = 0;
        std::uint64_t kept = 0;
    };
    static LeftOverCount LeftOvers(const std::string& root);
    // Removes what such runs added (what is still the very entry they made,
    // and their folders when empty), puts back what they kept aside, and
    // removes their hidden and staging folders. A run still going on is
    // left alone.
    static UndoResult RestoreLeftOvers(const std::string& root);

private:
    // The system's side: descriptors or handles of the root, the staging
    // folder, the folders of the last walk and the kept-aside folder, and the
    // times of the folders walked through.
    struct System;

    // A run's record of what it added, kept in its staging folder while it
    // goes on: a run killed meanwhile can be put back whole.
    struct Added {
        char kind = 'F';  // F a file, L a link, D a folder
        std::uint64_t volume = 0;
        std::uint64_t id = 0;
        std::string path;  // below the root
    };
    static constexpr const char* kRecordName = "added";
    static std::string Encoded(const Added& added);
    // The record's entries, the last one of each path first; a line a kill
    // cut short is dropped.
    static std::vector<Added> Decoded(const std::string& bytes);
    // Folders in the order they can be removed: the deepest first.
    static void DeepestFirst(std::vector<Added>& folders);
    // The staging folders of runs that were killed, with their records.
    struct DeadRun {
        std::string name;
        std::vector<Added> added;
    };

    static constexpr const char* kStagingPrefix = ".setup-staging-";

    static Parts Split(const std::string& path);
    // A name of ours for a file in staging.
    std::string NewStagingFile();
    void DropStaging(const std::string& name);
    Status Fail(Status status, int error);
    // Opens the root once; create makes the root first.
    bool OpenRoot(bool create);
    Status Install(const std::string& stagingName, const Parts& parts, Kind kind);
    void CloseStaging();
    void Forget(std::size_t depth);

    std::string root_;
    std::unique_ptr<System> sys_;
    std::string stagingName_;
    std::uint64_t counter_ = 0;
    int error_ = 0;
    // What this tree made, by Key: in a folder it made, nothing else can be,
    // so looking needs no system call.
    std::unordered_map<std::string, Kind> made_;
    bool rootMade_ = false;
    std::string keptName_;
    std::vector<std::string> kept_;  // paths of what was kept aside, in order
};

}  // namespace FileSystem
