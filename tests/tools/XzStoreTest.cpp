// xz_store, which writes the already compressed part of a release archive as
// a stored xz stream: xz itself must test it whole and give back the bytes,
// at the edges of its 64 KiB chunks too, and after another stream as the
// release archive puts it.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

namespace {

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

std::string Bytes(std::size_t Size) {
    std::string bytes(Size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

TEST(XzStore, XzReadsTheStreamBackWholeAlsoAfterAnotherStream) {
    testsupport::TempDir dir;
    const std::string in = dir.file("in"), out = dir.file("out.xz"), back = dir.file("back");
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                                   std::size_t{65537}, std::size_t{300001}}) {
        SCOPED_TRACE(size);
        const std::string bytes = Bytes(size);
        testsupport::WriteFile(in, bytes);
        ASSERT_EQ(testsupport::Run(std::string(XZ_STORE_EXE) + " <" + Quoted(in) + " >" + Quoted(out)), 0);
        EXPECT_EQ(testsupport::Run("xz -t " + Quoted(out)), 0) << "xz finds the stream faulty";
        ASSERT_EQ(testsupport::Run("xz -dc " + Quoted(out) + " >" + Quoted(back)), 0);
        EXPECT_TRUE(testsupport::ReadFile(back) == bytes) << "other bytes came back";
        // Behind a compressed stream, as the program part of an archive.
        ASSERT_EQ(testsupport::Run("{ printf head | xz; cat " + Quoted(out) + "; } | xz -dc >" + Quoted(back)), 0);
        EXPECT_TRUE(testsupport::ReadFile(back) == "head" + bytes) << "the streams did not read as one";
    }
}

}  // namespace
