// String resources read out of real Windows executables: ones built here
// with mingw-w64, the self-extractors of the corpus, and damaged or hostile
// variants of them.

#include "platform/PeResources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/PeResourcesFixtures.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

// Shares one temporary folder and four images among the tests, since running the compiler for each
// test would be slow. Tests that need damaged bytes work on copies in memory or on files of their
// own, so the shared images stay as built.
class PeResourcesTest : public ::testing::Test {
protected:
    // Image gives an empty path when it could not make the file, and SetUp relies on that.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        strings_ = pefixtures::Image(dir_->str(), "strings");
        languages_ = pefixtures::Image(dir_->str(), "languages");
        unicode_ = pefixtures::Image(dir_->str(), "unicode");
        bare_ = pefixtures::Image(dir_->str(), "bare");
    }
    static void TearDownTestSuite() {
        // Deleting the folder here ends its life with the suite instead of leaving it until the
        // program exits.
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test loads an empty path.
        if (strings_.empty())
            GTEST_SKIP() << "the PE images could not be made: the mingw-w64 tools (windres, gcc) are missing or failed";
    }

    static TempDir* dir_;
    static std::string strings_, languages_, unicode_, bare_;
};

TempDir* PeResourcesTest::dir_ = nullptr;
std::string PeResourcesTest::strings_, PeResourcesTest::languages_, PeResourcesTest::unicode_, PeResourcesTest::bare_;

// Each id gives one element, with an empty string where nothing is found, so results line up with
// the ids asked for.
std::vector<std::string> Strings(const PeResources& pe, std::size_t buffer, std::initializer_list<unsigned> ids) {
    std::vector<std::string> out;
    for (unsigned id : ids) out.push_back(pe.LoadString(id, buffer));
    return out;
}

TEST_F(PeResourcesTest, ReadsWhatASixCharacterBufferWouldReceive) {
    PeResources pe;
    ASSERT_TRUE(pe.Load(strings_));
    // The buffer size counts a terminator: 6 leaves room for five characters, while 1 and 0 leave
    // none. Ids are stored sixteen to a block, so 5 and 16 are gaps in blocks that hold other
    // strings, and 32 would start the next one.
    const struct {
        unsigned id;
        std::size_t buffer;
        const char* text;
    } cases[] = {
        {1, 6, "12345"},  {2, 6, "abc"},    {3, 6, ""},  // an empty string reads as none
        {4, 6, "12345"},                                 // six digits: the first five
        {5, 6, ""},       {16, 6, ""},                   // missing, in a block that exists / does not
        {17, 6, "seven"}, {31, 6, "last "}, {32, 6, ""}, {17, 100, "seventeen"}, {31, 100, "last of block two"},
        {1, 2, "1"},      {1, 1, ""},       {1, 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pe.LoadString(c.id, c.buffer), c.text) << c.id << " / " << c.buffer;
}

// The choice of language is made for a whole block, not for each string. A string that the first
// language lacks reads as empty and is not looked up in the next one.
TEST_F(PeResourcesTest, TakesTheFirstLanguageOfABlock) {
    PeResources pe;
    ASSERT_TRUE(pe.Load(languages_));
    // German (0x407) sorts before English (0x409) and has no string 2.
    EXPECT_EQ(Strings(pe, 6, {1, 2}), (std::vector<std::string>{"de", ""}));
}

TEST_F(PeResourcesTest, DecodesUtf16AndCountsCharactersNotBytes) {
    PeResources pe;
    ASSERT_TRUE(pe.Load(unicode_));
    // The result is five characters in eleven bytes: 2 + 3 + 4 + 1 + 1. Counted in UTF-16 units
    // the pair would take two places, and the final y would be cut off.
    EXPECT_EQ(pe.LoadString(1, 6), "\xC3\x84\xE2\x82\xAC\xF0\x9F\x98\x80xy");  // surrogate pair is one character
    EXPECT_EQ(pe.LoadString(2, 6), "\xC3\xA4\xC3\xB6\xC3\xBC");
    // The unpaired surrogate becomes U+FFFD, which is EF BF BD in UTF-8. The literal is split
    // because a, b and c are hex digits and would otherwise be read as part of the last escape.
    EXPECT_EQ(pe.LoadString(3, 6),
              "\xEF\xBF\xBD"
              "abc");  // a lone low surrogate
}

// Having no resources is no load error: Load succeeds and each lookup gives an empty string.
TEST_F(PeResourcesTest, ImageWithoutResourcesLoadsAndHasNoStrings) {
    PeResources pe;
    ASSERT_TRUE(pe.Load(bare_));
    EXPECT_EQ(Strings(pe, 6, {1, 2, 3, 4}), std::vector<std::string>(4));
}

TEST_F(PeResourcesTest, ReleaseForgetsTheImage) {
    PeResources pe;
    ASSERT_TRUE(pe.Load(strings_));
    pe.Release();
    EXPECT_FALSE(pe.IsLoaded());
    EXPECT_EQ(pe.LoadString(1, 6), "");
}

TEST(PeResources, FilesThatAreNoPeImageCannotBeLoaded) {
    SKIP_WITHOUT_CORPUS();
    TempDir tmp;
    const testsupport::PipeNobodyWrites pipe(tmp.file("pipe.exe"));
    ASSERT_TRUE(pipe.Made());
    const std::string corpus = pefixtures::CorpusDir();
    // The old Windows and OS/2 programs also begin with an MS-DOS header, so a matching start of
    // the file is not enough to accept them.
    const std::string cases[] = {
        tmp.file("missing.exe"),
        tmp.str(),                                               // a folder
        pipe.Path(),                                             // a named pipe nobody writes
        corpus + "/lhasa/lha213/sfx.exe",                        // MS-DOS program
        corpus + "/lhasa/lh2_222/sfx.exe",                       // OS/2 NE
        corpus + "/lhasa/lhmelt_16536/sfx_winsfx_213.exe",       // Windows 3.x NE
        corpus + "/rar-test-files/testfile.rar5.linux_sfx.bin",  // ELF
        corpus + "/patool/t.rar",
    };
    for (const auto& path : cases) {
        // A corpus file that was absent would be refused too and pass for the wrong reason, so its
        // presence is checked first.
        if (path.starts_with(corpus)) {
            ASSERT_TRUE(std::filesystem::exists(path)) << path;
        }
        PeResources pe;
        EXPECT_FALSE(pe.Load(path)) << path;
        // A lookup after a failed Load must still be answered, with an empty string.
        EXPECT_EQ(pe.LoadString(1, 6), "") << path;
    }
}

TEST(PeResources, WindowsSelfExtractorsOfTheCorpus) {
    SKIP_WITHOUT_CORPUS();
    const std::string corpus = pefixtures::CorpusDir();
    // Rows of empty strings are images that load but have nothing to give for ids 1 to 4.
    const struct {
        const char* file;
        const char* first4[4];  // strings 1 to 4 through a six-character buffer
    } cases[] = {
        {"lhasa/explzh_723/declha_sfx_ansi.exe", {"Canno", "Canno", "not s", "The F"}},
        {"rar-test-files/testfile.rar3.wingui.sfx.exe", {"", "", "", ""}},
        {"rar-test-files/testfile.rar5.wincon.sfx.exe", {"", "", "", ""}},
        {"libarchive/test_read_format_rar_sfx.exe", {"", "", "", ""}},
        {"dotnetzip/winzip-sfx.exe", {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        PeResources pe;
        ASSERT_TRUE(pe.Load(corpus + "/" + c.file)) << c.file;
        EXPECT_EQ(Strings(pe, 6, {1, 2, 3, 4}), std::vector<std::string>(c.first4, c.first4 + 4)) << c.file;
    }
    // This image gave four empty strings above. Reading id 100, the fifth place in the block for
    // 96 to 111, shows that its string table is reached all the same.
    PeResources rar;
    ASSERT_TRUE(rar.Load(corpus + "/rar-test-files/testfile.rar3.wingui.sfx.exe"));
    EXPECT_EQ(rar.LoadString(100, 100), "Select destination folder");
}

// ---------------------------------------------------------------- hostile images

std::uint32_t Get32(const std::string& s, std::size_t at) {
    // Each char goes through unsigned char because a negative one would spread its sign over the
    // higher bytes. The top byte is widened to 32 bits before the shift, so it cannot run into the
    // sign of an int.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
                                      static_cast<unsigned char>(s[at + 2]) << 16 |
                                      static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24);
}
// The low byte goes first, as PE files store it: 0x80000000 is written as 00 00 00 80.
void Set32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}
void Set16(std::string& s, std::size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}

// File positions of the parts of a mingw-built PE32+ image that the hostile
// cases patch.
struct Layout {
    // resourceDir is the header slot that holds the address and size of the resources, while rsrc
    // is where their root directory lies in the file.
    std::size_t pe, sectionCount, optional, resourceDir, rsrc;
    // The three entries lead down the tree by type, block and language. Bytes 4 to 7 of each hold
    // the offset of the next level, leaf describes the data, and block is the string data itself.
    std::size_t typeEntry, blockEntry, languageEntry, leaf, block;
};

// Follows the headers and then the resource tree to find each position. Nothing is checked against
// the size of the image, so pass only undamaged images.
Layout Locate(const std::string& image) {
    Layout l{};
    // The word at 0x3C gives the position of the PE signature. The section count follows after 4
    // bytes of signature and 2 of machine type, and the optional header after the 20-byte file
    // header.
    l.pe = Get32(image, 0x3C);
    l.sectionCount = l.pe + 6;
    l.optional = l.pe + 24;
    // In a PE32+ optional header the data directories start at byte 112 with 8 bytes each, and
    // resources are number 2, which gives byte 128.
    l.resourceDir = l.optional + 112 + 2 * 8;
    const std::uint32_t rva = Get32(image, l.resourceDir);
    const std::size_t sections =
        l.optional + (static_cast<unsigned char>(image[l.pe + 20]) | static_cast<unsigned char>(image[l.pe + 21]) << 8);
    // Turns an address in the loaded image into a file position through the section that contains
    // it. With a section at address 0x5000 stored at 0x1200, 0x5010 becomes 0x1210. Zero means
    // that no section matched.
    const auto toFile = [&](std::uint32_t r) -> std::size_t {
        for (std::size_t i = 0; i < static_cast<unsigned char>(image[l.sectionCount]); ++i) {
            const std::size_t s = sections + 40 * i;
            const std::uint32_t va = Get32(image, s + 12);
            if (r >= va && r < va + Get32(image, s + 16)) return Get32(image, s + 20) + (r - va);
        }
        return 0;
    };
    l.rsrc = toFile(rva);
    // Each directory here has one entry, which comes right after its header.
    l.typeEntry = l.rsrc + 16;
    // The top bit of an offset marks a subdirectory and is masked off. The rest counts from the
    // resource root, and 16 more bytes skip the directory's header.
    l.blockEntry = l.rsrc + (Get32(image, l.typeEntry + 4) & 0x7FFFFFFF) + 16;
    l.languageEntry = l.rsrc + (Get32(image, l.blockEntry + 4) & 0x7FFFFFFF) + 16;
    l.leaf = l.rsrc + Get32(image, l.languageEntry + 4);
    // Unlike the offsets above it, the leaf holds an address in the loaded image, so it has to go
    // through toFile.
    l.block = toFile(Get32(image, l.leaf));
    return l;
}

TEST_F(PeResourcesTest, HostileImagesAreRefusedOrYieldNothing) {
    // One string table block only (ids 0 to 15), one language.
    const std::string path = pefixtures::Image(dir_->str(), "one");
    ASSERT_FALSE(path.empty());
    const std::string good = ReadFile(path);
    const Layout l = Locate(good);
    ASSERT_NE(l.rsrc, 0u);
    {
        // If Locate had misread the image, the patches would hit unrelated bytes and prove little,
        // so the undamaged image must work first.
        PeResources pe;
        ASSERT_TRUE(pe.LoadFromMemory(good));
        ASSERT_EQ(pe.LoadString(1, 6), "12345") << "the layout found is the one the cases patch";
    }

    // loads separates two outcomes. Damage to the headers makes loading fail, while damage inside
    // the resources still loads but yields no strings. An offset of 0x80000000 means a
    // subdirectory at offset 0, the root itself, so a reader that simply followed it would go
    // round in circles.
    const struct {
        const char* what;
        void (*patch)(std::string&, const Layout&);
        bool loads;
    } cases[] = {
        {"PE header offset past the end", [](std::string& s, const Layout&) { Set32(s, 0x3C, 0xFFFFFFF0u); }, false},
        {"no PE signature", [](std::string& s, const Layout& l) { s[l.pe] = 'N'; }, false},
        {"65535 sections", [](std::string& s, const Layout& l) { Set16(s, l.sectionCount, 0xFFFF); }, false},
        {"optional header size runs the section table off the end",
         [](std::string& s, const Layout& l) { Set16(s, l.pe + 20, 0xFFFF); }, false},
        {"unknown optional header magic", [](std::string& s, const Layout& l) { Set16(s, l.optional, 0x0107); }, false},
        {"resource directory larger than its section",
         [](std::string& s, const Layout& l) { Set32(s, l.resourceDir + 4, 0xFFFFFFFFu); }, true},
        {"resource directory outside every section",
         [](std::string& s, const Layout& l) { Set32(s, l.resourceDir, 0x7FFFFFF0u); }, true},
        {"type directory points back at the root",
         [](std::string& s, const Layout& l) { Set32(s, l.typeEntry + 4, 0x80000000u); }, true},
        {"language level is a directory again (a cycle)",
         [](std::string& s, const Layout& l) { Set32(s, l.languageEntry + 4, 0x80000000u); }, true},
        {"entry offset far outside the resources",
         [](std::string& s, const Layout& l) { Set32(s, l.blockEntry + 4, 0xFFFFFFF0u); }, true},
        {"absurd entry counts",
         [](std::string& s, const Layout& l) {
             // These are the two counts in the root directory's header, one for named entries and
             // one for entries with an id.
             Set16(s, l.rsrc + 12, 0xFFFF);
             Set16(s, l.rsrc + 14, 0xFFFF);
         },
         true},
        {"string block of 4 GiB", [](std::string& s, const Layout& l) { Set32(s, l.leaf + 4, 0xFFFFFFFFu); }, true},
        {"string block outside the image", [](std::string& s, const Layout& l) { Set32(s, l.leaf, 0x7FFFFF00u); },
         true},
        {"string 0 claims 65535 characters", [](std::string& s, const Layout& l) { Set16(s, l.block, 0xFFFF); }, true},
    };
    for (const auto& c : cases) {
        // Every case starts from a fresh copy, so it carries its own damage and none from the case
        // before.
        std::string image = good;
        c.patch(image, l);
        PeResources pe;
        EXPECT_EQ(pe.LoadFromMemory(image), c.loads) << c.what;
        // Id 17 belongs to a block that this image never had, so it must stay empty as well.
        EXPECT_EQ(Strings(pe, 6, {1, 2, 3, 4, 17}), std::vector<std::string>(5)) << c.what;
        // The same bytes through the file.
        testsupport::WriteFile(dir_->file("hostile.exe"), image);
        // Load must reach the same verdict as LoadFromMemory on the same bytes.
        PeResources file;
        EXPECT_EQ(file.Load(dir_->file("hostile.exe")), c.loads) << c.what;
        EXPECT_EQ(file.LoadString(1, 6), "") << c.what;
    }
}

TEST_F(PeResourcesTest, EveryTruncationAndByteFlipIsSafe) {
    const std::string good = ReadFile(strings_);
    const Layout l = Locate(good);
    // Cut at every length; the strings either come whole or not at all.
    for (std::size_t n = 0; n <= good.size(); ++n) {
        PeResources pe;
        // The result of loading is left open, because a cut near the end may still leave a usable
        // image. The view points into good, which outlives pe.
        pe.LoadFromMemory(std::string_view(good).substr(0, n));
        const std::string one = pe.LoadString(1, 6);
        EXPECT_TRUE(one.empty() || one == "12345") << n;
    }
    // Flip every byte of the headers and of the resource directory.
    std::vector<std::size_t> positions;
    // The first 1024 bytes stand for the headers, and the next loop adds 512 bytes from the
    // resource root on. Both stop at the end of the image.
    for (std::size_t i = 0; i < 1024 && i < good.size(); ++i) positions.push_back(i);
    for (std::size_t i = l.rsrc; i < l.rsrc + 0x200 && i < good.size(); ++i) positions.push_back(i);
    for (const std::size_t i : positions) {
        // The four values are the extremes of a byte and the two sides of its sign bit, which also
        // switches the subdirectory mark in the top byte of an offset.
        for (const unsigned char value : {0x00, 0x7F, 0x80, 0xFF}) {
            std::string image = good;
            image[i] = static_cast<char>(value);
            PeResources pe;
            pe.LoadFromMemory(image);
            // A changed byte may alter the text itself, so only its length is bounded: five
            // characters of at most four UTF-8 bytes make 20.
            for (unsigned id : {1u, 2u, 4u, 17u, 31u}) EXPECT_LE(pe.LoadString(id, 6).size(), 5u * 4);
        }
    }
}

}  // namespace
