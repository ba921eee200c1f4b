// The text viewer with the release's texts, and the closing window.
#include <sys/stat.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>

#include "DialogFixture.h"
#include "app/About.h"
#include "app/FileView.h"

namespace {

// Splitting keeps empty parts, so a text that ends in a line feed gives a last empty entry:
// "a\nb\n" becomes "a", "b", "". An empty text gives one empty entry, not none.
std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const QString& line : frm_FileView->Memo->Text().split(QChar('\n'))) out.push_back(line.toStdString());
    return out;
}

// Shows a text through the main window's button; returns once the viewer closed.
void View(QWidget* button) {
    // The closing action has to be armed before the click, because the click does not return while
    // the viewer is open.
    WhenShown(frm_FileView, [] { Click(frm_FileView->btn_Exit); });
    Click(button);
}

}  // namespace

TEST(LineBreaks, EveryKindBecomesOneLineFeed) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Only CR followed by LF counts as one break. "a\n\rb" therefore holds two, and in "a\r\r\nb"
    // the first CR stands alone while the second pairs with the LF, which also makes two.
    for (const Case c : {Case{"", ""}, Case{"a", "a"}, Case{"a\nb", "a\nb"}, Case{"a\rb", "a\nb"},
                         Case{"a\r\nb", "a\nb"}, Case{"a\n\rb", "a\n\nb"}, Case{"a\r\r\nb", "a\n\nb"},
                         Case{"\n\n", "\n\n"}, Case{"end\r", "end\n"}, Case{"\r\n\r", "\n\n"}})
        EXPECT_EQ(NormaliseLineBreaks(c.in), c.out) << testing::PrintToString(std::string(c.in));
}

TEST(TextDecoding, Utf8StaysUtf8AndAnythingElseIsCodePage437) {
    EXPECT_EQ(DecodeText("Caf\xC3\xA9 \xE2\x95\x94").toStdString(), "Caf\xC3\xA9 \xE2\x95\x94");
    EXPECT_EQ(DecodeText("plain ascii").toStdString(), "plain ascii");
    // Every high byte as the system's own converter reads CP437.
    testsupport::TempDir dir;
    std::string high;
    // The run starts with 0x80, a continuation byte that cannot begin a UTF-8 sequence, so the
    // whole string has to take the code page 437 path.
    for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
    testsupport::WriteFile(dir.file("high.bin"), high);
    // An assertion that stops the test, since without the converter's output there is nothing to
    // compare with below.
    ASSERT_EQ(
        testsupport::Run("iconv -f CP437 -t UTF-8 '" + dir.file("high.bin") + "' > '" + dir.file("high.txt") + "'"), 0);
    EXPECT_EQ(DecodeText(high).toStdString(), testsupport::ReadFile(dir.file("high.txt")));
    // 0xE9 announces a three-byte UTF-8 sequence and nothing follows it. In code page 437 the byte
    // is the Greek capital theta, U+0398, which is CE 98 in UTF-8.
    EXPECT_EQ(DecodeText("Caf\xE9").toStdString(), "Caf\xCE\x98") << "a Latin-1 byte is not UTF-8: CP437 it is";
}

class Viewer : public DialogTest {};

TEST_F(Viewer, ShowsOnlyTheSecondFileOneLinePerBreak) {
    MakeRelease("Info line one\nInfo line two\n");
    // Reads the window title and checks on the way that the label named Caption shows the same
    // words. A missing label counts as empty text, so it fails the comparison instead of crashing.
    const auto caption = [] {
        const auto* strip = frm_FileView->findChild<QLabel*>("Caption");
        EXPECT_EQ(strip ? strip->text() : QString(), frm_FileView->windowTitle());
        return frm_FileView->windowTitle().toStdString();
    };
    View(frm_Main->btn_VexnNfo);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Info line one", "Info line two", ""}))
        << "lone line feeds each end a line";
    EXPECT_EQ(caption(), "Release information");
    View(frm_Main->btn_Filediz);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Aurora Drift", "A tiny release", ""})) << "only the second file";
    EXPECT_EQ(caption(), "Release description") << "each text titled by what it is";
    // Back to the first text: the title has to follow each showing, not stay at what the previous
    // one set.
    View(frm_Main->btn_VexnNfo);
    EXPECT_EQ(caption(), "Release information");
    EXPECT_TRUE(boxes.Shown.empty());

    // The memo still holds the earlier text at this point, so an empty box proves both that the
    // file is read again and that the old text is cleared.
    testsupport::WriteFile(release + "/info.nfo", "");
    View(frm_Main->btn_VexnNfo);
    EXPECT_TRUE(frm_FileView->Memo->Text().isEmpty()) << "an empty file shows an empty box";
}

TEST_F(Viewer, ACp437InfoFileShowsItsBoxArtLinedUp) {
    // ╔══╗ / ║░▓║ / ╚══╝ in code page 437, lines ended by CR LF.
    MakeRelease("\xC9\xCD\xCD\xBB\r\n\xBA\xB0\xB2\xBA\r\n\xC8\xCD\xCD\xBC Caf\x82\r\n");
    View(frm_Main->btn_VexnNfo);
    // 0xC9 would open a two-byte UTF-8 sequence, but 0xCD cannot continue it, so the file is
    // decoded as code page 437, where 0x82 is the e with acute. No CR may be left at the line
    // ends.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x90\xE2\x95\x97",
                                                 "\xE2\x95\x91\xE2\x96\x91\xE2\x96\x93\xE2\x95\x91",
                                                 "\xE2\x95\x9A\xE2\x95\x90\xE2\x95\x90\xE2\x95\x9D Caf\xC3\xA9", ""}));
    const QFont font = frm_FileView->Memo->font();
    // QFontInfo tells which font was really matched; the family of the QFont itself is only the
    // one asked for.
    EXPECT_EQ(QFontInfo(font).family(), kViewerFont) << "the font the setup script installs";
    const QFontMetricsF metrics(font);
    // The advance of a plain letter is the measure for the rest: box art lines up only if each
    // drawing character is exactly as wide.
    const qreal cell = metrics.horizontalAdvance(QChar('A'));
    for (const char16_t c : {u'\u2554', u'\u2550', u'\u2551', u'\u2591', u'\u2593', u'\u2588', u'\u00E9'})
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QChar(c)), cell) << "U+" << std::hex << int(c);
    EXPECT_TRUE(metrics.inFontUcs4(0x2554)) << "drawn by the font itself, not a fallback";
}

TEST_F(Viewer, TabsStopEveryEightColumnsAsInATerminal) {
    // Each line holds one X. The middle one reaches column 8 with eight spaces and no tab, so it
    // is the reference for the other two.
    MakeRelease("\tX\r\n        X\r\nab\tX\r\n");
    TMemo* memo = frm_FileView->Memo;
    View(frm_Main->btn_VexnNfo);
    // Where the X of each line is drawn: the rightmost light pixel of its row.
    const QImage image = memo->viewport()->grab().toImage();
    const auto xOf = [&](int line) {
        int at = -1;
        // Finds the X of the wanted line by stepping from one X to the next, which works because
        // each line has exactly one. Starting at -1 makes the first search begin at position 0.
        for (int n = 0; n <= line; ++n) at = static_cast<int>(memo->Text().indexOf(u'X', at + 1));
        const QRect cell = memo->CharacterRect(at).toAlignedRect();
        int right = -1;
        // Only the rows of the X's cell are scanned, clamped to the image, but over the full
        // width. The X is the last visible character of its line, so the rightmost light pixel
        // belongs to it. With no light pixel the result stays -1.
        for (int y = std::max(0, cell.top()); y < std::min(image.height(), cell.bottom()); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 128) right = std::max(right, x);
        return right;
    };
    // Has to hold before the comparisons mean anything: on a blank picture both sides would be -1
    // and count as equal.
    EXPECT_GT(xOf(0), 0) << "the text is drawn";
    EXPECT_EQ(xOf(0), xOf(1)) << "a tab at the start reaches column 8";
    EXPECT_EQ(xOf(2), xOf(1)) << "a tab after two characters reaches column 8 too";
}

TEST_F(Viewer, AFileThatCannotBeReadShowsTheErrorAndNoViewer) {
    MakeRelease();
    const std::string nfo = release + "/info.nfo";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string says;
    };
    const Case cases[] = {
        {"missing", [] {}, "Cannot open the file " + nfo + ": it does not exist"},
        {"a folder", [&] { std::filesystem::create_directory(nfo); },
         "Cannot read the file " + nfo + ": it is a folder"},
        {"a pipe nobody writes", [&] { ASSERT_EQ(mkfifo(nfo.c_str(), 0644), 0); },
         "Cannot read the file " + nfo + ": it is not a regular file"},
        {"/dev/zero behind a symbolic link", [&] { std::filesystem::create_symlink("/dev/zero", nfo); },
         "Cannot read the file " + nfo + ": it is not a regular file"},
        {"one byte over the limit",
         [&] {
             // Writes one byte and then grows the file by its size alone, one byte past the limit,
             // without building the contents in memory.
             testsupport::WriteFile(nfo, "x");
             std::filesystem::resize_file(nfo, kMaxViewedBytes + 1);
         },
         "The file " + nfo + " is too large to show: it is larger than 4 MB"},
    };
    // Opening a pipe without a writer can block and /dev/zero never ends, so a viewer that tried
    // to read either would hang the test.
    const testsupport::Watchdog watchdog("showing texts that cannot be read");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's object must go first, or creating the folder, pipe or link under the
        // same name would fail. The call takes a folder as well as a file, and removes a symbolic
        // link itself, not what it points to.
        std::filesystem::remove_all(nfo);
        c.make();
        boxes.Clear();
        bool shown = false;
        // If the viewer does appear, it is closed at once, so that the click returns and the test
        // fails on the flag instead of waiting for a user.
        WhenShown(frm_FileView, [&] {
            shown = true;
            frm_FileView->reject();
        });
        Click(frm_Main->btn_VexnNfo);
        // Leaves the event loop time to show a viewer that would open late, before the flag is
        // checked.
        QTest::qWait(30);
        EXPECT_FALSE(shown) << "the viewer is not shown";
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.says});
        EXPECT_FALSE(Application().Terminated());
    }
}

// The largest file the viewer takes shows whole at once, however its bytes
// fall into lines.
TEST_F(Viewer, AFileAtTheLimitShowsWholeHoweverManyOrLongItsLines) {
    MakeRelease();
    const std::string nfo = release + "/info.nfo";
    struct Case {
        const char* what;
        std::string bytes;
        int lines;
    };
    // N line breaks make N + 1 lines, the last one empty. A run of 0xDB is not valid UTF-8, so it
    // is read as code page 437 and stays one line.
    const Case cases[] = {
        {"empty lines", std::string(kMaxViewedBytes, '\n'), static_cast<int>(kMaxViewedBytes) + 1},
        {"empty lines ended by CR", std::string(kMaxViewedBytes, '\r'), static_cast<int>(kMaxViewedBytes) + 1},
        {"one line of block characters", std::string(kMaxViewedBytes, '\xDB'), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(nfo, c.bytes);
        // Created inside the loop, so each case is timed on its own.
        const testsupport::Watchdog watchdog(std::string("showing ") + c.what);
        bool shown = false;
        WhenShown(frm_FileView, [&] {
            shown = true;
            frm_FileView->reject();
        });
        Click(frm_Main->btn_VexnNfo);
        EXPECT_TRUE(shown);
        // The message is evaluated only when the check fails, and then there is at least one box
        // for front() to return.
        EXPECT_TRUE(boxes.Shown.empty()) << boxes.Texts().front();
        EXPECT_EQ(frm_FileView->Memo->LineCount(), c.lines);
        // The lengths agree because each byte becomes one UTF-16 unit: a line feed stays, a lone
        // CR turns into a line feed, and 0xDB becomes U+2588.
        EXPECT_EQ(frm_FileView->Memo->Text().size(), qsizetype(c.bytes.size())) << "every character is there";
    }
}

class ClosingWindow : public DialogTest {};

TEST_F(ClosingWindow, PlaysTheClipThenTheProgramEnds) {
    MakeRelease();
    bool playing = false, framed = false;
    WhenShown(frm_About, [&] {
        // Sampled while the window is open, since the clip has stopped by the time the click below
        // returns. The wait runs the event loop until the clip is active, for two seconds at most.
        playing = QTest::qWaitFor([] { return frm_About->AniLogo->Active(); }, 2000);
        framed = !frm_About->AniLogo->Frame().isNull();
        Click(frm_About->btn_Exit);
    });
    Click(frm_Main->btn_Exit);
    EXPECT_TRUE(playing) << "the clip starts when the window is shown";
    EXPECT_TRUE(framed);
    EXPECT_FALSE(frm_About->AniLogo->Active()) << "and stops when it closes";
    EXPECT_TRUE(Application().Terminated());
    EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(ClosingWindow, AClipThatCannotBePlayedShowsTheErrorAndTheProgramStaysOpen) {
    MakeRelease();
    const std::string clip = release + "/outro.avi";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string says;
    };
    const Case cases[] = {
        {"a broken clip",
         [&] {
             // The literal is split so that the A of AVI is not taken as a further hexadecimal
             // digit of the escape before it.
             testsupport::WriteFile(clip,
                                    "RIFF\x10\x00\x00\x00"
                                    "AVI LIST");
         },
         "Cannot play the clip " + clip},
        {"a pipe nobody writes", [&] { ASSERT_EQ(mkfifo(clip.c_str(), 0644), 0); },
         "Cannot play the clip " + clip + ": it is not a regular file"},
        {"/dev/zero behind a symbolic link", [&] { std::filesystem::create_symlink("/dev/zero", clip); },
         "Cannot play the clip " + clip + ": it is not a regular file"},
    };
    const testsupport::Watchdog watchdog("opening clips that cannot be played");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A plain remove is enough here, as no case creates a folder; for the link it deletes the
        // link only.
        std::filesystem::remove(clip);
        c.make();
        boxes.Clear();
        bool shown = false;
        WhenShown(frm_About, [&] {
            shown = true;
            frm_About->reject();
        });
        Click(frm_Main->btn_Exit);
        QTest::qWait(30);
        EXPECT_FALSE(shown) << "the closing window is not shown";
        // Stops the test if there is no box, because the next lines index the first one.
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::Error);
        // Only the beginning is compared: for the broken clip the case fixes no wording after the
        // path.
        EXPECT_TRUE(boxes.Shown[0].Text.starts_with(c.says)) << boxes.Shown[0].Text;
        EXPECT_FALSE(Application().Terminated()) << "the program stays open";
    }
}
