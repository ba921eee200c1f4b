// The text viewer with the release's texts, and the closing window.
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>

#include "DialogFixture.h"
#include "app/About.h"
#include "app/FileView.h"

namespace {

std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const QString& line : frm_FileView->Memo->toPlainText().split(QChar('\n'))) out.push_back(line.toStdString());
    return out;
}

// Shows a text through the main window's button; returns once the viewer closed.
void View(QWidget* button) {
    WhenShown(frm_FileView, [] { Click(frm_FileView->btn_Exit); });
    Click(button);
}

}  // namespace

TEST(LineBreaks, EveryKindBecomesCrLf) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case c : {Case{"", ""}, Case{"a", "a"}, Case{"a\nb", "a\r\nb"}, Case{"a\rb", "a\r\nb"},
                         Case{"a\r\nb", "a\r\nb"}, Case{"a\n\rb", "a\r\n\r\nb"}, Case{"a\r\r\nb", "a\r\n\r\nb"},
                         Case{"\n\n", "\r\n\r\n"}, Case{"end\r", "end\r\n"}})
        EXPECT_EQ(NormaliseLineBreaks(c.in), c.out) << testing::PrintToString(std::string(c.in));
}

TEST(TextDecoding, Utf8StaysUtf8AndAnythingElseIsCodePage437) {
    EXPECT_EQ(DecodeText("Caf\xC3\xA9 \xE2\x95\x94").toStdString(), "Caf\xC3\xA9 \xE2\x95\x94");
    EXPECT_EQ(DecodeText("plain ascii").toStdString(), "plain ascii");
    // Every high byte as the system's own converter reads CP437.
    testsupport::TempDir dir;
    std::string high;
    for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
    testsupport::WriteFile(dir.file("high.bin"), high);
    ASSERT_EQ(
        testsupport::Run("iconv -f CP437 -t UTF-8 '" + dir.file("high.bin") + "' > '" + dir.file("high.txt") + "'"), 0);
    EXPECT_EQ(DecodeText(high).toStdString(), testsupport::ReadFile(dir.file("high.txt")));
    EXPECT_EQ(DecodeText("Caf\xE9").toStdString(), "Caf\xCE\x98") << "a Latin-1 byte is not UTF-8: CP437 it is";
}

class Viewer : public DialogTest {};

TEST_F(Viewer, ShowsOnlyTheSecondFileOneLinePerBreak) {
    MakeRelease("Info line one\nInfo line two\n");
    View(frm_Main->btn_VexnNfo);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Info line one", "Info line two", ""}))
        << "lone line feeds each end a line";
    View(frm_Main->btn_Filediz);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Aurora Drift", "A tiny release", ""})) << "only the second file";
    EXPECT_TRUE(boxes.Shown.empty());

    testsupport::WriteFile(release + "/info.nfo", "");
    View(frm_Main->btn_VexnNfo);
    EXPECT_TRUE(frm_FileView->Memo->toPlainText().isEmpty()) << "an empty file shows an empty box";
}

TEST_F(Viewer, ACp437InfoFileShowsItsBoxArtLinedUp) {
    // ╔══╗ / ║░▓║ / ╚══╝ in code page 437, lines ended by CR LF.
    MakeRelease("\xC9\xCD\xCD\xBB\r\n\xBA\xB0\xB2\xBA\r\n\xC8\xCD\xCD\xBC Caf\x82\r\n");
    View(frm_Main->btn_VexnNfo);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x90\xE2\x95\x97",
                                                 "\xE2\x95\x91\xE2\x96\x91\xE2\x96\x93\xE2\x95\x91",
                                                 "\xE2\x95\x9A\xE2\x95\x90\xE2\x95\x90\xE2\x95\x9D Caf\xC3\xA9", ""}));
    const QFont font = frm_FileView->Memo->font();
    EXPECT_EQ(QFontInfo(font).family(), kViewerFont) << "the font the setup script installs";
    const QFontMetricsF metrics(font);
    const qreal cell = metrics.horizontalAdvance(QChar('A'));
    for (const char16_t c : {u'\u2554', u'\u2550', u'\u2551', u'\u2591', u'\u2593', u'\u2588', u'\u00E9'})
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QChar(c)), cell) << "U+" << std::hex << int(c);
    EXPECT_TRUE(metrics.inFontUcs4(0x2554)) << "drawn by the font itself, not a fallback";
}

TEST_F(Viewer, TabsStopEveryEightColumnsAsInATerminal) {
    MakeRelease("\tX\r\n        X\r\nab\tX\r\n");
    View(frm_Main->btn_VexnNfo);
    // Where the X of each line is drawn.
    const auto xOf = [](int line) {
        QTextCursor cursor(frm_FileView->Memo->document()->findBlockByNumber(line));
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.movePosition(QTextCursor::Left);
        return frm_FileView->Memo->cursorRect(cursor).x();
    };
    EXPECT_EQ(xOf(0), xOf(1)) << "a tab at the start reaches column 8";
    EXPECT_EQ(xOf(2), xOf(1)) << "a tab after two characters reaches column 8 too";
}

TEST_F(Viewer, AFileThatCannotBeReadShowsTheErrorAndNoViewer) {
    MakeRelease();
    const std::string nfo = release + "/info.nfo";
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* says;
    };
    const Case cases[] = {
        {"missing", [&] { std::filesystem::remove(nfo); }, "Cannot open the file "},
        {"a folder", [&] { std::filesystem::create_directory(nfo); }, "Cannot read the file "},
        {"too large",
         [&] {
             std::filesystem::remove(nfo);
             testsupport::WriteFile(nfo, "x");
             std::filesystem::resize_file(nfo, kMaxViewedBytes + 1);
         },
         "The file "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(nfo);
        c.make();
        boxes.Clear();
        bool shown = false;
        WhenShown(frm_FileView, [&] {
            shown = true;
            frm_FileView->reject();
        });
        Click(frm_Main->btn_VexnNfo);
        QTest::qWait(30);
        EXPECT_FALSE(shown) << "the viewer is not shown";
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text.find(c.says + nfo), 0u) << boxes.Shown[0].Text;
        EXPECT_FALSE(Application().Terminated());
    }
}

class ClosingWindow : public DialogTest {};

TEST_F(ClosingWindow, PlaysTheClipThenTheProgramEnds) {
    MakeRelease();
    bool playing = false, framed = false;
    WhenShown(frm_About, [&] {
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
    testsupport::WriteFile(release + "/outro.avi",
                           "RIFF\x10\x00\x00\x00"
                           "AVI LIST");
    bool shown = false;
    WhenShown(frm_About, [&] {
        shown = true;
        frm_About->reject();
    });
    Click(frm_Main->btn_Exit);
    QTest::qWait(30);
    EXPECT_FALSE(shown) << "the closing window is not shown";
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::Error);
    EXPECT_TRUE(boxes.Shown[0].Text.starts_with("Cannot play the clip " + release + "/outro.avi"))
        << boxes.Shown[0].Text;
    EXPECT_FALSE(Application().Terminated()) << "the program stays open";
}
