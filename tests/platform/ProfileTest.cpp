/*
 * Writes small ini files into a temporary folder and checks what ReadProfileString,
 * Profile::ReadInteger and StrToIntDef make of them. The tables hold file content, the value to
 * ask for and the expected result; a test body writes the file, reads it back by path and
 * compares. Expected text is UTF-8 whatever encoding the file has. The default passed to
 * ReadProfileString is a text that none of the files contain, so a value that was not found can't
 * be mistaken for one that is empty.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <string>
#include <vector>

#include "platform/Profile.h"
#include "support/IntegerTexts.h"
#include "support/TestSupport.h"

namespace {

struct ProfileCase {
    const char* what;
    // The row keeps the pointer and not the text, so the content has to be a literal or a string
    // that lives as long as the tests.
    const char* content;  // nullptr: no file at all
    const char* section;
    const char* key;
    // A string and not a pointer, because one row builds its expected value on the spot.
    std::string expected;
};

// Longer than the 1023 characters a value may have, so the row that uses it loses 477 of its 1500
// characters. It has to stay above kLongIni, which is built from it during start-up in the order
// of definition.
const std::string kLong(1500, 'x');

class ProfileRules : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileRules, ReadsValueAsWindowsWould) {
    const ProfileCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string ini = dir.file("install.ini");
    // Without content the path stays free of a file. An empty string would be another case: a file
    // that exists and has nothing in it.
    if (c.content) testsupport::WriteFile(ini, c.content);
    EXPECT_EQ(ReadProfileString(ini, c.section, c.key, "<default>"), c.expected) << c.what;
}

// Defined at namespace scope because its row holds only the result of c_str().
const std::string kLongIni = "[install]\nsTitle=" + kLong + "\n";

// Rows about lookalikes place a wrong value where a careless reader would pick it up: with
// sTitle=x under [Notes] and only sLine0 under [install], the answer is the default and not x.
// Blanks are trimmed before a matching pair of quotes is removed, so blanks inside the quotes
// survive: "  Demo  " in quotes keeps its two blanks on either side, while a lone opening quote
// stays part of the value.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileRules,
    ::testing::Values(
        ProfileCase{"plain value", "[install]\nsTitle=Demo\n", "install", "sTitle", "Demo"},
        ProfileCase{"section in other case", "[INSTALL]\nsTitle=Demo\n", "install", "sTitle", "Demo"},
        ProfileCase{"key in other case", "[install]\nSTITLE=Demo\n", "Install", "stitle", "Demo"},
        ProfileCase{"blanks around value and key", "[install]\n  sTitle  =   Demo Pack  \n", "install", "sTitle",
                    "Demo Pack"},
        ProfileCase{"tab around value", "[install]\nsTitle=\tDemo\t\n", "install", "sTitle", "Demo"},
        ProfileCase{"double quotes removed", "[install]\nsTitle=\"  Demo  \"\n", "install", "sTitle", "  Demo  "},
        ProfileCase{"single quotes removed", "[install]\nsTitle='Demo'\n", "install", "sTitle", "Demo"},
        ProfileCase{"unbalanced quote kept", "[install]\nsTitle=\"Demo\n", "install", "sTitle", "\"Demo"},
        ProfileCase{"inner quotes kept", "[install]\nsTitle=a \"b\" c\n", "install", "sTitle", "a \"b\" c"},
        ProfileCase{"missing file", nullptr, "install", "sTitle", "<default>"},
        ProfileCase{"missing section", "[other]\nsTitle=Demo\n", "install", "sTitle", "<default>"},
        ProfileCase{"missing key", "[install]\nsOther=Demo\n", "install", "sTitle", "<default>"},
        ProfileCase{"key of another section", "[Notes]\nsTitle=x\n[install]\nsLine0=y\n", "install", "sTitle",
                    "<default>"},
        ProfileCase{"empty value is not the default", "[install]\nsTitle=\n", "install", "sTitle", ""},
        ProfileCase{"1023 characters at most", kLongIni.c_str(), "install", "sTitle", std::string(1023, 'x')},
        ProfileCase{"key given twice: the first counts", "[install]\nsTitle=One\nsTitle=Two\n", "install", "sTitle",
                    "One"},
        ProfileCase{"comment line", "[install]\n;sTitle=Commented\nsTitle=Real\n", "install", "sTitle", "Real"},
        ProfileCase{"commented key only", "[install]\n;sTitle=Commented\n", "install", "sTitle", "<default>"},
        ProfileCase{"line without equals sign", "[install]\nsTitle\nsTitle=Real\n", "install", "sTitle", "Real"},
        ProfileCase{"CRLF line ends", "[install]\r\nsTitle=Demo\r\nsRarFile=a.rar\r\n", "install", "sTitle", "Demo"},
        ProfileCase{"UTF-8 byte-order mark", "\xEF\xBB\xBF[install]\nsTitle=Demo\n", "install", "sTitle", "Demo"},
        ProfileCase{"equals sign inside value", "[install]\nsTitle=a=b\n", "install", "sTitle", "a=b"},
        ProfileCase{"blanks inside section brackets", "[ install ]\nsTitle=Demo\n", "install", "sTitle", "Demo"},
        ProfileCase{"UTF-8 value", "[install]\nsTitle=Über Demo\n", "install", "sTitle", "Über Demo"},
        ProfileCase{"last line without line end", "[install]\nsTitle=Demo", "install", "sTitle", "Demo"}));

// The same description as a Windows editor or a Linux one may save it: every
// encoding and line end the reader takes, each file written byte for byte.
struct EncodedFile {
    const char* what;
    // Holds the raw file with its length, since UTF-16 text is full of zero bytes at which a char
    // pointer would appear to end.
    std::string bytes;
    std::string title;  // sTitle of [install]
    std::string note;   // sLine1 of [Notes], the section after it
    bool ansi = false;  // read through the ANSI code page
};

enum class Order { LittleEndian, BigEndian };

// Text written out as UTF-16 code units, after the mark when asked.
std::string Utf16(std::u16string_view text, Order order, bool mark = true) {
    std::string bytes;
    const auto put = [&](char16_t unit) {
        // The euro sign 0x20AC splits into low AC and high 20: little-endian appends AC 20,
        // big-endian 20 AC.
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        bytes += order == Order::LittleEndian ? low : high;
        bytes += order == Order::LittleEndian ? high : low;
    };
    // The mark goes through the same byte order as the text, so it comes out as FF FE or FE FF,
    // and that difference is what tells a reader the order.
    if (mark) put(0xFEFF);
    // Units are copied one by one without looking at pairs, so half a surrogate pair reaches the
    // file unchanged, as one row needs.
    for (const char16_t unit : text) put(unit);
    return bytes;
}

// Replaces each occurrence from left to right and goes on searching behind the inserted text, so a
// replacement that contains the searched text is not replaced again. The searched text must not be
// empty, as it would be found at every position and the loop would not end.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}
// The same for UTF-16 text, used to change line ends before the text is turned into bytes.
std::u16string Replaced(std::u16string text, std::u16string_view from, std::u16string_view to) {
    for (std::size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Serves both as the default handed to the reader and as the expected value of rows in which the
// key can't be found.
const char* const kNone = "<default>";
const std::string kCafeUtf8 = "Caf\xC3\xA9 Release \xE2\x82\xAC";  // Café Release €
// The empty sLine0 stands between two filled values, so a reader that takes the next line for an
// empty value is caught.
const std::string kCafeLines = "[install]\r\nsTitle=" + kCafeUtf8 + "\r\n[Notes]\r\nsLine0=\r\nsLine1=na\xC3\xAFve\r\n";
// Has to say the same as kCafeLines, because the UTF-16 rows expect the title and note of the
// UTF-8 ones.
const std::u16string kCafe16 = u"[install]\r\nsTitle=Caf\u00E9 Release \u20AC\r\n[Notes]\r\nsLine0=\r\nsLine1=na\u00EFve\r\n";
// The same in Windows-1252.
const std::string kCafe1252 = "[install]\r\nsTitle=Caf\xE9 Release \x80\r\n[Notes]\r\nsLine0=\r\nsLine1=na\xEFve\r\n";

std::vector<EncodedFile> EncodedFiles() {
    // The replacement is U+FFFD, which the rows expect for each piece that can't be decoded once a
    // mark has settled the encoding.
    const std::string bom = "\xEF\xBB\xBF", replacement = "\xEF\xBF\xBD";
    const std::string title = kCafeUtf8, note = "na\xC3\xAFve";
    // Without a mark, one invalid byte turns the whole file into ANSI text. Valid UTF-8 in it is
    // then read byte by byte: C3 A9 becomes the two characters C3 83 and C2 A9 instead of one é.
    // The literal with half a surrogate pair is split before its b, which would otherwise count as
    // another hex digit. In the last row 1500 é are cut to 1023 é, which are 2046 bytes.
    return {
        {"UTF-8, CR LF", kCafeLines, title, note},
        {"UTF-8, LF", Replaced(kCafeLines, "\r\n", "\n"), title, note},
        {"UTF-8, CR alone", Replaced(kCafeLines, "\r\n", "\r"), title, note},
        {"UTF-8 with its mark, CR LF", bom + kCafeLines, title, note},
        {"UTF-8 with its mark, LF", bom + Replaced(kCafeLines, "\r\n", "\n"), title, note},
        {"line ends mixed", "[install]\rsTitle=" + title + "\n[Notes]\r\nsLine0=\nsLine1=" + note + "\r", title, note},
        {"UTF-16LE, CR LF", Utf16(kCafe16, Order::LittleEndian), title, note},
        {"UTF-16LE, LF", Utf16(Replaced(kCafe16, u"\r\n", u"\n"), Order::LittleEndian), title, note},
        {"UTF-16LE, CR alone", Utf16(Replaced(kCafe16, u"\r\n", u"\r"), Order::LittleEndian), title, note},
        {"UTF-16BE, CR LF", Utf16(kCafe16, Order::BigEndian), title, note},
        {"UTF-16BE, CR alone", Utf16(Replaced(kCafe16, u"\r\n", u"\r"), Order::BigEndian), title, note},
        {"UTF-16LE, a character past the first plane",
         Utf16(u"[install]\r\nsTitle=Pad \U0001F3AE\r\n", Order::LittleEndian), "Pad \xF0\x9F\x8E\xAE", kNone},
        {"UTF-16LE, half a surrogate pair", Utf16(u"[install]\r\nsTitle=a\xD83C" u"b\r\n", Order::LittleEndian),
         "a" + replacement + "b", kNone},
        {"UTF-16LE, an odd last byte", Utf16(u"[install]\r\nsTitle=end", Order::LittleEndian) + "x",
         "end" + replacement, kNone},
        {"UTF-16LE without its mark is not guessed", Utf16(kCafe16, Order::LittleEndian, false), kNone, kNone},
        {"UTF-8 mark, then a byte that is no UTF-8", bom + "[install]\nsTitle=Caf\xE9\n", "Caf" + replacement,
         kNone},
        {"Windows-1252, CR LF", kCafe1252, title, note, true},
        {"Windows-1252, LF", Replaced(kCafe1252, "\r\n", "\n"), title, note, true},
        {"Windows-1252, CR alone", Replaced(kCafe1252, "\r\n", "\r"), title, note, true},
        {"Windows-1252 quotes, dashes and its unassigned bytes",
         "[install]\nsTitle=\x93Go\x94 \x96 \x81\x8D\x8F\x90\x9D \x9F\n",
         "\xE2\x80\x9CGo\xE2\x80\x9D \xE2\x80\x93 \xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D \xC5\xB8", kNone, true},
        {"UTF-8 but for one byte: the whole file is Windows-1252",
         "[install]\nsTitle=" + title + "\n[Notes]\nsLine0=\nsLine1=\xEF\n", "Caf\xC3\x83\xC2\xA9 Release \xC3\xA2\xE2\x80\x9A\xC2\xAC",
         "\xC3\xAF", true},
        {"an overlong form is no UTF-8", "[install]\nsTitle=\xC0\xAF\n", "\xC3\x80\xC2\xAF", kNone, true},
        {"an encoded surrogate is no UTF-8", "[install]\nsTitle=\xED\xA0\x80\n", "\xC3\xAD\xC2\xA0\xE2\x82\xAC", kNone,
         true},
        {"1023 characters, not bytes", "[install]\nsTitle=" + Replaced(std::string(1500, '.'), ".", "\xC3\xA9") + "\n",
         Replaced(std::string(1023, '.'), ".", "\xC3\xA9"), kNone},
    };
}

TEST(ProfileEncodings, EveryEncodingAndLineEndReadsTheSame) {
    testsupport::TempDir dir;
    const std::string ini = dir.file("install.ini");
    for (const EncodedFile& f : EncodedFiles()) {
        SCOPED_TRACE(f.what);
        if (f.ansi && !testsupport::AnsiIsWindows1252()) continue;  // another code page reads them otherwise
        // Every row goes to the same path, so a reader that kept an earlier file's content would
        // fail here.
        testsupport::WriteFile(ini, f.bytes);
        EXPECT_EQ(ReadProfileString(ini, "install", "sTitle", kNone), f.title);
        // The note lies in the second section, so it is found only if the line ends before it were
        // recognised; split at LF alone, a file with bare CRs would be a single line.
        EXPECT_EQ(ReadProfileString(ini, "Notes", "sLine1", kNone), f.note);
        // Rows that expect no note have no readable [Notes] section, so sLine0 gives the default
        // there too.
        EXPECT_EQ(ReadProfileString(ini, "Notes", "sLine0", kNone), f.note == kNone ? kNone : "")
            << "an empty value in the middle";
    }
}

// The file is read whole for every value: what is no regular file, or larger
// than the limit, reads as no file at all, never as its beginning.
TEST(ProfileFile, OnlyARegularFileWithinTheLimitIsRead) {
    testsupport::TempDir dir;
    const std::string body = "[install]\nsTitle=Demo\n";
    // Fills the middle with one comment line so that the result has exactly the given size. The 1
    // taken off is the line end after the filler: a head of 10 and a tail of 12 bytes leave size -
    // 23 semicolons. The head must end its own line, and size must be at least head + tail + 1, or
    // the unsigned subtraction wraps.
    const auto padded = [](std::string head, std::uint64_t size, const std::string& tail) {
        head += std::string(size - head.size() - tail.size() - 1, ';') + "\n" + tail;
        return head;
    };
    // Each makes the file at the path given and says where to read it.
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> make;
        const char* expected;
    };
    // Keeps each pipe alive until its path has been read, which happens after the lambda that made
    // it has returned.
    std::vector<std::unique_ptr<testsupport::PipeNobodyWrites>> pipes;
    const Case cases[] = {
        {"regular file",
         [&](const std::string& ini) {
             testsupport::WriteFile(ini, body);
             return ini;
         },
         "Demo"},
        {"at the limit, the key at its end",
         [&](const std::string& ini) {
             testsupport::WriteFile(ini, padded("[install]\n", kMaxProfileBytes, "sTitle=Demo\n"));
             return ini;
         },
         "Demo"},
        {"one byte over the limit, the key at its start",
         [&](const std::string& ini) {
             testsupport::WriteFile(ini, padded(body, kMaxProfileBytes + 1, ""));
             return ini;
         },
         "<default>"},
        {"a pipe nobody writes",
         [&](const std::string& ini) {
             pipes.push_back(std::make_unique<testsupport::PipeNobodyWrites>(ini));
             EXPECT_TRUE(pipes.back()->Made());
             // The pipe says itself where it can be opened; that need not be the path asked for.
             return pipes.back()->Path();
         },
         "<default>"},
        {"a device that reads without end", [](const std::string& ini) { return testsupport::EndlessDevice(ini); },
         "<default>"},
    };
    // A reader that waits for the pipe or for the device's end would never return, so this stays
    // in scope for the whole loop.
    const testsupport::Watchdog watchdog("reading install.ini");
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each case a path of its own, from install1.ini on, so no case meets
        // what another left behind.
        const std::string ini = c.make(dir.file("install" + std::to_string(++n) + ".ini"));
        EXPECT_EQ(ReadProfileString(ini, "install", "sTitle", "<default>"), c.expected) << c.what;
    }
}

using IntCase = testsupport::IntegerText;

class IntegerConversion : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntegerConversion, ConvertsLikeTheClassLibrary) {
    const IntCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string ini = dir.file("install.ini");
    // The text is written as it stands and passes through the value reader first. That is why the
    // row with 42 in quotes gives 42: the quotes are gone before the conversion.
    testsupport::WriteFile(ini, std::string("[install]\nnSpaceRequired=") + c.text + "\n");
    EXPECT_EQ(Profile(ini).ReadInteger("install", "nSpaceRequired", 0), c.expected) << "text: '" << c.text << "'";
}

// Hexadecimal texts may use all 32 bits, so $FFFFFFFF is -1, while the decimal 2147483648 is out
// of range and gives 0.
INSTANTIATE_TEST_SUITE_P(Table, IntegerConversion, ::testing::ValuesIn(testsupport::kIntegerTexts));

// Called directly because the profile reader trims blanks at both ends, which would hide the
// difference. The default -1 tells a refused text from a converted one.
TEST(StrToIntDef, LeadingBlanksAreSkippedTrailingAreNot) {
    EXPECT_EQ(StrToIntDef("  42", -1), 42);
    EXPECT_EQ(StrToIntDef("42 ", -1), -1);
    EXPECT_EQ(StrToIntDef("   ", -1), -1);
}

}  // namespace
