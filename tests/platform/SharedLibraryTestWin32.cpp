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

// Anyone may leave a file in the folder a program is started from: a name
// the program asks the system for must never be taken from there.
TEST(SharedLibrary, TheCurrentFolderServesLocalNamesOnly) {
    testsupport::TempDir dir;
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    ASSERT_TRUE(CopyFileW((std::wstring(system) + L"\\version.dll").c_str(),
                          testsupport::PathOf(dir.file("planted.dll")).c_str(), TRUE));
    ASSERT_TRUE(FileSystem::SetCurrentDir(dir.str()));

    SharedLibrary system_;
    EXPECT_FALSE(system_.Load({}, {"planted.dll"})) << system_.LoadedFrom();
    EXPECT_FALSE(system_.LoadFile("planted.dll")) << system_.LoadedFrom();

    SharedLibrary local;
    ASSERT_TRUE(local.Load({"planted.dll"}, {}));
    EXPECT_EQ(local.LoadedFrom(), FileSystem::CurrentDir() + "\\planted.dll");
    EXPECT_NE(local.Symbol("GetFileVersionInfoSizeW"), nullptr);
    local.Release();
}

}  // namespace
