#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "NamesComponent.h"
#include "archive/PathNames.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// The folders a path passes through, read on its text alone: "." dropped,
// ".." taking one back (or kept when there is nothing to take back).
std::vector<std::string> Components(const std::string& path, PathStyle style) {
    std::vector<std::string> parts;
    std::string part;
    const auto flush = [&] {
        if (part == "..") {
            if (parts.empty() || parts.back() == "..")
                parts.push_back(part);
            else
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    };
    for (char c : path) {
        if (c == Separator(style))
            flush();
        else
            part += c;
    }
    flush();
    return parts;
}

// True when target lies below dir, compared folder by folder (a text prefix
// would take /dest-evil for a place below /dest).
bool Below(const std::string& target, const std::string& dir, PathStyle style) {
    const auto t = Components(target, style);
    const auto d = Components(dir, style);
    return t.size() > d.size() && std::equal(d.begin(), d.end(), t.begin());
}

struct TargetCase {
    const char* name;
    const char* withFolders;  // UseStoredDirs True
    const char* flat;         // UseStoredDirs False
};

void ExpectTargets(PathStyle style, const char* extractDir, const std::vector<TargetCase>& cases) {
    for (bool storedDirs : {true, false}) {
        NamesComponent c(style);
        c.UseStoredDirs = storedDirs;
        c.SetExtractDir(extractDir);
        for (const auto& row : cases) {
            c.MakeTargetPath(row.name);
            EXPECT_EQ(c.CurrentFile, storedDirs ? row.withFolders : row.flat)
                << row.name << (storedDirs ? " with" : " without") << " stored folders";
            EXPECT_TRUE(c.TargetPathSafe()) << row.name;
        }
    }
}

// On POSIX a drive letter is part of an ordinary name, and '\' in a stored
// name separates folders just as '/' does on Windows.
TEST(MakeTargetPath, DestinationTablesInBothStyles) {
    struct Table {
        PathStyle style;
        const char* extractDir;
        std::vector<TargetCase> rows;
    };
    const Table tables[] = {
        {PathStyle::Windows,
         "C:\\Games",
         {
             {"data\\maps\\e1.map", "C:\\Games\\data\\maps\\e1.map", "C:\\Games\\e1.map"},
             {"data/maps/e1.map", "C:\\Games\\data\\maps\\e1.map", "C:\\Games\\e1.map"},
             {"readme.txt", "C:\\Games\\readme.txt", "C:\\Games\\readme.txt"},
             {"\\data\\x.dat", "C:\\Games\\data\\x.dat", "C:\\Games\\x.dat"},
             {"D:\\data\\x.dat", "C:\\Games\\data\\x.dat", "C:\\Games\\x.dat"},
             {"D:x.dat", "C:\\Games\\x.dat", "C:\\Games\\x.dat"},
         }},
        {PathStyle::Posix,
         "/games",
         {
             {"data/maps/e1.map", "/games/data/maps/e1.map", "/games/e1.map"},
             {"data\\maps\\e1.map", "/games/data/maps/e1.map", "/games/e1.map"},
             {"readme.txt", "/games/readme.txt", "/games/readme.txt"},
             {"/data/x.dat", "/games/data/x.dat", "/games/x.dat"},
             {"D:\\data\\x.dat", "/games/D:/data/x.dat", "/games/x.dat"},
             {"D:x.dat", "/games/D:x.dat", "/games/D:x.dat"},
         }},
    };
    for (const Table& t : tables) ExpectTargets(t.style, t.extractDir, t.rows);
}

// Harmless detours in a stored name are straightened out.
TEST(MakeTargetPath, DotsAndDoubledSeparatorsAreResolvedBelowTheDestination) {
    ExpectTargets(PathStyle::Windows, "C:\\Games",
                  {
                      {"a\\.\\b.txt", "C:\\Games\\a\\b.txt", "C:\\Games\\b.txt"},
                      {"a\\\\b.txt", "C:\\Games\\a\\b.txt", "C:\\Games\\b.txt"},
                      {"a\\..\\b.txt", "C:\\Games\\b.txt", "C:\\Games\\b.txt"},
                      {".\\a/b\\..\\..\\c.txt", "C:\\Games\\c.txt", "C:\\Games\\c.txt"},
                      {"C:\\\\x.txt", "C:\\Games\\x.txt", "C:\\Games\\x.txt"},
                      {"data\\", "C:\\Games\\data\\", "C:\\Games\\"},
                  });
    ExpectTargets(PathStyle::Posix, "/games",
                  {
                      {"a/./b.txt", "/games/a/b.txt", "/games/b.txt"},
                      {"a//b.txt", "/games/a/b.txt", "/games/b.txt"},
                      {"a/../b.txt", "/games/b.txt", "/games/b.txt"},
                      {"./a\\b/../../c.txt", "/games/c.txt", "/games/c.txt"},
                      {"data/", "/games/data/", "/games/"},
                      // Names that only Windows reserves.
                      {"CON", "/games/CON", "/games/CON"},
                      {"a\\nul.txt", "/games/a/nul.txt", "/games/nul.txt"},
                      {"file.txt:stream", "/games/file.txt:stream", "/games/file.txt:stream"},
                      {"C:..\\x", "/games/C:../x", "/games/x"},
                      {"...", "/games/...", "/games/..."},
                  });
}

// Names that would put a file outside the destination, or somewhere other
// than the file they name. All are refused whatever UseStoredDirs says: the
// stored name stays in CurrentFile and TargetPathSafe() turns false. Those
// refused for a device name alone say so, since the extractor tells them
// as names the system cannot hold, not as names that leave.
void ExpectRefused(PathStyle style, const char* extractDir, const std::vector<std::string>& names,
                   const std::vector<std::string>& deviceNames = {}) {
    for (bool storedDirs : {true, false}) {
        NamesComponent c(style);
        c.UseStoredDirs = storedDirs;
        c.SetExtractDir(extractDir);
        for (const bool device : {false, true})
            for (const auto& name : device ? deviceNames : names) {
                c.MakeTargetPath("readme.txt");
                ASSERT_TRUE(c.TargetPathSafe());
                ASSERT_FALSE(c.TargetDeviceName());
                c.MakeTargetPath(name);
                EXPECT_FALSE(c.TargetPathSafe()) << name << " gave " << c.CurrentFile;
                EXPECT_EQ(c.TargetDeviceName(), device) << name;
                EXPECT_EQ(c.CurrentFile, name);
            }
    }
}

TEST(MakeTargetPath, HostileNamesAreRefusedInBothStyles) {
    ExpectRefused(PathStyle::Windows, "C:\\Games",
                  {
                      "..\\..\\x",              // climbs out
                      "a/../../x",              // climbs out after a detour
                      "\\..\\x",                // rooted, then climbs
                      "..",                     // the parent itself
                      "a\\..\\..",              //
                      "..\\",                   //
                      "C:..\\x",                // drive-relative climb
                      "C:\\..\\x",              //
                      "\\\\server\\share\\x",   // UNC
                      "//server/share/x",       //
                      "\\\\?\\C:\\x",           // device namespace
                      "\\\\.\\PhysicalDrive0",  //
                      "con\\..\\..\\x",         // a device name on the way out
                      "a\\...\\x",              // dots only: Windows drops them
                      "a\\. .\\x",              //
                      "...",                    //
                      "file.txt:stream",        // alternate data stream
                      "a\\b:c",                 // ':' past the drive
                      "1:\\x",                  // no drive letter
                      ".",                      // not a file name
                      "a\\.",                   //
                      "C:",                     // nothing but the destination itself
                      "\\",                     //
                      "a\\..\\",                //
                  },
                  {
                      "CON",             // device names, with or without extension
                      "nul.txt",         //
                      "a\\com1.log",     //
                      "LPT1",            //
                      "COM0",            //
                      "aux .txt",        // Windows drops the blank
                      "CONOUT$",         //
                      "aux\\..\\b.txt",  // gone again, yet named
                  });
    ExpectRefused(PathStyle::Posix, "/games",
                  {
                      "../../x",
                      "..\\..\\tmp\\x",  // backslashes separate too
                      "a/../../x",
                      "/../x",
                      "./../x",
                      "..",
                      "a/../..",
                      "../",
                      "//server/share/x",
                      "\\\\server\\share\\x",
                      ".",
                      "a/.",
                      "/",
                      "a/../",
                  });
}

// A sibling whose name starts with the destination's is still outside.
TEST(MakeTargetPath, SiblingWithTheSamePrefixIsOutside) {
    for (PathStyle style : {PathStyle::Windows, PathStyle::Posix}) {
        NamesComponent c(style);
        c.SetExtractDir(style == PathStyle::Windows ? "C:\\x\\dest" : "/x/dest");
        c.MakeTargetPath("../dest-evil/x");
        EXPECT_FALSE(c.TargetPathSafe());
        c.MakeTargetPath("../dest/x");
        EXPECT_FALSE(c.TargetPathSafe()) << "any climb above the destination is refused";
    }
}

// Random names over the characters that matter: every accepted name lands
// below the destination, every refused one is left as stored.
TEST(MakeTargetPath, RandomNamesNeverLeaveTheDestination) {
    std::mt19937 rng(4711);
    const std::string alphabet = "a.../\\: C";
    for (PathStyle style : {PathStyle::Windows, PathStyle::Posix}) {
        const std::string dest = style == PathStyle::Windows ? "C:\\dest" : "/srv/dest";
        for (bool storedDirs : {true, false}) {
            NamesComponent c(style);
            c.UseStoredDirs = storedDirs;
            c.SetExtractDir(dest);
            int accepted = 0;
            for (int i = 0; i < 20000; ++i) {
                std::string name(1 + rng() % 10, ' ');
                for (char& ch : name) ch = alphabet[rng() % alphabet.size()];
                c.MakeTargetPath(name);
                if (c.TargetPathSafe()) {
                    ++accepted;
                    // A name ending in a separator stands for a folder and
                    // may give the destination itself.
                    const bool folderLike = FileNamePart(SlashToBackslash(name, style), style).empty();
                    ASSERT_TRUE(c.CurrentFile.starts_with(AddBackslash(dest, style))) << name;
                    if (!folderLike) {
                        ASSERT_TRUE(Below(c.CurrentFile, dest, style)) << name << " -> " << c.CurrentFile;
                    }
                } else {
                    ASSERT_EQ(c.CurrentFile, name);
                }
            }
            EXPECT_GT(accepted, 1000) << "the names must not all be refused";
        }
    }
}

// Files written at the targets of hostile and ordinary names on a real file
// system all end up inside the destination; its look-alike sibling stays
// empty.
TEST(MakeTargetPath, FilesWrittenAtTheTargetsStayInside) {
    if (NativePathStyle != PathStyle::Posix)
        GTEST_SKIP() << "POSIX-style paths resolved on the real file system apply where that style is native; "
                        "the Windows-style rows run everywhere";
    TempDir tmp;
    fs::create_directories(tmp.path() / "work" / "dest");
    fs::create_directories(tmp.path() / "work" / "dest-evil");
    ASSERT_TRUE(FileSystem::SetCurrentDir(tmp.file("work/dest")));

    NamesComponent c(PathStyle::Posix);
    c.SetExtractDir(tmp.file("work/dest"));
    const std::vector<std::string> names = {
        "ok.txt", "sub/ok.txt", "../dest-evil/x", "..\\dest-evil\\y", "../../z",     "/../a",          "a/../../b",
        "./../c", "//host/d",   "sub/../e.txt",   "sub\\.\\f.txt",    "/etc-like/g", "sub/../../../h", "..",
        "x/..",   "...",        "C:..\\i",        "a/./../../j",
    };
    for (const auto& name : names) {
        c.MakeTargetPath(name);
        if (c.TargetPathSafe()) testsupport::WriteFile(c.CurrentFile, name);
    }
    for (const char* kept : {"ok.txt", "sub/ok.txt", "e.txt", "sub/f.txt", "etc-like/g", "...", "C:../i"})
        EXPECT_TRUE(fs::is_regular_file(tmp.path() / "work" / "dest" / kept)) << kept;
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) {
        if (!entry.is_regular_file()) continue;
        const auto relative = fs::relative(entry.path(), tmp.path() / "work" / "dest");
        EXPECT_NE(*relative.begin(), "..") << entry.path() << " was written outside the destination";
    }
    EXPECT_TRUE(fs::is_empty(tmp.path() / "work" / "dest-evil"));
}

TEST(MakeTargetPath, EmptyNameGivesAnEmptyTargetAndLeavesExtractDirAlone) {
    for (PathStyle style : {PathStyle::Windows, PathStyle::Posix}) {
        NamesComponent c(style);
        c.StoreArchivePath(style == PathStyle::Windows ? "D:\\Rel\\game.rar" : "/rel/game.rar");
        c.CurrentFile = "previous";
        c.MakeTargetPath("");
        EXPECT_EQ(c.CurrentFile, "");
        EXPECT_TRUE(c.TargetPathSafe());
        EXPECT_EQ(c.ExtractDir(), "");
    }
}

// Where the destination comes from when none was written, and how relative
// ones are rooted, for stored name a\b.txt. In Windows style a relative
// folder is rooted at the drive; on POSIX it is taken from the current
// directory instead of the file-system root.
TEST(MakeTargetPath, DestinationSourcesInBothStyles) {
    TempDir tmp;
    ASSERT_TRUE(FileSystem::SetCurrentDir(tmp.str()));
    const std::string windowsCwd =
        AddBackslash(SlashToBackslash(FileSystem::CurrentDir(), PathStyle::Windows), PathStyle::Windows);
    const std::string cwd = AddBackslash(FileSystem::CurrentDir(), PathStyle::Posix);
    struct Row {
        PathStyle style;
        const char* extractDir;  // nullptr: never written
        const char* archive;
        std::string dirAfter, target;
    };
    const Row rows[] = {
        {PathStyle::Windows, "out", "", "out\\", "\\out\\a\\b.txt"},
        {PathStyle::Windows, nullptr, "D:\\Rel\\game.rar", "D:\\Rel\\", "D:\\Rel\\a\\b.txt"},
        // The current directory, with Windows separators.
        {PathStyle::Windows, nullptr, "game.rar", windowsCwd, windowsCwd + "a\\b.txt"},
        {PathStyle::Windows, "\\\\srv\\share\\dest", "", "\\\\srv\\share\\dest\\", "\\\\srv\\share\\dest\\a\\b.txt"},
        {PathStyle::Posix, "out", "", cwd + "out/", cwd + "out/a/b.txt"},
        {PathStyle::Posix, "./out/../dest", "", cwd + "dest/", cwd + "dest/a/b.txt"},
        {PathStyle::Posix, nullptr, "/rel/game.rar", "/rel/", "/rel/a/b.txt"},
        {PathStyle::Posix, nullptr, "rel/game.rar", cwd + "rel/", cwd + "rel/a/b.txt"},
        {PathStyle::Posix, nullptr, "game.rar", cwd, cwd + "a/b.txt"},
        {PathStyle::Posix, "//srv/share/dest", "", "//srv/share/dest/", "//srv/share/dest/a/b.txt"},
    };
    for (const auto& row : rows) {
        // POSIX rows stand on the real current directory: where that style is native.
        if (row.style == PathStyle::Posix && NativePathStyle != PathStyle::Posix) continue;
        NamesComponent c(row.style);
        c.StoreArchivePath(row.archive);
        if (row.extractDir) c.SetExtractDir(row.extractDir);
        c.MakeTargetPath("a\\b.txt");
        EXPECT_EQ(c.ExtractDir(), row.dirAfter) << row.archive;
        EXPECT_EQ(c.CurrentFile, row.target) << row.archive;
    }
}

// The destination a relative ExtractDir stands for is fixed when it is
// written: a later change of directory (the volume routine makes one) does
// not move it.
TEST(MakeTargetPath, RelativeDestinationIsFixedWhenWritten) {
    if (NativePathStyle != PathStyle::Posix)
        GTEST_SKIP() << "POSIX-style paths resolved on the real file system apply where that style is native; "
                        "the Windows-style rows run everywhere";
    TempDir tmp;
    fs::create_directories(tmp.path() / "elsewhere");
    ASSERT_TRUE(FileSystem::SetCurrentDir(tmp.str()));
    const std::string cwd = AddBackslash(FileSystem::CurrentDir(), PathStyle::Posix);
    NamesComponent c(PathStyle::Posix);
    c.SetExtractDir("out");
    ASSERT_TRUE(FileSystem::SetCurrentDir(tmp.file("elsewhere")));
    c.MakeTargetPath("x.txt");
    EXPECT_EQ(c.CurrentFile, cwd + "out/x.txt");
}

}  // namespace
