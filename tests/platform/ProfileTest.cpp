#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Profile.h"
#include "support/IntegerTexts.h"
#include "support/TestSupport.h"

namespace {

struct ProfileCase {
    const char* what;
    const char* content;  // nullptr: no file at all
    const char* section;
    const char* key;
    std::string expected;
};

const std::string kLong(1500, 'x');

class ProfileRules : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileRules, ReadsValueAsWindowsWould) {
    const ProfileCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string ini = dir.file("install.ini");
    if (c.content) testsupport::WriteFile(ini, c.content);
    EXPECT_EQ(ReadProfileString(ini, c.section, c.key, "<default>"), c.expected) << c.what;
}

const std::string kLongIni = "[install]\nsTitle=" + kLong + "\n";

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

// The file is read whole for every value: what is no regular file, or larger
// than the limit, reads as no file at all, never as its beginning.
TEST(ProfileFile, OnlyARegularFileWithinTheLimitIsRead) {
    testsupport::TempDir dir;
    const std::string body = "[install]\nsTitle=Demo\n";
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
             return pipes.back()->Path();
         },
         "<default>"},
        {"a device that reads without end", [](const std::string& ini) { return testsupport::EndlessDevice(ini); },
         "<default>"},
    };
    const testsupport::Watchdog watchdog("reading install.ini");
    int n = 0;
    for (const Case& c : cases) {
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
    testsupport::WriteFile(ini, std::string("[install]\nnSpaceRequired=") + c.text + "\n");
    EXPECT_EQ(Profile(ini).ReadInteger("install", "nSpaceRequired", 0), c.expected) << "text: '" << c.text << "'";
}

INSTANTIATE_TEST_SUITE_P(Table, IntegerConversion, ::testing::ValuesIn(testsupport::kIntegerTexts));

TEST(StrToIntDef, LeadingBlanksAreSkippedTrailingAreNot) {
    EXPECT_EQ(StrToIntDef("  42", -1), 42);
    EXPECT_EQ(StrToIntDef("42 ", -1), -1);
    EXPECT_EQ(StrToIntDef("   ", -1), -1);
}

}  // namespace
