/*
 * Checks the path helpers against literal results, in both path styles where a helper takes one.
 * Splitting runs as a parameterised test, so each row passes or fails on its own. Only the last
 * test needs files: it builds a temporary folder and finally makes it the current directory of the
 * whole process.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/PathNames.h"
#include "support/TestSupport.h"

namespace {

// The folder drops its final separator unless that separator is the root: "C:\\Games\\setup.rar"
// gives "C:\\Games", but "C:\\setup.rar" gives "C:\\". Joining folder and name therefore needs
// AddBackslash in between.
struct PathTermCase {
    PathStyle style;
    const char* path;
    const char* folder;
    const char* name;
};

class PathTerms : public ::testing::TestWithParam<PathTermCase> {};

TEST_P(PathTerms, SplitIntoFolderAndFileName) {
    const auto& c = GetParam();
    EXPECT_EQ(FolderPart(c.path, c.style), c.folder) << c.path;
    EXPECT_EQ(FileNamePart(c.path, c.style), c.name) << c.path;
}

constexpr auto W = PathStyle::Windows;
constexpr auto P = PathStyle::Posix;

// The style decides what ends the folder: "C:setup.rar" splits after the colon in Windows style
// but is one plain name in POSIX style. A path that ends in a separator has an empty name.
INSTANTIATE_TEST_SUITE_P(
    Table, PathTerms,
    ::testing::Values(PathTermCase{W, "C:\\Games\\setup.rar", "C:\\Games", "setup.rar"},
                      PathTermCase{W, "C:\\setup.rar", "C:\\", "setup.rar"},
                      PathTermCase{W, "C:setup.rar", "C:", "setup.rar"},
                      PathTermCase{W, "\\setup.rar", "\\", "setup.rar"}, PathTermCase{W, "setup.rar", "", "setup.rar"},
                      PathTermCase{W, "C:\\Games\\", "C:\\Games", ""},
                      PathTermCase{W, "\\\\server\\share\\x", "\\\\server\\share", "x"},
                      PathTermCase{W, "a/b\\c", "a/b", "c"}, PathTermCase{P, "/games/setup.rar", "/games", "setup.rar"},
                      PathTermCase{P, "/setup.rar", "/", "setup.rar"}, PathTermCase{P, "setup.rar", "", "setup.rar"},
                      PathTermCase{P, "/games/", "/games", ""}, PathTermCase{P, "C:setup.rar", "", "C:setup.rar"},
                      PathTermCase{P, "a\\b/c", "a\\b", "c"},
                      PathTermCase{P, "/über/naïve 日本.txt", "/über", "naïve 日本.txt"}));

// An empty path stays empty, since a lone separator would turn "here" into the root.
TEST(AddBackslash, AppendsTheStyleSeparatorOnce) {
    EXPECT_EQ(AddBackslash("C:\\Games", W), "C:\\Games\\");
    EXPECT_EQ(AddBackslash("C:\\Games\\", W), "C:\\Games\\");
    EXPECT_EQ(AddBackslash("", W), "");
    EXPECT_EQ(AddBackslash("/games", P), "/games/");
    EXPECT_EQ(AddBackslash("/games/", P), "/games/");
    EXPECT_EQ(AddBackslash("", P), "");
    EXPECT_EQ(AddBackslash("/games\\", P), "/games\\/") << "a backslash is an ordinary character in POSIX style";
}

// Here a backslash is converted even in POSIX style, whereas AddBackslash leaves it as an ordinary
// character.
TEST(SlashToBackslash, TurnsSeparatorsIntoTheStylesOwn) {
    EXPECT_EQ(SlashToBackslash("C:/Games/Demo", W), "C:\\Games\\Demo");
    EXPECT_EQ(SlashToBackslash("Games\\Demo", P), "Games/Demo");
    EXPECT_EQ(SlashToBackslash("", W), "");
}

TEST(HasWildcards, SpotsStarAndQuestionMark) {
    EXPECT_TRUE(HasWildcards("*.*"));
    EXPECT_FALSE(HasWildcards("readme.txt"));
    EXPECT_TRUE(HasWildcards("file?.txt"));
    EXPECT_FALSE(HasWildcards(""));
}

TEST(PathExists, TrueForFilesFoldersAndWildcardMatches) {
    testsupport::TempDir dir;
    // This is the one file that "*.rar" can match below, while "*.zip" finds nothing.
    testsupport::WriteFile(dir.file("setup.rar"), "x");
    std::filesystem::create_directory(dir.path() / "sub");
    EXPECT_TRUE(PathExists(dir.file("setup.rar")));
    EXPECT_TRUE(PathExists(dir.file("sub")));
    EXPECT_TRUE(PathExists(dir.file("*.rar")));
    EXPECT_FALSE(PathExists(dir.file("*.zip")));
    EXPECT_FALSE(PathExists(dir.file("missing")));
    // The bare name in the next check resolves only after this change, so a failure here ends the
    // test.
    ASSERT_TRUE(FileSystem::SetCurrentDir(dir.str()));
    EXPECT_TRUE(PathExists("setup.rar")) << "relative to the current directory";
}

}  // namespace
