#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Win32Support.h"

namespace {

// setup.exe reads its options from the wide command line: what the ANSI code
// page lacks must come through whole, split where Windows splits.
TEST(Utf8Arguments, EveryCharacterOfTheWideCommandLineComesThrough) {
    struct Case {
        const wchar_t* commandLine;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {L"setup.exe --dest Z:\\tmp\\dest_\u00E9", {"setup.exe", "--dest", "Z:\\tmp\\dest_\xC3\xA9"}},
        {L"\"C:\\Program Files\\setup.exe\" --check \"C:\\rel \u4E2D\u6587\"",
         {"C:\\Program Files\\setup.exe", "--check", "C:\\rel \xE4\xB8\xAD\xE6\x96\x87"}},
        {L"setup.exe --password-file=\U0001F511.txt", {"setup.exe", "--password-file=\xF0\x9F\x94\x91.txt"}},
        {L"setup.exe --dest \"C:\\a b\\\\\" --force", {"setup.exe", "--dest", "C:\\a b\\", "--force"}},
        {L"setup.exe --dest \"\"", {"setup.exe", "--dest", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(win32::Utf8(c.commandLine));
        EXPECT_EQ(win32::Utf8Arguments(c.commandLine), c.arguments);
    }
}

}  // namespace
