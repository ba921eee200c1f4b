// ini_value, which the release scripts read install.ini through: the value
// as setup reads it, in UTF-8, and a file it cannot read is an error the
// script stops on, never an empty value.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

namespace {

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

TEST(IniValue, PrintsTheValueAsSetupReadsItAndFailsOnAFileItCannotRead) {
    testsupport::TempDir dir;
    const std::string ini = dir.file("install.ini"), out = dir.file("out"), err = dir.file("err");
    // UTF-16LE with its mark, as Notepad saves "Unicode".
    const std::u16string text = u"[Install]\r\nsTitle = \"Caf\u00E9 Release\"\r\n";
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    testsupport::WriteFile(ini, bytes);

    struct Case {
        const char* what;
        std::string file, key;
        int status;
        std::string printed;
    };
    const Case cases[] = {
        {"a key that is there", ini, "STITLE", 0, "Caf\xC3\xA9 Release\n"},
        {"a key that is not", ini, "sNfoFile", 0, "\n"},
        {"no file", dir.file("missing.ini"), "sTitle", 1, ""},
        {"a folder", dir.str(), "sTitle", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int status = testsupport::Run(std::string(INI_VALUE_EXE) + " " + Quoted(c.file) + " install " + c.key +
                                            " >" + Quoted(out) + " 2>" + Quoted(err));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(testsupport::ReadFile(out), c.printed);
        if (c.status != 0) {
            EXPECT_NE(testsupport::ReadFile(err).find(c.file), std::string::npos) << "names the file";
        }
    }
}

}  // namespace
