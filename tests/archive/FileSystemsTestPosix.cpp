// Destinations on file systems that keep no Unix modes or owners, as people
// install onto USB drives and game disks: FAT32, exFAT and NTFS images made
// now and mounted through FUSE. An installation there gives the tree that
// `unrar x` of the same archive gives on the same kind of file system; what
// the file system refuses is told for that entry alone, and the run goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/UnRAR.h"
#include "archive/UnRARTestSupport.h"
#include "support/RarFixtures.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using rarfixtures::Quote;
using rarfixtures::Tree;
using unrartest::Recorder;

namespace {

// The tools to format, mount and unmount live in the system's folders too,
// which a PATH of a user's may lack.
int System(const std::string& command) { return testsupport::Run("PATH=\"$PATH:/usr/sbin:/sbin\"; " + command); }

bool Have(const std::string& program) { return System("command -v " + program + " >/dev/null 2>&1") == 0; }

// A file system as an image is formatted and mounted with it.
struct FileSystemKind {
    const char* name;
    const char* mkfs;  // formats the image given last
    const char* fuse;  // mounts the device or image, then the folder
    bool blockDevice;  // the FUSE program takes only a block device (exfat-fuse as root)
};

void PrintTo(const FileSystemKind& kind, std::ostream* out) { *out << kind.name; }

// An image file formatted and mounted through FUSE, unmounted (and its loop
// device let go) however the test ends.
class MountedImage {
public:
    MountedImage(const FileSystemKind& kind, const std::string& folder, const std::string& size = "96M")
        : image_(folder + "/image"), mount_(folder + "/mnt") {
        for (const std::string& program : {std::string(kind.mkfs), std::string(kind.fuse), std::string("fusermount")})
            if (!Have(program.substr(0, program.find(' ')))) {
                why_ = program.substr(0, program.find(' ')) + " is not installed (scripts/install-deps.sh)";
                return;
            }
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "FUSE is not available here (/dev/fuse)";
            return;
        }
        fs::create_directories(mount_);
        if (System("truncate -s " + size + " " + Quote(image_)) != 0 ||
            System(std::string(kind.mkfs) + " " + Quote(image_) + " >/dev/null 2>&1") != 0) {
            why_ = std::string(kind.mkfs) + " could not format an image";
            return;
        }
        std::string device = image_;
        if (kind.blockDevice) {
            const std::string named = folder + "/loop";
            if (System("losetup -f --show " + Quote(image_) + " >" + Quote(named) + " 2>/dev/null") != 0) {
                why_ = std::string(kind.fuse) + " mounts only a block device, and no loop device can be had here";
                return;
            }
            loop_ = testsupport::ReadFile(named);
            loop_.erase(loop_.find_last_not_of("\n") + 1);
            device = loop_;
        }
        if (System(std::string(kind.fuse) + " " + Quote(device) + " " + Quote(mount_) + " >/dev/null 2>&1") != 0) {
            why_ = std::string(kind.fuse) + " could not mount the image";
            return;
        }
        mounted_ = true;
    }
    ~MountedImage() {
        if (mounted_ && System("fusermount -u " + Quote(mount_) + " >/dev/null 2>&1") != 0)
            System("fusermount -uz " + Quote(mount_) + " >/dev/null 2>&1");
        if (!loop_.empty()) System("losetup -d " + Quote(loop_) + " >/dev/null 2>&1");
    }
    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;

    // Why it is not mounted; empty when it is.
    const std::string& Why() const { return why_; }
    std::string Folder(const std::string& name) const {
        const std::string path = mount_ + "/" + name;
        fs::create_directories(path);
        return path;
    }

private:
    std::string image_, mount_, loop_, why_;
    bool mounted_ = false;
};

const FileSystemKind kKinds[] = {
    {"FAT32", "mkfs.vfat -F 32", "fusefat -o rw+", false},
    {"exFAT", "mkfs.exfat", "mount.exfat-fuse", true},
    {"NTFS", "mkntfs -F -Q", "ntfs-3g", false},
};

// A release as a packager packs it: nested and empty folders, names in
// several scripts, modes, an old time, and names FAT and exFAT refuse.
std::string PackRelease(const std::string& work) {
    const std::string source = work + "/source";
    rarfixtures::WriteTree(source, {
                                       {"readme.txt", "Read me first.\n"},
                                       {"bin/run.sh", "#!/bin/sh\necho run\n"},
                                       {"save/secret.dat", "secret"},
                                       {"data/levels/one/map.bin", rarfixtures::Incompressible(70000, 1)},
                                       {"data/levels/two/map.bin", rarfixtures::Compressible(90000, 2)},
                                       {"Über/straße.txt", "de"},
                                       {"Ελληνικά.txt", "el"},
                                       {"кириллица/файл.txt", "ru"},
                                       {"名前/説明.txt", "ja"},
                                       {"العربية.txt", "ar"},
                                       {"a:b.txt", "colon"},
                                       {"what?.txt", "question"},
                                       {"old/1999.txt", "old"},
                                   });
    fs::create_directories(source + "/data/empty");
    fs::create_directories(source + "/empty top");
    fs::permissions(source + "/bin/run.sh", fs::perms(0755));
    fs::permissions(source + "/save/secret.dat", fs::perms(0600));
    // Folder times too, which only a run that sets them keeps.
    testsupport::Run("cd " + Quote(source) + " && find . -mindepth 1 -exec touch -d '2020-02-02 10:20:30' {} +");
    testsupport::Run("touch -d '1999-12-31 23:59:58' " + Quote(source + "/old/1999.txt"));
    const std::string archive = work + "/release.rar";
    if (testsupport::Run("cd " + Quote(source) + " && LC_ALL=C.UTF-8 rar a -idq -y -r -ma5 " + Quote(archive) +
                         " * >/dev/null 2>&1") != 0)
        throw std::runtime_error("rar failed");
    return archive;
}

// Everything below root but its times: kind and mode, link count, size and
// a hash of the bytes (the bytes themselves would drown a failure's text).
std::map<std::string, std::string> Shapes(const std::string& root) {
    std::map<std::string, std::string> shapes;
    for (const auto& [path, bytes] : rarfixtures::Snapshot(root, "")) {
        struct stat st {};
        lstat((root + "/" + path).c_str(), &st);
        const std::string content = S_ISREG(st.st_mode) ? testsupport::ReadFile(root + "/" + path) : std::string();
        shapes[path] = std::to_string(st.st_mode) + " nlink " + std::to_string(st.st_nlink) + " size " +
                       std::to_string(content.size()) + " hash " + std::to_string(std::hash<std::string>{}(content));
    }
    return shapes;
}

long ModificationTime(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return static_cast<long>(st.st_mtim.tv_sec);
}

std::vector<std::string> ErrorsOf(const Recorder& rec) {
    std::vector<std::string> errors = rec.Only("Error");
    std::sort(errors.begin(), errors.end());
    return errors;
}

// The installer's run of archive into dest, its events recorded; started
// at once unless told otherwise.
struct Installation {
    TUnRAR unrar{nullptr};
    Recorder rec;

    Installation(const std::string& archive, const std::string& dest, bool start = true) {
        rec.prefix = dest + "/";
        rec.Attach(unrar);
        unrar.SetArchiveFile(archive);
        unrar.SetExtractDir(dest);
        if (start) unrar.Extract();
    }
};

class FileSystems : public testing::TestWithParam<FileSystemKind> {};

TEST_P(FileSystems, InstallAsUnrarXInstallsOnTheSameFileSystem) {
    testsupport::TempDir tmp;
    const MountedImage image(GetParam(), tmp.str());
    if (!image.Why().empty()) GTEST_SKIP() << image.Why();
    const std::string archive = PackRelease(tmp.file("work"));
    const std::string reference = image.Folder("unrar-x");
    const std::string dest = image.Folder("installed");

    Installation run(archive, dest);
    TUnRAR& unrar = run.unrar;
    const Recorder& rec = run.rec;
    // As the window and the command line settle a run with errors.
    unrar.KeepLastRun();
    rarfixtures::UnrarX(archive, reference);

    // What is installed is what unrar x made, bytes, modes and link counts
    // as this file system keeps them.
    const auto installed = Shapes(dest);
    auto made = Shapes(reference);
    const std::string source = tmp.file("work/source");
    std::set<std::string> refused;
    for (std::string path : rarfixtures::ListAll(source)) {
        if (path.ends_with('/')) path.pop_back();
        if (installed.contains(path)) continue;
        refused.insert(path);
        // unrar x makes a name this file system refuses under another one,
        // its refused characters as '_'; the installer makes no entry under
        // a name the archive does not hold.
        std::string changed = path;
        std::replace_if(
            changed.begin(), changed.end(), [](char c) { return c == ':' || c == '?'; }, '_');
        if (changed != path) made.erase(changed);
    }
    EXPECT_EQ(installed, made) << testing::PrintToString(rec.events);
    // Every file and folder keeps its stored time, as far as the file system
    // keeps times (FAT: two seconds); unrar x gives a folder the time its
    // last file came in.
    for (const auto& [path, shape] : installed)
        EXPECT_LE(std::abs(ModificationTime(dest + "/" + path) - ModificationTime(source + "/" + path)), 2) << path;
    // Each of those is told as a name this file system cannot hold, by its
    // stored name, and the run goes on; nothing else is an error.
    std::vector<std::string> expected;
    for (const std::string& path : refused)
        expected.push_back("Error|" + path + "|0|" + std::to_string(errNameNotHeld));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ErrorsOf(rec), expected) << testing::PrintToString(rec.events);
    if (std::string(GetParam().name) != "NTFS") {
        EXPECT_THAT(refused, testing::Contains("a:b.txt")) << "this file system took a ':'";
    }
    EXPECT_TRUE(fs::exists(dest + "/readme.txt")) << "the run did not go on";
}

// A file that grows past what the file system holds is that entry's error,
// told as too large, and the run goes on; here the limit is the process's
// own (RLIMIT_FSIZE gives the same EFBIG as FAT's 4 GiB).
TEST_P(FileSystems, AFileTooLargeForTheFileSystemIsThatEntrysError) {
    testsupport::TempDir tmp;
    const MountedImage image(GetParam(), tmp.str());
    if (!image.Why().empty()) GTEST_SKIP() << image.Why();
    const std::string archive = rarfixtures::MakeArchive(
        tmp.str(), "big.rar",
        {{"a.txt", "small"}, {"b.bin", rarfixtures::Incompressible(3 << 20, 7)}, {"c.txt", "after"}});
    const std::string dest = image.Folder("installed");
    Installation run(archive, dest, false);
    TUnRAR& unrar = run.unrar;
    const Recorder& rec = run.rec;
    {
        struct rlimit before {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        struct rlimit limit = before;
        limit.rlim_cur = 1 << 20;
        const sighandler_t signalBefore = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        unrar.Extract();
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, signalBefore);
    }
    EXPECT_EQ(ErrorsOf(rec), (std::vector<std::string>{"Error|b.bin|0|" + std::to_string(errFileTooLarge)}))
        << testing::PrintToString(rec.events);
    EXPECT_EQ(rarfixtures::ReadTree(dest), (Tree{{"a.txt", "small"}, {"c.txt", "after"}}))
        << testing::PrintToString(rec.events);
}

// FAT's own limit as its FUSE driver has it: a file past 2 GiB is refused
// there (EPERM), which is that entry's error as too large. Two minutes of
// writing through FUSE, so only on request.
TEST(FileSystemLimits, AFilePastFatsLimitIsToldAsTooLarge) {
    if (!std::getenv("INSTALLER_TEST_FAT_LIMIT"))
        GTEST_SKIP() << "writes 2 GiB through FUSE twice; INSTALLER_TEST_FAT_LIMIT=1 runs it";
    testsupport::TempDir tmp;
    const MountedImage image(kKinds[0], tmp.str(), "3G");
    if (!image.Why().empty()) GTEST_SKIP() << image.Why();
    const std::string archive = rarfixtures::CachedArchive("past-2-gib.rar", [](const std::string& path) {
        testsupport::TempDir source;
        testsupport::WriteFile(source.file("after.txt"), "after");
        testsupport::Run("truncate -s " + std::to_string((std::uint64_t{2} << 30) + (1 << 20)) + " " +
                         Quote(source.file("big.bin")));
        rarfixtures::RarAdd(source.str(), path, "-m1 -ma5", {"big.bin", "after.txt"});
    });
    const std::string dest = image.Folder("installed");
    Installation run(archive, dest);
    const Recorder& rec = run.rec;
    EXPECT_EQ(ErrorsOf(rec), (std::vector<std::string>{"Error|big.bin|0|" + std::to_string(errFileTooLarge)}))
        << testing::PrintToString(rec.events);
    EXPECT_EQ(rarfixtures::ReadTree(dest), (Tree{{"after.txt", "after"}})) << "the run did not go on";
}

// The same refusal (EPERM) from a folder that takes no file at all is the
// destination's: said once, and the run ends.
TEST(FileSystemRefusals, AFolderThatRefusesEveryWriteEndsTheRun) {
    testsupport::TempDir tmp;
    const std::string dest = tmp.file("dest");
    fs::create_directories(dest + "/locked");
    if (testsupport::Run("chattr +i " + Quote(dest + "/locked") + " 2>/dev/null") != 0)
        GTEST_SKIP() << "no immutable folders here (chattr needs root and a file system that has them)";
    struct Unlock {
        std::string path;
        ~Unlock() { testsupport::Run("chattr -i " + Quote(path)); }
    } unlock{dest + "/locked"};
    const std::string archive =
        rarfixtures::MakeArchive(tmp.str(), "r.rar", {{"a.txt", "a"}, {"locked/in.txt", "in"}, {"z.txt", "z"}});
    Installation run(archive, dest);
    const Recorder& rec = run.rec;
    EXPECT_EQ(ErrorsOf(rec), (std::vector<std::string>{"Error|dest|0|" + std::to_string(errDestinationUnwritable)}))
        << testing::PrintToString(rec.events);
    EXPECT_THAT(rec.Only("End"), testing::ElementsAre("End|a.txt|ok", "End|locked/in.txt|failed"));
}

// An undo on such a drive removes what the run made, though the identities
// there hold the change time, which the run's own writes changed.
TEST_P(FileSystems, AnUndoLeavesTheDriveAsItWas) {
    testsupport::TempDir tmp;
    const MountedImage image(GetParam(), tmp.str());
    if (!image.Why().empty()) GTEST_SKIP() << image.Why();
    const std::string archive = PackRelease(tmp.file("work"));
    const std::string dest = image.Folder("installed");
    testsupport::WriteFile(dest + "/mine.txt", "the user's");
    Installation run(archive, dest);
    TUnRAR& unrar = run.unrar;
    // Where every name is held the run kept what it did: nothing to undo.
    if (!unrar.CanUndo()) GTEST_SKIP() << GetParam().name << " holds every name of the release: the run kept them";
    const TUndoResult undone = unrar.UndoLastRun();
    EXPECT_EQ(undone.failed, 0u);
    EXPECT_GT(undone.removed, 0u);
    EXPECT_EQ(rarfixtures::ListAll(dest), (std::vector<std::string>{"mine.txt"}));
}

// A release packed with its links (rar -ol): a library's chain as rar lists
// it and a folder link. Where the file system keeps no symbolic links (FAT,
// exFAT), each stands as a copy of what it leads to, told as such; every
// path reads as it does through the links of the source.
TEST_P(FileSystems, LinksStandInWhereTheFileSystemKeepsNone) {
    testsupport::TempDir tmp;
    const MountedImage image(GetParam(), tmp.str());
    if (!image.Why().empty()) GTEST_SKIP() << image.Why();
    const std::string source = tmp.file("work/source");
    rarfixtures::WriteTree(source, {{"lib/libfoo.so.1.2", "ELF"},
                                    {"lib/libfoo.so", "->libfoo.so.1"},
                                    {"lib/libfoo.so.1", "->libfoo.so.1.2"},
                                    {"v1/run.sh", "#!/bin/sh\n"},
                                    {"current", "->v1"}});
    const std::string archive = tmp.file("work/links.rar");
    rarfixtures::RarAdd(source, archive, "-r -ol -ma5", {"lib", "v1", "current"});
    const std::string dest = image.Folder("installed");
    Installation run(archive, dest);
    TUnRAR& unrar = run.unrar;
    const Recorder& rec = run.rec;
    EXPECT_THAT(rec.Only("Error"), testing::IsEmpty()) << testing::PrintToString(rec.events);
    for (const char* path : {"lib/libfoo.so", "lib/libfoo.so.1", "lib/libfoo.so.1.2", "current/run.sh"})
        EXPECT_EQ(testsupport::ReadFile(dest + "/" + path), testsupport::ReadFile(source + "/" + path)) << path;
    std::error_code ec;
    const bool keepsLinks = fs::is_symlink(dest + "/current", ec);
    EXPECT_EQ(unrar.LinksStoodIn(), keepsLinks ? 0u : 3u);
    EXPECT_EQ(keepsLinks, std::string(GetParam().name) == "NTFS") << "which of these keeps symbolic links";
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileSystems, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<FileSystemKind>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
