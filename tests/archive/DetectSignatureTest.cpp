// The signature table and the octal reader of type recognition.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "archive/AwkMain.h"

namespace {

// Packs four bytes with the first one lowest, so a table row can list them in file order: 50 4B 03
// 04 becomes 0x04034B50. Each byte is widened to 32 unsigned bits before its shift, because b3 <<
// 24 done as int would run into the sign bit for values from 0x80 up.
std::uint32_t Sig(unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3) {
    return static_cast<std::uint32_t>(b0) | static_cast<std::uint32_t>(b1) << 8 | static_cast<std::uint32_t>(b2) << 16 |
           static_cast<std::uint32_t>(b3) << 24;
}

// One signature with the answer expected in each placement; what serves only to name the row in a
// failure message.
struct SignatureCase {
    const char* what;
    unsigned char bytes[4];
    TArcType atStart;
    // The rows use atNA here when the signature counts at the start of a file only, and atUnknown
    // when it is recognised in neither placement.
    TArcType embedded;
};

// Every row in both placements, plus the cases where the order of the rows
// decides.
const SignatureCase kSignatures[] = {
    {"PK local header", {0x50, 0x4B, 0x03, 0x04}, atZIP, atZipExe},
    {"PK end record", {0x50, 0x4B, 0x05, 0x06}, atZIP, atZipExe},
    {"PK then G4 is not ZIP", {0x50, 0x4B, 0x47, 0x34}, atUnknown, atUnknown},
    {"ZIP250", {0x00, 0x00, 0x00, 0x50}, atZip250, atZip250Exe},
    {"MSCF only at the start", {0x4D, 0x53, 0x43, 0x46}, atCAB, atNA},
    {"BH", {0x42, 0x48, 0x05, 0x07}, atBH, atBHExe},
    {"BH needs all four bytes", {0x42, 0x48, 0x05, 0x08}, atUnknown, atUnknown},
    {"HA only at the start", {0x48, 0x41, 0x02, 0x00}, atHA, atNA},
    {"gzip 1F 8B", {0x1F, 0x8B, 0x08, 0x00}, atGZip, atNA},
    {"compress 1F 9D", {0x1F, 0x9D, 0x90, 0x00}, atGZip, atNA},
    {"pack 1F 1E", {0x1F, 0x1E, 0x00, 0x00}, atGZip, atNA},
    {"1F 9E", {0x1F, 0x9E, 0x00, 0x00}, atGZip, atNA},
    {"1F A0", {0x1F, 0xA0, 0x00, 0x00}, atGZip, atNA},
    {"ARJ", {0x60, 0xEA, 0x26, 0x00}, atARJ, atArjExe},
    {"ZOO only at the start", {0x5A, 0x4F, 0x4F, 0x20}, atZOO, atNA},
    {"LHA -lh5", {0x20, 0x00, 0x2D, 0x6C}, atLHA, atLhaExe},
    {"LHA wins over RAR (row 9 first)", {0x52, 0x61, 0x2D, 0x6C}, atLHA, atLhaExe},
    {"RAR 1.5 and later", {0x52, 0x61, 0x72, 0x21}, atRAR, atRarExe},
    {"RAR: only Ra counts", {0x52, 0x61, 0x00, 0x00}, atRAR, atRarExe},
    {"RAR 1.4 RE~^", {0x52, 0x45, 0x7E, 0x5E}, atRAR, atRarExe},
    {"RE~ alone is not RAR 1.4", {0x52, 0x45, 0x7E, 0x00}, atUnknown, atUnknown},
    {"PAK 1A 0A", {0x1A, 0x0A, 0x00, 0x00}, atPAK, atPakExe},
    {"PAK 1A 0B", {0x1A, 0x0B, 0x00, 0x00}, atPAK, atPakExe},
    {"ARC 1A 1E only at the start", {0x1A, 0x1E, 0x00, 0x00}, atARC, atNA},
    {"ARC 1A 08", {0x1A, 0x08, 0x00, 0x00}, atARC, atArcExe},
    {"ARC 1A 09", {0x1A, 0x09, 0x00, 0x00}, atARC, atArcExe},
    {"ARC 1A 02 is unknown", {0x1A, 0x02, 0x00, 0x00}, atUnknown, atUnknown},
    {"nothing", {0x00, 0x00, 0x00, 0x00}, atUnknown, atUnknown},
    {"MZ", {0x4D, 0x5A, 0x90, 0x00}, atUnknown, atUnknown},
};

TEST(SignatureToArcType, EveryRowInBothPlacements) {
    for (const auto& c : kSignatures) {
        const std::uint32_t sig = Sig(c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]);
        // Set afresh for each row and shared by both calls below, so a write by either of them
        // shows in the check that follows.
        std::int32_t offset = 42;
        EXPECT_EQ(SignatureToArcType(TPlacement::FileStart, sig, offset), c.atStart) << c.what << " at the start";
        EXPECT_EQ(SignatureToArcType(TPlacement::Embedded, sig, offset), c.embedded) << c.what << " embedded";
        EXPECT_EQ(offset, 42) << c.what << ": only row 14 may change the offset";
    }
}

TEST(SignatureToArcType, Row14SetsTheFixedOffsetInBothPlacements) {
    // Unlike the table's rows, this signature gives the same type in both placements, so the two
    // loops simply cross both second bytes with both placements.
    for (const unsigned char second : {0x92, 0xDF})
        for (const auto placement : {TPlacement::FileStart, TPlacement::Embedded}) {
            // Starts away from 7717, so the expected value can only come from the call.
            std::int32_t offset = 1;
            EXPECT_EQ(SignatureToArcType(placement, Sig(0xB7, second, 0x12, 0x34), offset), atArcExe);
            // The conversion to int prints the byte as a number, 146 or 223, instead of as a raw
            // character.
            EXPECT_EQ(offset, 7717) << "B7 " << int{second};
        }
}

TEST(OctalToInt, SkipsEveryCharacterThatIsNoOctalDigit) {
    const struct {
        // A std::string and not a char pointer, so that the rows built with an explicit length
        // keep their NUL bytes and what follows them.
        std::string text;
        // Expected values carry a leading 0 and so are octal literals too: "12a34" gives the
        // digits 1, 2, 3, 4, which is 01234 or 668. The type is signed, so eleven sevens, cut to
        // 32 one bits, read as -1.
        std::int32_t value;
    } cases[] = {
        {"", 0},
        {"0000644", 0644},
        {"  1234 ", 01234},
        {std::string("0011661\0 ", 9), 011661},   // tar: NUL then blank
        {std::string("\0\0\0\0\0\0\0\0", 8), 0},  // all zero bytes
        {"12a34", 01234},                         // a letter does not end the scan
        {"189", 01},                              // 8 and 9 are skipped too
        {"-17", 017},                             // no sign either
        {"77777777777", -1},                      // 33 bits wrap at 32
    };
    for (const auto& c : cases) EXPECT_EQ(OctalToInt(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
