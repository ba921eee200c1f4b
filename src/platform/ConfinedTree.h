#pragma once
// Writes below a destination folder that cannot leave it, whatever the names
// say and whatever links already lie there: every folder on the way is opened
// relative to its parent without following a link (on Windows: no reparse
// point, no junction), and every file is created and written by this class
// through descriptors it holds. No path it judged is handed to anyone.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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
        Failed,        // the system refused; the error tells why
    };
    // What a call did, with the errno of its failure (on Windows the errno
    // value nearest to the system's error): the two travel together.
    struct Result {
        Status status = Status::Ok;
        int error = 0;
        friend bool operator==(const Result& result, Status status) { return result.status == status; }
    };

    enum class Kind { Missing, Folder, File, Link, Other };
    struct Look {
        Status status = Status::Ok;  // of the walk to the entry's folder
        Kind kind = Kind::Missing;   // the entry itself, not followed
        int error = 0;               // of the walk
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

    // Opens the root (creating it and its parents when missing; links in the
    // root's own path are the user's choice and are followed) and makes a
    // fresh staging folder below it, reached only through its descriptor.
    // Called again, it does nothing.
    Result Prepare();
    bool Prepared() const;
    // The staging folder's name below the root (no entry may use it).
    const std::string& StagingName() const { return stagingName_; }
    // A name of the folders runs make below the root (staging, kept aside),
    // in any letter case: no entry may have it as its first name.
    static bool IsOwnName(const std::string& name);
    // The hidden folder a run keeps replaced files in, and the README.txt
    // beside them there, which also tells a run's folder from one that is not.
    static constexpr const char* kKeptPrefix = ".setup-kept-";
    // A run's staging folder, held while the run goes on.
    static constexpr const char* kStagingPrefix = ".setup-staging-";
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
    // aside what it replaces), DropFile removes it. One file at a time. The
    // file is made with the permissions mode (under the umask) that it will
    // most likely end with.
    Result BeginFile(const Parts& parts, std::uint32_t mode = 0600);
    Result Append(const void* data, std::size_t size);
    Result EndFile(const Stamp& stamp);
    void DropFile();
    // An alternate data stream of the file in work (NTFS), name without its
    // ':': created relative to the file's own handle, never through a path,
    // and written by AppendStream; EndStream closes it, keeping it or
    // removing it. One at a time; EndFile and DropFile close it too, and a
    // dropped file takes its streams with it. Failed with ENOTSUP where the
    // file system keeps no such streams (always on POSIX), with EINVAL for a
    // name no stream can have.
    Result BeginStream(const std::string& name);
    Result AppendStream(const void* data, std::size_t size);
    Result EndStream(bool keep);

    // What lies at parts (the last element not followed); creates nothing.
    Look Inspect(const Parts& parts);
    // A symbolic link at parts with the target as given, and its
    // modification time where given.
    Result MakeSymlink(const Parts& parts, const std::string& target,
                       const std::optional<std::pair<std::int64_t, long>>& mtime = std::nullopt);
    // A junction at parts to the folder at target below the root (Windows;
    // Failed with ENOSYS elsewhere).
    Result MakeJunction(const Parts& target, const Parts& parts);
    // A folder at parts (where nothing is) holding what the folder at source
    // holds, its files as hard links to the files this tree placed there (or
    // copies where the file system has no hard links), its folders likewise;
    // for a system that makes neither links nor junctions (Wine). Links in
    // it are left out.
    Result MakeFolderCopy(const Parts& source, const Parts& parts);
    // A hard link or a copy at parts of the regular file at source, which
    // this tree placed and which is still that file, device and inode (or
    // file id); Failed with ENOENT otherwise.
    Result MakeHardLink(const Parts& source, const Parts& parts);
    Result MakeCopy(const Parts& source, const Parts& parts);
    // The target of the link at parts (empty when it is no link).
    std::optional<std::string> ReadLink(const Parts& parts);
    // A folder at parts, with its parents; an existing one is kept.
    Result MakeFolder(const Parts& parts);
    // Sets a folder's modification time (Unix seconds and nanoseconds).
    Result SetFolderTime(const Parts& parts, std::int64_t seconds, long nanoseconds);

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
    void Finish();
    // Made or replaced anything.
    bool Changed() const;
    std::uint64_t KeptCount() const;
    // The steps of Undo that Step counts: the files and links made and
    // those kept aside.
    std::uint64_t UndoSteps() const;
    // Removes what this tree made (files and links, then its folders deepest
    // first when empty), puts back what it replaced, and gives the folders it
    // touched their times again. Step is told after each file or link.
    UndoResult Undo(const std::function<void()>& Step = {});
    // Keeps what was placed and drops what was kept aside.
    void Keep();
    // What runs that never ended (the program killed) left below root: the
    // files and links they added, and those they kept aside.
    struct LeftOverCount {
        std::uint64_t added = 0;
        std::uint64_t kept = 0;
        // Folders of a run's name that another account may have made or
        // changed (not this user's alone): left as they are, said once.
        std::uint64_t foreign = 0;
    };
    static LeftOverCount LeftOvers(const std::string& root);
    // Removes what such runs added (what is still the very entry they made,
    // and their folders when empty), puts back what they kept aside, and
    // removes their hidden and staging folders. A run still going on is
    // left alone.
    static UndoResult RestoreLeftOvers(const std::string& root);

private:
    // Descriptors or handles of the root, the staging folder, the folders of
    // the last walk and the kept-aside folder; what this tree made and kept,
    // and the times of the folders it walked through.
    struct State;
    // Whether a link at parts with target leads to a folder of the tree now.
    bool LeadsToFolder(const Parts& parts, const std::string& target);

    std::string root_;
    std::string stagingName_;
    std::unique_ptr<State> s_;
};

}  // namespace FileSystem
