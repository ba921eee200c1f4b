// The fonts a release folder brings: setup takes fonts/fonts.conf beside it
// (unless the user set a fontconfig file), and the self-check says whether
// the windows' fonts draw letters. The folder's setup here names no system
// fonts, as on a bare machine.
#include <gtest/gtest.h>

#include "cli/CliFixture.h"

using namespace clitest;

namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/";

// What the self-check says of the text of each window.
std::vector<std::string> TextLines(const Outcome& Run) {
    std::vector<std::string> said;
    for (const std::string& line : Lines(Run.err))
        if (line.starts_with("self-check: text ")) said.push_back(line.substr(12));
    return said;
}

}  // namespace

TEST_F(CliTest, TheWindowsDrawWithTheFontsOfTheReleaseFolderAndSayWhenTheyCannot) {
    MakeRelease();
    struct Case {
        const char* what;
        const char* dirs;  // the fontconfig setup's folders of fonts
        bool withFonts;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"the folder's DejaVu fonts",
         "<dir prefix=\"relative\">.</dir>",
         true,
         {"text drawn in the main window (font DejaVu Sans)", "text drawn in the text viewer (font DejaVu Sans Mono)"}},
        {"a setup that finds no font",
         "",
         true,
         {"text NOT drawn in the main window (font )", "text NOT drawn in the text viewer (font )"}},
        {"a setup whose folder holds no font",
         "<dir prefix=\"relative\">.</dir>",
         false,
         {"text NOT drawn in the main window (font )", "text NOT drawn in the text viewer (font )"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string fonts = release + "/fonts";
        fs::remove_all(fonts);
        fs::create_directories(fonts);
        if (c.withFonts)
            for (const char* font : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"})
                fs::copy_file(std::string(kDejaVu) + font, fonts + "/" + font);
        testsupport::WriteFile(fonts + "/fonts.conf",
                               std::string("<?xml version=\"1.0\"?>\n<fontconfig>") + c.dirs +
                                   "<cachedir>" + dir.file("font-cache") + "</cachedir></fontconfig>\n");
        unsetenv("FONTCONFIG_FILE");
        const Outcome run = Start(release + "/setup", {}, dir.str(), dir.file("window"),
                                  {{"QT_QPA_PLATFORM", "offscreen"}, {"SETUP_SELF_CHECK", "1"}})
                                .Finish();
        EXPECT_EQ(TextLines(run), c.said) << run.err;
        fs::remove_all(dest);
    }
}
