/*
 * Checks which names SharedLibrary loads, from where, and what it answers after a release or a
 * failed load. The last test changes the current folder and writes beside the running program, so
 * it needs write access there and undoes both.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "platform/SharedLibrary.h"
#include "support/TestSupport.h"

namespace {

TEST(SharedLibrary, LoadsFromSystemSearchAndLooksUpSymbols) {
    SharedLibrary lib;
    ASSERT_TRUE(lib.Load({"no-such-local-library.dll"}, {"no-such-library.dll", "kernel32.dll"}));
    EXPECT_EQ(lib.LoadedFrom(), "kernel32.dll") << "the first name that loads wins";
    EXPECT_NE(lib.Symbol("GetTickCount"), nullptr);
    EXPECT_EQ(lib.Symbol("no_such_symbol_here"), nullptr);
    lib.Release();
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_EQ(lib.Symbol("GetTickCount"), nullptr) << "a released library answers no symbol";
}

TEST(SharedLibrary, MissingLibraryIsNotLoaded) {
    SharedLibrary lib;
    EXPECT_FALSE(lib.Load({"nothing.dll"}, {"nothing-either.dll"}));
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_TRUE(lib.LoadedFrom().empty());
}

// Anyone may leave a file in the folder a program is started from (a
// download folder): no name is taken from there. The same file beside the
// program is found.
TEST(SharedLibrary, TheCurrentFolderServesNoNameAndTheProgramsFolderServesLocalNames) {
    testsupport::TempDir dir;
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::wstring version = std::wstring(system) + L"\\version.dll";
    // A copy of a real system library, so a refusal comes from the place and not from a broken
    // file.
    ASSERT_TRUE(CopyFileW(version.c_str(), testsupport::PathOf(dir.file("planted.dll")).c_str(), TRUE));
    // Declared after dir and so destroyed before it: Windows does not remove a folder that is
    // still a process's current one.
    const FileSystem::CurrentDirGuard cwd;
    ASSERT_TRUE(FileSystem::SetCurrentDir(dir.str()));

    SharedLibrary planted;
    EXPECT_FALSE(planted.Load({"planted.dll"}, {"planted.dll"})) << planted.LoadedFrom();
    EXPECT_FALSE(planted.LoadFile("planted.dll")) << planted.LoadedFrom();

    const std::string beside = FileSystem::ExecutableFolder() + "\\beside-the-program.dll";
    // FALSE lets the copy replace a file left by an interrupted run.
    ASSERT_TRUE(CopyFileW(version.c_str(), testsupport::PathOf(beside).c_str(), FALSE));
    SharedLibrary local;
    EXPECT_TRUE(local.Load({"beside-the-program.dll"}, {}));
    EXPECT_EQ(local.LoadedFrom(), beside);
    EXPECT_NE(local.Symbol("GetFileVersionInfoSizeW"), nullptr);
    // Windows refuses to delete a library while it is loaded, so the release comes first.
    local.Release();
    DeleteFileW(testsupport::PathOf(beside).c_str());
}

}  // namespace
