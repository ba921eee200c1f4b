// Start-up: install.ini read by the main window, its checks and messages, and
// the program ending after a faulty one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDialog>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "DialogFixture.h"
#include "ReleaseFixture.h"
#include "app/About.h"
#include "app/ChangeDir.h"
#include "app/FileView.h"
#include "app/Install.h"
#include "app/NewDir.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "support/IntegerTexts.h"

namespace {

using StartUp = ReleaseTest;

// Constructing the form is enough to read and check install.ini; the form is not shown here, which
// is why the scrolling line must still be inactive at the end.
TEST_F(StartUp, AGoodDescriptionFillsTheWindowAndRequestsNothing) {
    keys["sInstallDir"] = "Games/Pack";
    keys["sScrollText"] = "  Greetings to all  ";
    WriteIni();
    // A relative sInstallDir is resolved while the form is constructed, so the current folder has
    // to be set before that.
    FileSystem::SetCurrentDir(dir.str());
    const Tfrm_Main form;

    EXPECT_TRUE(boxes.Shown.empty()) << (boxes.Shown.empty() ? "" : boxes.Shown[0].Text);
    EXPECT_FALSE(Application().Terminated());
    EXPECT_EQ(form.m_Title->text(), "Aurora Drift");
    EXPECT_EQ(form.InstallDir(), dir.str() + "/Games/Pack") << "made full against the current folder";
    EXPECT_EQ(form.SpaceRequired(), 12);
    EXPECT_EQ(form.RarFile(), Path("pack.rar"));
    EXPECT_EQ(form.DizFile(), Path("file_id.diz"));
    EXPECT_EQ(form.NfoFile(), Path("info.nfo"));
    EXPECT_EQ(form.AviFile(), Path("outro.avi"));
    EXPECT_EQ(form.m_MidiPlayer->FileName, Path("tune.mid"));
    EXPECT_EQ(form.m_InstallNotes0->text(), "First note");
    EXPECT_EQ(form.m_InstallNotes1->text(), "Second note");
    EXPECT_EQ(form.m_InstallNotes2->text(), "");
    EXPECT_EQ(form.m_InstallNotes3->text(), "Fourth note");
    // The blanks around sScrollText are dropped and the credit follows after a single space.
    EXPECT_EQ(form.m_ScrollText->Caption(), "Greetings to all VEXN Installer Original Code Morvel Modified By Quillan");
    EXPECT_FALSE(form.m_ScrollText->Active()) << "the line scrolls from the first activation on";
}

TEST_F(StartUp, TheDescriptionIsReadAsTheProfileReaderReadsIt) {
    // Other letter case, quotes, blanks, Windows separators in file keys.
    testsupport::WriteFile(Path("data/pack.rar"), "Rar!");
    // Written by hand instead of through WriteIni, which could give neither the odd letter case
    // and blanks around the equals sign nor the bare LF line ends. sScrollText is left out so that
    // only the credit remains to scroll.
    testsupport::WriteFile(dir.file("install.ini"),
                           "[INSTALL]\n"
                           "STITLE = \"  Quoted Title  \"\n"
                           "sinstalldir=/srv/games\n"
                           "nSpaceRequired = 0x20\n"
                           "sRarFile=data\\pack.rar\n"
                           "sDizFile=file_id.diz\nsNfoFile=info.nfo\nsMidiFile=tune.mid\nsAviFile=outro.avi\n"
                           "[notes]\nSLINE0=note\n");
    const Tfrm_Main form;
    EXPECT_TRUE(boxes.Shown.empty()) << (boxes.Shown.empty() ? "" : boxes.Shown[0].Text);
    // Quotes are removed but the blanks inside them stay, unlike the blanks of an unquoted value,
    // which are trimmed.
    EXPECT_EQ(form.m_Title->text(), "  Quoted Title  ");
    EXPECT_EQ(form.InstallDir(), "/srv/games");
    // 0x20 is read as hexadecimal, so it gives 32 and not 0 or 20.
    EXPECT_EQ(form.SpaceRequired(), 32);
    EXPECT_EQ(form.RarFile(), Path("data/pack.rar")) << "a backslash in a file key separates folders";
    EXPECT_EQ(form.m_InstallNotes0->text(), "note");
    EXPECT_EQ(form.m_ScrollText->Caption(), kCreditText) << "no scrolling text: only the credit";
}

// A description saved by a Windows editor: the window shows its title and
// finds the files it names, as from one saved in UTF-8.
TEST_F(StartUp, ADescriptionInUtf16OrWindows1252ShowsItsTitleAndFindsItsFiles) {
    // On disk the name is in UTF-8, so the info file is found only if the name in install.ini is
    // converted from its own encoding to these bytes.
    testsupport::WriteFile(Path("caf\xC3\xA9.nfo"), "info\r\n");
    const std::u16string utf16 =
        u"[install]\r\nsTitle=Caf\u00E9 \u20AC5\r\nsInstallDir=/srv/jeux\r\nnSpaceRequired=1\r\n"
        u"sRarFile=pack.rar\r\nsDizFile=file_id.diz\r\nsNfoFile=caf\u00E9.nfo\r\nsMidiFile=tune.mid\r\n"
        u"sAviFile=outro.avi\r\n[Notes]\r\nsLine0=\u00C7a marche\r\n";
    // FF FE is the byte order mark of little-endian UTF-16. The loop then puts the low byte of
    // each unit first: the euro sign, U+20AC, becomes AC 20.
    std::string utf16le = "\xFF\xFE";
    for (const char16_t unit : utf16) {
        utf16le += static_cast<char>(unit & 0xFF);
        utf16le += static_cast<char>(unit >> 8);
    }
    // The literals are split after \x80 and \xC7 because a hex escape takes in every hex digit
    // that follows, and both the 5 and the a would count as one. Lines end in CR alone here.
    const std::string windows1252 =
        "[install]\rsTitle=Caf\xE9 \x80" "5\rsInstallDir=/srv/jeux\rnSpaceRequired=1\rsRarFile=pack.rar\r"
        "sDizFile=file_id.diz\rsNfoFile=caf\xE9.nfo\rsMidiFile=tune.mid\rsAviFile=outro.avi\r[Notes]\r"
        "sLine0=\xC7" "a marche\r";
    for (const auto& [what, bytes] : {std::pair{"UTF-16LE, CR LF", utf16le}, {"Windows-1252, CR alone", windows1252}}) {
        SCOPED_TRACE(what);
        // Each turn overwrites install.ini before the form is built, and both encodings must give
        // the same results: E9 in Windows-1252 and the unit 00E9 in UTF-16 both end as C3 A9.
        testsupport::WriteFile(Path("install.ini"), bytes);
        boxes.Clear();
        const Tfrm_Main form;
        EXPECT_TRUE(boxes.Shown.empty()) << (boxes.Shown.empty() ? "" : boxes.Shown[0].Text);
        EXPECT_EQ(form.m_Title->text(), QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC" "5"));
        EXPECT_EQ(form.NfoFile(), Path("caf\xC3\xA9.nfo"));
        EXPECT_EQ(form.m_InstallNotes0->text(), QString::fromUtf8("\xC3\x87" "a marche"));
    }
}

TEST_F(StartUp, TheDestinationMayStartInTheHomeFolder) {
    testsupport::ScopedEnvironment environment;
    environment.Set("HOME", dir.str());
    struct Case {
        const char* value;
        std::string expected;
    };
    // HOME and the current folder are the same folder here, so only the shape of the result tells
    // the cases apart: "~other/x" keeps its tilde as an ordinary name, because only "~" alone or
    // before a separator stands for the home folder.
    FileSystem::SetCurrentDir(dir.str());
    for (const Case& c :
         {Case{"~/Games/Aurora", dir.str() + "/Games/Aurora"}, Case{"~", dir.str()},
          Case{"~other/x", dir.str() + "/~other/x"}, Case{"/abs/./x/../y", "/abs/y"}, Case{"rel", dir.str() + "/rel"},
          Case{"", ""}, Case{"~\\Games\\Aurora", dir.str() + "/Games/Aurora"},
          Case{"..\\up\\.\\x\\", dir.path().parent_path().string() + "/up/x/"}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ExpandInstallDir(c.value), c.expected);
    }
    // One of these values goes through install.ini as well, to show that the window keeps the
    // expanded path and not the text as written.
    keys["sInstallDir"] = "~/Games/Aurora";
    WriteIni();
    const Tfrm_Main form;
    EXPECT_EQ(form.InstallDir(), dir.str() + "/Games/Aurora");
}

// What the window shows as the destination is where the files land, byte for
// byte, and where the folder dialog opens: a description that is no UTF-8 is
// read in Windows-1252, a Windows separator separates. (A folder whose name
// is no UTF-8, chosen in the dialog, keeps its bytes: ChangeDirTest.)
class StartUpDestination : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        MakeRelease();
    }
    // Starts the windows again on install.ini with this sInstallDir.
    void Restart(const std::string& InstallDir) {
        // The old windows go first and install.ini is rewritten before CreateForms, because the
        // main window reads the file only while it is being built.
        FreeForms();
        std::string ini = testsupport::ReadFile(release + "/install.ini");
        // Needs an sInstallDir= line ended by CR LF. Only the text between the equals sign and
        // that line end is replaced, so the rest of the description stays as it was.
        const std::size_t at = ini.find("sInstallDir=") + std::string("sInstallDir=").size();
        ini.replace(at, ini.find("\r\n", at) - at, InstallDir);
        testsupport::WriteFile(release + "/install.ini", ini);
        CreateForms();
    }
};

TEST_F(StartUpDestination, TheFilesLandInTheFolderShownAndTheFolderDialogOpensIt) {
    struct Case {
        const char* name;
        std::string value;   // sInstallDir as written
        std::string folder;  // where the files must land
        std::string shown;
        std::string parent;  // and what that folder's parent then holds
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"a Windows-1252 byte in a folder name: the description is read in that code page",
         dir.file("games/caf\xE9/Pack"),
         dir.file("games/caf\xC3\xA9/Pack"),
         dir.file("games/caf\xC3\xA9/Pack"),
         dir.file("games"),
         {"aurora", "caf\xC3\xA9"}},
        {"written with backslashes",
         "..\\Games\\Pack",
         dir.file("Games/Pack"),
         dir.file("Games/Pack"),
         dir.file("Games"),
         {"Pack"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileSystem::SetCurrentDir(release);  // a relative destination starts here
        Restart(c.value);
        ASSERT_TRUE(boxes.Shown.empty()) << boxes.Texts().front();
        EXPECT_EQ(frm_Main->m_InstallDir->text().toStdString(), c.shown);
        EXPECT_EQ(frm_Main->InstallDir(), c.folder);

        Install();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{Confirmation(4, c.folder)});
        boxes.Clear();
        EXPECT_TRUE(rarfixtures::ReadTree(c.folder) == tree) << "the release is not whole in " << c.folder;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(c.parent))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << "the folder's name on disk";

        std::string listed;
        WhenShown(frm_ChangeDir, [&] {
            listed = frm_ChangeDir->GetChosenDir();
            Click(frm_ChangeDir->rsFlyOverButton3);
        });
        Click(frm_Main->btn_ChangeDir);
        EXPECT_EQ(listed, c.folder) << "the folder dialog opens on the destination";
    }
}

TEST_F(StartUp, SpaceRequiredConvertsLikeTheClassLibraryAndOnlyZeroIsRefused) {
    for (const testsupport::IntegerText& c : testsupport::kIntegerTexts) {
        SCOPED_TRACE(std::string("nSpaceRequired=") + c.text);
        boxes.Clear();
        // A row that converts to zero asks the program to end, and that request would otherwise
        // carry over and fail the next row's check.
        Application().ClearTermination();
        keys["nSpaceRequired"] = c.text;
        WriteIni();
        const Tfrm_Main form;
        EXPECT_EQ(form.SpaceRequired(), c.expected);
        // Text that is no number counts as zero too: "12MB", used in the faulty descriptions
        // below, gets this same message. A value other than zero passes without a box.
        if (c.expected == 0) {
            EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"The ident nSpaceRequied is empty"});
            EXPECT_TRUE(Application().Terminated());
        } else {
            EXPECT_TRUE(boxes.Shown.empty());
            EXPECT_FALSE(Application().Terminated());
        }
    }
}

// Each faulty description gives its messages in order, each in the error
// box; then the program ends by itself, without the main window being shown.
TEST_F(StartUp, AFaultyDescriptionShowsEveryMessageInOrderAndTheProgramEnds) {
    const std::string d = dir.str();
    const auto empty = [](const std::string& key) { return "The ident (" + key + ") on the install is empty"; };
    const auto notFound = [](const std::string& path) { return "File not found (" + path + ")"; };

    // What follows a description that cannot be read: every key is empty.
    const auto unread = [&](const std::string& first) {
        // Each of the five file keys gives two messages: its value is empty, and the empty name
        // added to the folder gives the folder with a slash, which is no regular file. With the
        // first message and those for title, destination and space that makes 14.
        return std::vector<std::string>{first,
                                        empty("sTitle"),
                                        empty("sInstallDir"),
                                        "The ident nSpaceRequied is empty",
                                        empty("sRarFile"),
                                        notFound(d + "/"),
                                        empty("sDizFile"),
                                        notFound(d + "/"),
                                        empty("sNfoFile"),
                                        notFound(d + "/"),
                                        empty("sMidiFile"),
                                        notFound(d + "/"),
                                        empty("sAviFile"),
                                        notFound(d + "/")};
    };
    const std::string ini = d + "/install.ini";
    // Returns a function that makes the pipe later, once the row's install.ini is in place. The
    // path is captured by value because the string passed in may be a temporary that is gone by
    // then.
    const auto pipe = [](const std::string& path) { return [path] { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }; };
    const auto zero = [](const std::string& path) {
        return [path] { std::filesystem::create_symlink("/dev/zero", path); };
    };

    struct Case {
        const char* name;
        std::map<std::string, std::optional<std::string>> changes;
        // WriteIni is skipped for the row, which leaves the path free for make to put a pipe or a
        // link there.
        bool noIni;
        std::vector<std::string> messages;
        std::function<void()> make = {};  // after install.ini is written
    };
    // The row over the limit appends one comment line that alone has kMaxProfileBytes dashes, so
    // the whole file is refused and every key reads as empty. Elsewhere the faults are
    // independent: a bad key adds its own messages and the later keys are still checked.
    const std::vector<Case> cases = {
        {"no install.ini", {}, true, unread(notFound(ini))},
        {"install.ini a pipe nobody writes", {}, true, unread(notFound(ini)), pipe(ini)},
        {"install.ini /dev/zero behind a symbolic link", {}, true, unread(notFound(ini)), zero(ini)},
        {"install.ini over its limit",
         {},
         false,
         unread("Cannot read the file " + ini + ": it is larger than 1 MB"),
         [&] { std::ofstream(ini, std::ios::app) << ";" << std::string(kMaxProfileBytes, '-') << "\r\n"; }},
        {"the archive a pipe nobody writes", {{"sRarFile", "pipe"}}, false, {notFound(d + "/pipe")}, pipe(d + "/pipe")},
        {"the info text /dev/zero behind a symbolic link",
         {{"sNfoFile", "zero"}},
         false,
         {notFound(d + "/zero")},
         zero(d + "/zero")},
        {"the tune and the clip pipes",
         {{"sMidiFile", "tune.pipe"}, {"sAviFile", "clip.pipe"}},
         false,
         {notFound(d + "/tune.pipe"), notFound(d + "/clip.pipe")},
         [&] {
             // The second pair of parentheses runs the function that pipe returns; without it no
             // pipe would be made.
             pipe(d + "/tune.pipe")();
             pipe(d + "/clip.pipe")();
         }},
        {"empty title", {{"sTitle", ""}}, false, {empty("sTitle")}},
        {"title missing, destination blank",
         {{"sTitle", std::nullopt}, {"sInstallDir", "   "}},
         false,
         {empty("sTitle"), empty("sInstallDir")}},
        {"space with a unit", {{"nSpaceRequired", "12MB"}}, false, {"The ident nSpaceRequied is empty"}},
        {"archive is a folder", {{"sRarFile", "."}}, false, {notFound(d + "/.")}},
        {"description missing", {{"sDizFile", "gone.diz"}}, false, {notFound(d + "/gone.diz")}},
        {"absolute path is appended as written",
         {{"sNfoFile", "/etc/hostname"}},
         false,
         {notFound(d + "//etc/hostname")}},
        {"empty tune key", {{"sMidiFile", ""}}, false, {empty("sMidiFile"), notFound(d + "/")}},
        {"faults far apart",
         {{"sTitle", ""}, {"sAviFile", "outro.mkv"}},
         false,
         {empty("sTitle"), notFound(d + "/outro.mkv")}},
    };
    // Opening a pipe for reading waits until somebody writes to it, and /dev/zero has no end, so a
    // program that read one of these would hang instead of failing a check.
    const testsupport::Watchdog watchdog("starting with files that are no regular files");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        Application().ClearTermination();
        // The previous row may have left a pipe or a link here. Writing install.ini would then
        // block or go through the link, and mkfifo fails on a name that exists. Removing a link
        // leaves its target alone.
        std::remove(Path("install.ini").c_str());
        // The row's changes are needed only while WriteIni runs; putting the saved keys back lets
        // the next row start from a good description.
        auto saved = keys;
        for (const auto& [key, value] : c.changes) keys[key] = value;
        if (!c.noIni) WriteIni();
        keys = saved;
        // Comes after WriteIni because the row over the limit appends to the file just written.
        if (c.make) c.make();

        bool mainShownDuringBoxes = false;
        // Runs for each box and keeps a true result once seen. The null test is needed because a
        // box can come up while the main window is still being built.
        boxes.OnShow = [&](const TMessageBoxRecorder::Box&) {
            mainShownDuringBoxes |= frm_Main && frm_Main->isVisible();
        };
        // Nothing here closes a window, so the call returns only if the faulty description itself
        // ends the program.
        EXPECT_EQ(RunProgram(), 0) << "the program ends by itself with status 0";
        // The callback refers to a variable of this loop turn, so it must not outlive it.
        boxes.OnShow = nullptr;
        EXPECT_EQ(boxes.Texts(), c.messages);
        for (const auto& box : boxes.Shown) EXPECT_EQ(box.Kind, TMessageBoxKind::Error);
        EXPECT_FALSE(mainShownDuringBoxes);
        EXPECT_EQ(frm_Main, nullptr) << "the windows are freed when the program ends";
    }
}

TEST_F(StartUp, AGoodDescriptionRunsUntilTheMainWindowIsClosed) {
    WriteIni();
    bool shown = false;
    // Close it once it shows (a loaded machine may take a while), or after
    // ten seconds without it.
    QTimer poll;
    int waited = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        shown = frm_Main && frm_Main->isVisible();
        // Ticks count only while the main window exists. At 10 ms each, more than 1000 of them
        // make the ten seconds, after which the window is closed even if it never showed, so that
        // the test fails instead of hanging.
        if (frm_Main && (shown || ++waited > 1000)) {
            poll.stop();
            frm_Main->close();
        }
    });
    // Started before RunProgram, which does not return until the window is closed; the ticks
    // arrive through the program's own message loop.
    poll.start(10);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(shown) << "the message loop shows the main window";
    EXPECT_EQ(frm_Main, nullptr);
    // Only the tune may have had something to say (there is no sound card here).
    for (const auto& text : boxes.Texts()) EXPECT_NE(text.find("tune"), std::string::npos) << text;
}

TEST_F(StartUp, TheSixWindowsAreMadeOnceMainWindowFirst) {
    WriteIni();
    CreateForms();
    ASSERT_NE(frm_Main, nullptr);
    // Copies the pointers, so it has to come after CreateForms. The order matters, as the list is
    // compared below with the order of the children.
    const std::vector<QWidget*> dialogs = {frm_ChangeDir, frm_NewDir, frm_Install, frm_FileView, frm_About};
    for (QWidget* dialog : dialogs) {
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->parentWidget(), frm_Main) << "made after the main window, which owns it";
        EXPECT_FALSE(dialog->isVisible());
    }
    // The main window lists its children in the order they were made.
    std::vector<QWidget*> made;
    // The main window's children also include its own controls; the cast keeps just the dialogs.
    for (QObject* child : frm_Main->children())
        if (auto* dialog = qobject_cast<QDialog*>(child)) made.push_back(dialog);
    EXPECT_EQ(made, dialogs) << "ChangeDir, NewDir, Install, FileView, About: each once, in this order";
    FreeForms();
    EXPECT_EQ(frm_About, nullptr);
}

// The style is passed in, so the rules of both systems are tested on whichever one runs the test.
TEST(AppDirPath, FindsTheFileInTheExecutablesFolderInBothPathStyles) {
    struct Case {
        PathStyle style;
        const char* exe;
        const char* file;
        const char* expected;
    };
    // The file is appended even when it is absolute, as with "D:\pack.rar", and an empty name
    // leaves the folder with its separator. Posix style turns backslashes into slashes and treats
    // a colon as an ordinary character; Windows style keeps a forward slash as written and gives a
    // bare "C:" its backslash.
    const Case cases[] = {
        {PathStyle::Windows, "C:\\setup.exe", "install.ini", "C:\\install.ini"},
        {PathStyle::Windows, "C:\\Games\\Setup\\setup.exe", "install.ini", "C:\\Games\\Setup\\install.ini"},
        {PathStyle::Windows, "C:\\Games\\Setup\\setup.exe", "data\\setup.rar", "C:\\Games\\Setup\\data\\setup.rar"},
        {PathStyle::Windows, "C:\\Games\\Setup\\setup.exe", "D:\\pack.rar", "C:\\Games\\Setup\\D:\\pack.rar"},
        {PathStyle::Windows, "C:\\Games\\Setup\\setup.exe", "", "C:\\Games\\Setup\\"},
        {PathStyle::Windows, "C:\\Games\\Setup\\setup.exe", "a/b.rar", "C:\\Games\\Setup\\a/b.rar"},
        {PathStyle::Windows, "\\\\server\\share\\setup.exe", "install.ini", "\\\\server\\share\\install.ini"},
        {PathStyle::Windows, "C:setup.exe", "install.ini", "C:\\install.ini"},
        {PathStyle::Posix, "/setup", "install.ini", "/install.ini"},
        {PathStyle::Posix, "/opt/release/setup", "install.ini", "/opt/release/install.ini"},
        {PathStyle::Posix, "/opt/release/setup", "data\\pack.rar", "/opt/release/data/pack.rar"},
        {PathStyle::Posix, "/opt/release/setup", "data/pack.rar", "/opt/release/data/pack.rar"},
        {PathStyle::Posix, "/opt/release/setup", "", "/opt/release/"},
        {PathStyle::Posix, "/opt/release/setup", "/abs/pack.rar", "/opt/release//abs/pack.rar"},
        {PathStyle::Posix, "/opt/rel:ease/setup", "C:pack.rar", "/opt/rel:ease/C:pack.rar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + " + " + c.file);
        EXPECT_EQ(AppDirPath(c.exe, c.file, c.style), c.expected);
    }
}

}  // namespace
