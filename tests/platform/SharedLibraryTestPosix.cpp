/*
 * Checks that SharedLibrary tries names in turn, answers symbols only while loaded and stays empty
 * when nothing loads; it expects libm.so.6 on the system.
 */
#include <gtest/gtest.h>

#include "platform/SharedLibrary.h"

namespace {

TEST(SharedLibrary, LoadsFromSystemSearchAndLooksUpSymbols) {
    SharedLibrary lib;
    // The names ahead of libm.so.6 don't exist, so a failed name must not end the search.
    ASSERT_TRUE(lib.Load({"no-such-local-library.so"}, {"no-such-library.so.9", "libm.so.6"}));
    EXPECT_EQ(lib.LoadedFrom(), "libm.so.6") << "the first name that loads wins";
    EXPECT_NE(lib.Symbol("cos"), nullptr);
    EXPECT_EQ(lib.Symbol("no_such_symbol_here"), nullptr);
    lib.Release();
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_EQ(lib.Symbol("cos"), nullptr) << "a released library answers no symbol";
}

TEST(SharedLibrary, MissingLibraryIsNotLoaded) {
    SharedLibrary lib;
    EXPECT_FALSE(lib.Load({"libnothing.so"}, {"libnothing.so.1"}));
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_TRUE(lib.LoadedFrom().empty());
}

}  // namespace
