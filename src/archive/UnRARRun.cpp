#include "archive/UnRAR.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "archive/PathNames.h"
#include "archive/UnRARBinding.h"
#include "archive/UnRARCallbacks.h"
#include "archive/UnRARStaged.h"
#include "archive/UnRARStored.h"
#include "archive/UnRARStreams.h"
#include "archive/UnRARSystem.h"
#include "archive/UnRARTarget.h"
#include "platform/ConfinedTree.h"
#include "platform/FileSystem.h"

namespace fs = std::filesystem;
using FileSystem::ConfinedTree;
using unrar_target::Header;
using namespace unrar_binding;
using namespace unrar_callbacks;

namespace {

constexpr int kMaxArchivePasswordTries = 3;
constexpr std::size_t kCommentBufferSize = 16384;

// Absolute in the system's own style: '/' first on POSIX; a drive with its
// separator, or a share (\\server), on Windows.
bool IsAbsolutePath(const std::string& path) {
    if (NativePathStyle == PathStyle::Posix) return path.starts_with('/');
    return path.starts_with("\\\\") || (path.size() >= 3 && path[1] == ':' && path[2] == '\\');
}

// Unlike FileSystem::FullPath, ".." stays: the tree opens this path through
// the system, and "link/.." there is the parent of the link's target, which
// dropping "link/.." from the text would not name.
std::string Absolute(const std::string& path) {
    if (IsAbsolutePath(path)) return path;
    const std::string current = FileSystem::CurrentDir();
    // "\name" on Windows: the root of the current folder's drive.
    if (!path.empty() && IsSeparator(path.front(), NativePathStyle) && current.size() >= 2 && current[1] == ':')
        return current.substr(0, 2) + path;
    return AddBackslash(current, NativePathStyle) + path;
}

// Not a std::runtime_error: failures this run has reported end it quietly,
// while an E_RAISE from a handler reaches the caller like any other exception.
struct RunFailed {};

using unrar_target::Landing;
using unrar_target::Parts;

// How an entry ended: written; failed with an error to report; or stopped
// part-way by StopAtOnce.
class EntryResult {
public:
    static EntryResult Written() { return EntryResult(State::Written, 0); }
    // An error number; 0 counts as written.
    static EntryResult Error(int number) { return number == 0 ? Written() : EntryResult(State::Failed, number); }
    // Cut short by StopAtOnce: not written, and no error.
    static EntryResult Stopped() { return EntryResult(State::Stopped, 0); }

    bool Ok() const { return state_ != State::Failed && state_ != State::Stopped; }
    bool IsStopped() const { return state_ == State::Stopped; }
    // What is still to be reported; 0 when nothing is.
    int Number() const { return number_; }

private:
    enum class State { Written, Failed, Stopped };
    EntryResult(State state, int number) : state_(state), number_(number) {}

    State state_;
    int number_;
};

// The error number of a write the tree refused.
int PlacementError(const ConfinedTree::Result& result) {
    switch (result.status) {
        case ConfinedTree::Status::Ok:
            return 0;
        case ConfinedTree::Status::LinkOnTheWay:
            return errUnsafeName;
        case ConfinedTree::Status::NotAFolder:
            return errPlaceTaken;
        default:
            break;
    }
    switch (result.error) {
        // The tree refuses a name this system cannot hold before it makes
        // anything, and so does the system; a name the file system refuses
        // where it takes other names comes back the same.
        case EINVAL:
        case ENAMETOOLONG:
            return errNameNotHeld;
        case EBUSY:
            return errInUse;
        case EFBIG:
            return errFileTooLarge;
        default:
            return errCreate;
    }
}

// The error number of a symbolic link the tree could not make: a user who
// may make none (Windows without the privilege) or a file system without
// links is told so, once per link.
int LinkError(const ConfinedTree::Result& result) {
    if (result == ConfinedTree::Status::Failed && (result.error == ENOSYS || result.error == EPERM))
        return errLinksNotAllowed;
    return PlacementError(result);
}

// Failures that lie in the destination rather than in the entry: they would
// repeat for every entry.
int DestinationError(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return errDestinationUnwritable;
        default:
            return IsOutOfRoom(error) ? int{errDiskFull} : 0;
    }
}

// A symbolic link met during the run, made after every other entry.
struct PendingLink {
    ConfinedTree* tree;
    Parts at;
    std::string target;
    std::string shown;   // its target path, for the events
    std::string stored;  // its name in the archive
    unsigned int time;   // DOS time, for OnFileExists
    std::optional<std::pair<std::int64_t, long>> mtime;
};

// A folder entry, made once the files are in place.
struct PendingFolder {
    ConfinedTree* tree;
    Parts at;
    std::string shown;
    std::optional<std::pair<std::int64_t, long>> time;
    std::string stored;  // its name in the archive
};

// What the walk does after an entry.
enum class After { NextEntry, Stop };

}  // namespace

// One extraction run, step by step: refuse what cannot run, open the
// archive (asking for the header password), walk the entries, report the
// end; then make the folders and links the walk met, and settle the trees.
class TUnRAR::RunSteps {
public:
    RunSteps(TUnRAR& self, const std::string& arcPath) : self_(self), arcPath_(arcPath) {}

    void Run() {
        try {
            Start();
            Open();
            Walk();
            ReportEnd();
        } catch (const RunFailed&) {
            runFailed_ = true;
        } catch (...) {
            failure_ = std::current_exception();
            runFailed_ = true;
        }
        CloseArchive();
        MakeDeferred();
        Settle();
        if (activated_ && self_.OnDeactivate) self_.OnDeactivate(&self_);
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    // --- the steps -----------------------------------------------------------

    void Start() {
        if (!UnRARLoaded()) Fail(self_.ArchiveFile(), errNoLibrary);
        if (self_.archiveFile_.empty()) Fail(self_.ArchiveFile(), errNoArchive);
        if (!self_.IsRarType()) Fail(self_.ArchiveFile(), errBadArchive);
        if (self_.OnActivate) self_.OnActivate(&self_);
        activated_ = true;
    }

    void Open() {
        OpenOnce();
        self_.SetAbort(false);
        r_ = ReadHeader();
        // Encrypted headers: the password is needed before the first header.
        for (int tries = 0; r_ == ERAR_MISSING_PASSWORD || HeaderPasswordRefused(tries); ++tries) {
            bool tryAgain = true;
            const bool canAsk = self_.OnGetPassword && tries < kMaxArchivePasswordTries;
            if (canAsk) self_.OnGetPassword(&self_, FileNamePart(arcPath_, self_.Style), self_.Password, tryAgain);
            // Declined: the run ends without a word, the handler's user knows why.
            if (!tryAgain) throw RunFailed{};
            if (!canAsk || self_.Password.empty())
                Fail(arcPath_, HeaderPasswordRefused(tries) ? errBadPassword : errNoPassword);
            handle_.Close();
            OpenOnce();
            r_ = ReadHeader();
        }
        // A damaged first header reads like an empty archive.
        if (r_ == ERAR_END_ARCHIVE) Fail(arcPath_, errNoEntries);
    }

    void Walk() {
        wildcards_ = HasWildcards(self_.fileSpec_);
        while (r_ == ERAR_SUCCESS && !self_.Abort()) {
            if (TakeEntry() == After::Stop) break;
            r_ = ReadHeader();
        }
    }

    void ReportEnd() {
        if (r_ == ERAR_BAD_DATA) {
            // Sound archives with an old-style comment end this way too.
            if (entryFailed_ || !HasOldStyleComment(arcPath_, self_.ArcOffset))
                Fail(self_.CurrentFile.empty() ? arcPath_ : self_.CurrentFile, errBadData);
        } else if (r_ == ERAR_EOPEN && RunState.VolumeReported) {
            runFailed_ = true;
        } else if (r_ != ERAR_SUCCESS && r_ != ERAR_END_ARCHIVE) {
            Fail(r_ == ERAR_EOPEN ? arcPath_ : self_.CurrentFile, UnRARErrorNumber(r_));
        }
        runFailed_ = runFailed_ || entryFailed_ || self_.Abort();
    }

    void CloseArchive() {
        RunState.InEntry = false;
        handle_.Close();
        RunState.PendingException = nullptr;
    }

    // Folders and links of entries that ended before a reported failure are
    // made too; folder times last, since links change them.
    void MakeDeferred() {
        if (failure_) return;
        try {
            // A folder whose place a link or a file holds was the business of
            // the entries below it, which said so.
            for (const PendingFolder& f : folders_)
                if (const auto made = f.tree->MakeFolder(f.at); made == ConfinedTree::Status::Failed) {
                    runFailed_ = true;
                    if (const int number = PlacementError(made); number == errNameNotHeld)
                        self_.ReportNameError(f.stored, number);
                    else
                        self_.ReportError(f.shown, "0", number);
                }
            runFailed_ = MakeLinks() || runFailed_;
            for (const PendingFolder& f : folders_)
                if (f.time) f.tree->SetFolderTime(f.at, f.time->first, f.time->second);
        } catch (...) {
            failure_ = std::current_exception();
            runFailed_ = true;
        }
    }

    // A run without errors keeps what it did; after errors the owner decides.
    void Settle() {
        for (auto& [root, tree] : destinations_->trees) {
            tree->Finish();
            if (!runFailed_) tree->Keep();
        }
        if (runFailed_ && destinations_->Changed()) self_.lastRun_ = std::move(destinations_);
    }

    // --- one entry -----------------------------------------------------------

    After TakeEntry() {
        // Every entry, taken or not, so that each name meets its own header;
        // a name the record cut is refused as it is.
        const unrar_stored::Verdict verdict =
            entry_.nameWhole ? storedNames_.Judge(entry_.name, entry_.hostOS == HOST_WIN32, RunState.VolumesOpened)
                             : unrar_stored::Verdict{};
        storedName_.reset();
        if (verdict.kind == unrar_stored::Verdict::Changed) storedName_ = verdict.stored;
        self_.CurrentFile = entry_.name;
        const bool folder = unrar_target::IsFolder(entry_);
        if (folder || !Matches()) {
            // Folders are made after the files, so that a release gets its
            // empty ones too; they are no files for the events.
            if (folder && wildcards_ && Matches()) {
                TellUnchecked(verdict);
                NoteFolder();
            }
            Skip();
            return After::NextEntry;
        }
        TellUnchecked(verdict);
        if (entry_.flags & RHDF_ENCRYPTED) SetEntryPassword();
        const Landing landing = Land();
        if (landing.refusal != 0) {
            EntryDone();
            Ended(EntryResult::Error(landing.refusal), StoredName());
            entryFailed_ = true;
            if (!wildcards_) return After::Stop;
            Skip();
            return After::NextEntry;
        }
        return Extract(landing);
    }

    bool Matches() const { return self_.SpecTakes(self_.CurrentFile); }

    // A name that may stand for another one stored, where the headers could
    // not be read (encrypted): said once, with the first such name, and
    // installed as the library hands it over.
    void TellUnchecked(const unrar_stored::Verdict& verdict) {
        if (verdict.kind != unrar_stored::Verdict::Unknown || uncheckedTold_) return;
        uncheckedTold_ = true;
        self_.ReportNameError(entry_.name, errNamesUnchecked);
    }

    void SetEntryPassword() {
        bool decision = true;
        if (self_.OnGetPassword) self_.OnGetPassword(&self_, self_.CurrentFile, self_.Password, decision);
        // Declined: the run ends without a word, the handler's user knows
        // why. No password at all is said, so that it is never silent.
        if (!decision) throw RunFailed{};
        if (self_.Password.empty()) Fail(self_.CurrentFile, errNoPassword);
        unrar_names::SetPassword(handle_.get(), self_.Password);
    }

    // The entry's target path as the component base makes it of the stored
    // name (in CurrentFile); empty when it refuses the name.
    std::optional<std::string> TargetPath() { return self_.TargetOf(self_.CurrentFile, entry_.hostOS == HOST_UNIX); }

    std::string Root() const { return self_.RootPath(); }

    // Where the entry lands, as names below the destination's root; what
    // cannot land there whole is refused.
    Landing Land() {
        // The name as stored is one this system cannot hold.
        if (storedName_) return Landing::Refused(errNameNotHeld);
        if (const int refusal = unrar_target::StoredNameRefusal(entry_); refusal != 0) return Landing::Refused(refusal);
        const std::optional<std::string> target = TargetPath();
        if (!target) return Landing::Refused(self_.TargetDeviceName() ? errNameNotHeld : errUnsafeName);
        const std::string root = Root();
        return unrar_target::Land(entry_, *target, root, destinations_->For(root), self_.Style);
    }

    void NoteFolder() {
        if (storedName_) {
            self_.ReportNameError(*storedName_, errNameNotHeld);
            entryFailed_ = true;
            return;
        }
        if (unrar_target::StoredNameRefusal(entry_) != 0) return;
        const std::optional<std::string> target = TargetPath();
        if (!target) return;
        const std::string root = Root();
        ConfinedTree& tree = destinations_->For(root);
        auto below = unrar_target::PartsBelow(*target, root, self_.Style);
        if (below && !ConfinedTree::IsOwnName(below->front()))
            folders_.push_back({&tree, std::move(*below), self_.CurrentFile, entry_.mtime, entry_.name});
    }

    // OnFileExists and OnBegin, for the entry in CurrentFile: false when
    // one of them declined it.
    bool Begin(ConfinedTree::Kind there, unsigned int time) {
        bool decision = true;
        if (there != ConfinedTree::Kind::Missing && self_.OnFileExists)
            self_.OnFileExists(&self_, self_.CurrentFile, self_.FileTimeToDate(static_cast<std::int32_t>(time)),
                               decision);
        if (decision && self_.OnBegin) self_.OnBegin(&self_, self_.CurrentFile, self_.RecordCounter + 1, decision);
        ++self_.RecordCounter;
        return decision;
    }

    After Extract(const Landing& landing) {
        FileRemaining = entry_.size;
        if (landing.kind == unrar_target::EntryKind::Symlink) return NoteLink(landing);
        const bool decision = Begin(landing.look.kind, entry_.time);
        if (!decision) {
            EntryDone();
            if (!wildcards_) return After::Stop;
            Skip();
            return After::NextEntry;
        }
        FileTotal = entry_.size;
        RunState.InEntry = true;
        const EntryResult result = Write(landing);
        EntryDone();
        if (!result.Ok()) entryFailed_ = true;
        Ended(result, StoredName());
        // The library was told to stop inside the entry: nothing more is read.
        if (RunState.StopAtOnce) return After::Stop;
        return wildcards_ ? After::NextEntry : After::Stop;
    }

    EntryResult Write(const Landing& landing) {
        ConfinedTree& tree = *landing.tree;
        switch (landing.kind) {
            case unrar_target::EntryKind::File:
                return WriteFile(tree, landing.parts);
            case unrar_target::EntryKind::Symlink:
                break;  // made with the other links, after every entry
            case unrar_target::EntryKind::HardLink:
                Skip();
                return EntryResult::Error(FromSource(tree.MakeHardLink(landing.source, landing.parts)));
            case unrar_target::EntryKind::Copy:
                Skip();
                return EntryResult::Error(FromSource(tree.MakeCopy(landing.source, landing.parts)));
        }
        return EntryResult::Written();
    }

    // The library only tests the entry: its data comes through the data
    // callback into a file our tree created; a checksum, a password or a
    // volume that fails removes it again.
    EntryResult WriteFile(ConfinedTree& tree, const Parts& parts) {
        const ConfinedTree::Stamp stamp = unrar_target::StampOf(entry_);
        unrar_staged::StagedFile file(
            tree, parts, stamp.mode, entry_.size,
            [this] { return storedNames_.StreamsOf(entry_.name, RunState.VolumesOpened); }, !self_.Password.empty());
        if (const ConfinedTree::Result& s = file.Begun(); s != ConfinedTree::Status::Ok) {
            // A destination that cannot be made or opened at all would fail
            // every entry the same way: said once, and the run ends.
            if (!tree.Prepared()) EntryEndsTheRun(tree, errDestinationUnwritable);
            DestinationFailed(tree, s.error);
            Skip();
            return EntryResult::Error(PlacementError(s));
        }
        RunState.File = &file;
        const int e = UnRARFunctions().RARProcessFile(handle_.get(), RAR_TEST, nullptr, nullptr);
        RunState.File = nullptr;
        // A header that claims other than what its data holds is damaged.
        const bool sizeLies =
            e == ERAR_SUCCESS && entry_.size != unrar_target::kUnknownSize && file.Delivered() != entry_.size;
        if (e != ERAR_SUCCESS || file.Error() != 0 || RunState.PendingException || sizeLies) file.Drop();
        RethrowPending();
        if (e != ERAR_SUCCESS && file.Error() == 0 && RunState.StopAtOnce) return EntryResult::Stopped();
        if (const int error = file.Error(); error != 0) {
            DestinationFailed(tree, error);
            return EntryResult::Error(error == EFBIG ? int{errFileTooLarge} : int{errCreate});
        }
        // A volume refused (none found, or a cancel) fails the entry too:
        // its own error follows what the volume request said.
        if (e != ERAR_SUCCESS) return EntryResult::Error(UnRARErrorNumber(e));
        if (sizeLies) return EntryResult::Error(errBadData);
        // Its streams once its own data is sound: one whose data fails its
        // check fails the entry as damaged data does; those left out are
        // counted for the note at the end.
        const unrar_staged::StagedFile::Committed committed = file.Commit(stamp);
        if (const int error = committed.streams.error; error != 0) {
            DestinationFailed(tree, error);
            return EntryResult::Error(errCreate);
        }
        if (committed.streams.damaged) return EntryResult::Error(errBadData);
        self_.streamsLeftOut_ += committed.streams.leftOut;
        if (committed.placed == ConfinedTree::Status::Failed) DestinationFailed(tree, committed.placed.error);
        return EntryResult::Error(PlacementError(committed.placed));
    }

    // Links are made after every other entry, each with its OnBegin and
    // OnEnd; old archives keep a link's target as the entry's data, which
    // the library never hands over in a test: it is read from the headers.
    After NoteLink(const Landing& landing) {
        std::string target = landing.linkTarget;
        EntryResult read = EntryResult::Written();
        if (target.empty()) read = OldLinkTarget(target);
        Skip();
        EntryDone();
        if (!read.Ok()) {
            entryFailed_ = true;
            if (Begin(landing.look.kind, entry_.time)) Ended(read, StoredName());
        } else {
            links_.push_back({landing.tree, landing.parts, target, self_.CurrentFile, StoredName(), entry_.time,
                              entry_.mtime});
        }
        if (RunState.StopAtOnce) return After::Stop;
        return wildcards_ ? After::NextEntry : After::Stop;
    }

    // A RAR 4 link's target, read from the headers of the volumes the
    // library has opened, by the link's name in order.
    EntryResult OldLinkTarget(std::string& target) {
        const std::size_t volumes = 1 + RunState.VolumesOpened.size();
        // RAR 4 separates names with a backslash, which the headers' reader gives as '/'.
        std::string name = entry_.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        auto found = oldLinks_.find(name);
        for (; (found == oldLinks_.end() || found->second.empty()) && oldLinksRead_ < volumes; ++oldLinksRead_) {
            const bool first = oldLinksRead_ == 0;
            const std::string& volume = first ? arcPath_ : RunState.VolumesOpened[oldLinksRead_ - 1];
            const std::int64_t offset = first && self_.ArcOffset > 0 ? self_.ArcOffset - 1 : 0;
            for (stored_names::Entry& e : stored_names::Read(volume, offset, false).entries)
                if (e.linkTarget || e.encryptedLink) oldLinks_[e.name].push_back(std::move(e));
            found = oldLinks_.find(name);
        }
        if (found == oldLinks_.end() || found->second.empty()) return EntryResult::Error(errBadData);
        const stored_names::Entry link = std::move(found->second.front());
        found->second.pop_front();
        if (link.encryptedLink) return EntryResult::Error(errEncryptedLink);
        if (link.damagedLink) return EntryResult::Error(errBadData);
        target = *link.linkTarget;
        return unrar_target::IsAbsoluteLinkTarget(target) ? EntryResult::Error(errUnsafeLink) : EntryResult::Written();
    }

    // Hard links and copies come from a regular file this run placed.
    static int FromSource(const ConfinedTree::Result& made) {
        if (made == ConfinedTree::Status::Failed && made.error == ENOENT) return errLinkSource;
        return PlacementError(made);
    }

    // Links last, all of a tree judged together against the tree they make
    // with it, each made after the links it resolves through; true when one
    // failed.
    bool MakeLinks() {
        bool anyFailed = false;
        std::map<ConfinedTree*, std::vector<std::size_t>> byTree;
        for (std::size_t i = 0; i < links_.size(); ++i) byTree[links_[i].tree].push_back(i);
        for (auto& [tree, indices] : byTree) {
            std::error_code ec;
            std::string real = TextOf(std::filesystem::canonical(PathOf(tree->Root()), ec));
            if (ec) real = tree->Root();
            unrar_target::LinkJudge judge(*tree, WithoutFinalSeparators(real, NativePathStyle));
            for (const std::size_t i : indices) judge.Add(links_[i].at, links_[i].target);
            judge.Judge();
            for (const std::size_t n : judge.Order()) anyFailed = MakeLink(judge, n, links_[indices[n]]) || anyFailed;
        }
        links_.clear();
        return anyFailed;
    }

    // One link with its events; true when it failed.
    bool MakeLink(unrar_target::LinkJudge& judge, std::size_t n, const PendingLink& link) {
        self_.CurrentFile = link.shown;
        if (!Begin(link.tree->Inspect(link.at).kind, link.time)) {
            judge.NotMade(n);
            return false;
        }
        const int number = judge.Allowed(n) ? MakeAllowedLink(judge, n, link) : errUnsafeLink;
        if (number != 0 && judge.Allowed(n)) judge.NotMade(n);
        Ended(EntryResult::Error(number), link.stored);
        return number != 0;
    }

    // Where this user or file system makes no symbolic links, a link to a
    // file the run placed becomes a hard link to it (a copy where the file
    // system has none), one to a folder a junction (where the system makes
    // none either, a copy of the folder of hard links to its files).
    int MakeAllowedLink(unrar_target::LinkJudge& judge, std::size_t n, const PendingLink& link) {
        const int number = LinkError(link.tree->MakeSymlink(link.at, link.target, link.mtime));
        if (number != errLinksNotAllowed) return number;
        const std::optional<Parts> to = judge.Resolved(n);
        if (!to) return number;
        ConfinedTree& tree = *link.tree;
        ConfinedTree::Result made{ConfinedTree::Status::Failed, ENOSYS};
        switch (tree.Inspect(*to).kind) {
            case ConfinedTree::Kind::Folder:
                made = tree.MakeJunction(*to, link.at);
                if (made == ConfinedTree::Status::Failed && made.error == ENOSYS) made = tree.MakeFolderCopy(*to, link.at);
                break;
            case ConfinedTree::Kind::File:
                made = tree.MakeHardLink(*to, link.at);
                if (made == ConfinedTree::Status::Failed && made.error != ENOENT) made = tree.MakeCopy(*to, link.at);
                break;
            default:
                break;
        }
        if (made != ConfinedTree::Status::Ok) return number;
        ++self_.linksStoodIn_;
        return 0;
    }

    // --- small steps ---------------------------------------------------------

    [[noreturn]] void Fail(const std::string& path, int number) {
        self_.ReportError(path, "0", number);
        throw RunFailed{};
    }

    // A failure of the destination itself ends the run, said once: a full
    // disk with the file it could not take, a folder that cannot be written
    // by the folder's name. The entry in work ends as failed.
    void DestinationFailed(const ConfinedTree& tree, int error) {
        if (const int number = DestinationError(error); number != 0) EntryEndsTheRun(tree, number);
    }

    [[noreturn]] void EntryEndsTheRun(const ConfinedTree& tree, int number) {
        EntryDone();
        self_.ReportError(
            number == errDiskFull ? self_.CurrentFile : WithoutFinalSeparators(tree.Root(), NativePathStyle), "0",
            number);
        if (self_.OnEnd) self_.OnEnd(&self_, self_.CurrentFile, false);
        entryFailed_ = true;
        throw RunFailed{};
    }

    // RAR 4 keeps no check of the header password, so there a wrong one makes
    // the first header read as damaged.
    bool HeaderPasswordRefused(int tries) const {
        return r_ == ERAR_BAD_PASSWORD || (tries > 0 && r_ == ERAR_BAD_DATA);
    }

    void OpenOnce() {
        if (const std::string bad = UnsafeVolume(arcPath_); !bad.empty()) Fail(bad, errOpen);
        if (const int r =
                handle_.Open(arcPath_, RAR_OM_EXTRACT, comment_.data(), static_cast<unsigned int>(comment_.size()));
            r != ERAR_SUCCESS)
            Fail(arcPath_, UnRARErrorNumber(r));
        UnRARFunctions().RARSetProcessDataProc(handle_.get(), ProcessDataProc);
        unrar_names::SetVolumeHandler(handle_.get(), VolumeRequest);
        records_.Attach();
        if (!self_.Password.empty()) unrar_names::SetPassword(handle_.get(), self_.Password);
        RunState.VolumesOpened.clear();
        storedNames_.Start(arcPath_, self_.ArcOffset > 0 ? self_.ArcOffset - 1 : 0);
    }

    const std::string& StoredName() const { return storedName_ ? *storedName_ : entry_.name; }

    int ReadHeader() {
        const int r = ReadEntry(handle_.get(), records_, entry_);
        RethrowPending();
        return r;
    }

    void Skip() {
        UnRARFunctions().RARProcessFile(handle_.get(), RAR_SKIP, nullptr, nullptr);
        RethrowPending();
    }

    // Every entry the survey counted ends here, extracted or not, before its
    // OnEnd, so that the overall figures reach the totals exactly.
    void EntryDone() {
        self_.bytesOfEntriesDone_ += entry_.size;
        ++self_.filesDone_;
        RunState.InEntry = false;
    }

    // stored: the entry's name in the archive. A name this system cannot
    // hold is told whole, since its file-name part alone may be a sound
    // name ("in.txt" of "dir.\in.txt").
    void Ended(const EntryResult& result, const std::string& stored) {
        if (result.Number() == errNameNotHeld)
            self_.ReportNameError(stored, result.Number());
        else if (result.Number() != 0)
            self_.ReportError(self_.CurrentFile, "0", result.Number());
        self_.entryStopped_ = result.IsStopped();
        if (self_.OnEnd) self_.OnEnd(&self_, self_.CurrentFile, result.Ok());
        self_.entryStopped_ = false;
    }

    TUnRAR& self_;
    const std::string arcPath_;
    ArchiveHandle handle_;
    std::array<char, kCommentBufferSize> comment_{};
    HeaderRecords records_;
    Header entry_;
    int r_ = ERAR_SUCCESS;  // the library's answer to the last header read
    bool wildcards_ = false;
    bool activated_ = false;
    bool entryFailed_ = false;
    bool runFailed_ = false;
    std::exception_ptr failure_;
    std::unique_ptr<unrar_target::Destinations> destinations_ = std::make_unique<unrar_target::Destinations>();
    std::vector<PendingLink> links_;
    std::map<std::string, std::deque<stored_names::Entry>> oldLinks_;
    std::size_t oldLinksRead_ = 0;  // volumes whose old links are in oldLinks_
    std::vector<PendingFolder> folders_;
    unrar_stored::NameCheck storedNames_;
    std::optional<std::string> storedName_;  // the entry's name as stored, when the library changed it
    bool uncheckedTold_ = false;
};

std::string TUnRAR::RootPath() const { return Absolute(AddBackslash(ExtractDir(), Style)); }

std::optional<std::string> TUnRAR::TargetOf(const std::string& Name, bool UnixHost) {
    backslashInName_ = UnixHost;
    MakeTargetPath(Name);
    backslashInName_ = false;
    if (!TargetPathSafe()) return std::nullopt;
    return Absolute(CurrentFile);
}

void TUnRAR::Run(const std::string& ArcPath) {
    ActiveUnRAR = this;
    RecordCounter = 0;
    bytesOfEntriesDone_ = 0;
    filesDone_ = 0;
    // A run whose owner never decided leaves what it kept aside for a later
    // run to put back.
    lastRun_.reset();
    entryStopped_ = false;
    linksStoodIn_ = 0;
    streamsLeftOut_ = 0;
    RunSteps(*this, ArcPath).Run();
}
