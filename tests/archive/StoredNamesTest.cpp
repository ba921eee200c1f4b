// The names a RAR 5 archive stores, read from its headers as they are,
// whatever the library makes of them later.
#include "archive/StoredNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/Rar5Writer.h"
#include "support/RarFixtures.h"
#include "support/TestSupport.h"

namespace {

using stored_names::Rar5Names;
using Names = std::vector<std::string>;

rar5::Entry File(std::string name, bool unixHost = true) {
    return {.kind = rar5::Kind::File, .name = std::move(name), .data = "x", .unixHost = unixHost};
}

TEST(StoredNames, NamesComeAsStoredInTheirOrder) {
    testsupport::TempDir tmp;
    const std::string archive = tmp.file("names.rar");
    rar5::Write(archive, {File("a:b.txt"),
                          File("back\\slash.txt"),
                          {.kind = rar5::Kind::Folder, .name = "dir."},
                          File("dir./in.txt", false),
                          File("z.txt"),
                          File("a_b.txt")});
    const Names expected = {"a:b.txt", "back\\slash.txt", "dir.", "dir./in.txt", "z.txt", "a_b.txt"};
    EXPECT_EQ(Rar5Names(archive, 0), expected);

    // Behind a program's image, from where the archive starts.
    const std::string joined = tmp.file("joined.exe");
    const std::string image(5000, 'M');
    testsupport::WriteFile(joined, image + testsupport::ReadFile(archive));
    EXPECT_EQ(Rar5Names(joined, static_cast<std::int64_t>(image.size())), expected);
    EXPECT_EQ(Rar5Names(joined, 0), Names{}) << "no archive starts there";
}

// What rar itself makes: volumes name each entry where it starts; encrypted
// headers and the older format keep their names from us.
TEST(StoredNames, VolumesEncryptedHeadersAndTheOlderFormat) {
    testsupport::TempDir tmp;
    const rarfixtures::Tree tree = {{"big.bin", rarfixtures::Incompressible(150000, 5)}, {"small.txt", "s"}};
    rarfixtures::MakeArchive(tmp.str(), "mv.rar", tree, "-ma5 -m0 -v40k");
    Names first = Rar5Names(tmp.file("mv.part1.rar"), 0);
    EXPECT_EQ(first, Names{"big.bin"});
    const Names second = Rar5Names(tmp.file("mv.part2.rar"), 0);
    EXPECT_EQ(std::count(second.begin(), second.end(), "big.bin"), 0) << "continued, not started there";

    rarfixtures::MakeArchive(tmp.str(), "plain.rar", tree, "-ma5");
    Names plain = Rar5Names(tmp.file("plain.rar"), 0);
    std::sort(plain.begin(), plain.end());
    EXPECT_EQ(plain, (Names{"big.bin", "small.txt"}));

    rarfixtures::MakeArchive(tmp.str(), "hidden.rar", tree, "-ma5 -hpsecret");
    EXPECT_EQ(Rar5Names(tmp.file("hidden.rar"), 0), Names{});
    // The signature of the older format, whose headers are another layout.
    testsupport::WriteFile(tmp.file("old.rar"), std::string("Rar!\x1A\x07\x00\xCF\x90\x73\x00\x00\x0D\x00", 14));
    EXPECT_EQ(Rar5Names(tmp.file("old.rar"), 0), Names{});
}

// Headers cut short or claiming sizes past the file give what came before.
TEST(StoredNames, ADamagedHeaderEndsTheList) {
    testsupport::TempDir tmp;
    const std::string archive = tmp.file("cut.rar");
    rar5::Write(archive, {File("one.txt"), File("two.txt")});
    const std::string bytes = testsupport::ReadFile(archive);
    const std::size_t second = bytes.find("two.txt");
    ASSERT_NE(second, std::string::npos);
    testsupport::WriteFile(archive, bytes.substr(0, second));
    EXPECT_EQ(Rar5Names(archive, 0), Names{"one.txt"});
    EXPECT_EQ(Rar5Names(tmp.file("missing.rar"), 0), Names{});
}

}  // namespace
