// The fonts a release folder brings: setup takes fonts/fonts.conf beside it
// (unless the user set a fontconfig file), and the self-check says whether
// the windows' fonts draw letters. The folder's setup here names no system
// fonts, as on a bare machine.
#include <gmock/gmock.h>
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
         {"text NOT drawn in the main window (font ): ", "text NOT drawn in the text viewer (font ): "}},
        {"a setup whose folder holds no font",
         "<dir prefix=\"relative\">.</dir>",
         false,
         {"text NOT drawn in the main window (font ): ", "text NOT drawn in the text viewer (font ): "}},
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
        const std::vector<std::string> said = TextLines(run);
        ASSERT_EQ(said.size(), c.said.size()) << run.err;
        for (std::size_t i = 0; i < said.size(); ++i)
            if (c.said[i].ends_with(": "))
                EXPECT_THAT(said[i], testing::StartsWith(c.said[i])) << run.err;
            else
                EXPECT_EQ(said[i], c.said[i]) << run.err;
        fs::remove_all(dest);
    }
}

// The letters the window shows are asked of the fonts Qt draws them with: a
// title in CJK and Devanagari with DejaVu alone comes out as boxes (a script
// no font supports is drawn by Qt's box engine, a letter that a font of the
// script lacks as its missing glyph) and is named; with the Noto letters the
// release script cuts for it, it is drawn.
TEST_F(CliTest, TheSelfCheckNamesTheLettersOfTheMainWindowThatNoFontDraws) {
    keys["sTitle"] = "Snow 雪 नम";
    MakeRelease();
    const std::string fonts = release + "/fonts";
    fs::create_directories(fonts);
    fs::copy_file(std::string(kDejaVu) + "DejaVuSans.ttf", fonts + "/DejaVuSans.ttf");
    testsupport::WriteFile(fonts + "/fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><dir prefix=\"relative\">.</dir><cachedir>" +
                                                      dir.file("font-cache") + "</cachedir></fontconfig>\n");
    unsetenv("FONTCONFIG_FILE");
    const auto mainLine = [&] {
        const Outcome run = Start(release + "/setup", {}, dir.str(), dir.file("window"),
                                  {{"QT_QPA_PLATFORM", "offscreen"}, {"SETUP_SELF_CHECK", "1"}})
                                .Finish();
        fs::remove_all(dest);
        const std::vector<std::string> said = TextLines(run);
        return said.empty() ? run.err : said.front();
    };
    EXPECT_EQ(mainLine(), "text NOT drawn in the main window (font DejaVu Sans): न (U+0928), म (U+092E), 雪 (U+96EA)");

    testsupport::WriteFile(dir.file("title.txt"), "雪 नम");
    ASSERT_EQ(testsupport::Run("/usr/bin/python3 " SOURCE_DIR "/scripts/release-fonts.py --out " + fonts +
                               " --have " + fonts + "/DejaVuSans.ttf --text " + dir.file("title.txt") + " >/dev/null"),
              0);
    EXPECT_EQ(mainLine(), "text drawn in the main window (font DejaVu Sans)");
}
