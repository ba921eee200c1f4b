// The folder dialog and the new-folder dialog, on real folders.
#include <stdlib.h>
#include <sys/stat.h>

#include <QClipboard>
#include <QImage>
#include <algorithm>
#include <functional>

#include "DialogFixture.h"
#include "app/ChangeDir.h"
#include "app/NewDir.h"
#include "platform/FileSystem.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> SubFolders(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path))
        if (e.is_directory()) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Whether the label is drawn in the colour: some pixel of its text has it.
bool DrawnIn(QLabel* label, const QColor& colour) {
    label->resize(label->sizeHint());
    const QImage image = label->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 8 && std::abs(c.green() - colour.green()) < 8 &&
                std::abs(c.blue() - colour.blue()) < 8)
                return true;
        }
    return false;
}

// Megabytes free on the volume of path, as the dialog counts them.
std::int64_t FreeMegabytes(const std::string& path) {
    const auto bytes = FileSystem::FreeBytes(path);
    return bytes ? static_cast<std::int64_t>(*bytes / 1000000) : -1;
}

std::int64_t ShownFreeMegabytes() { return frm_ChangeDir->m_FreeSpace->text().chopped(3).toLongLong(); }

// A volume in use may gain or lose a little while the test looks.
bool Near(std::int64_t a, std::int64_t b) { return std::abs(a - b) <= 2; }

// What the dialog shows after act is the free space of path's volume. Other
// tests write to the same disk meanwhile, so the figure is held against the
// volume's free space just before and just after act, not at another moment.
testing::AssertionResult ShowsFreeSpaceOf(const std::string& path, const std::function<void()>& act) {
    const std::int64_t before = FreeMegabytes(path);
    act();
    const std::int64_t shown = ShownFreeMegabytes();
    const std::int64_t after = FreeMegabytes(path);
    if (shown >= std::min(before, after) - 2 && shown <= std::max(before, after) + 2)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << shown << " MB shown, " << before << " to " << after
                                       << " MB free on the volume of " << path;
}

// A folder in /dev/shm, a tmpfs and so a volume of its own on most machines.
struct ShmFolder {
    std::string path;
    ShmFolder() {
        std::string pattern = "/dev/shm/installer-test-XXXXXX";
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~ShmFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

bool SameVolume(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

}  // namespace

class FolderDialog : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        fs::create_directories(dir.file("other/inner"));
        MakeRelease();
    }
};

TEST_F(FolderDialog, OkTakesTheOpenFolderAndCancelChangesNothing) {
    struct Case {
        std::string open;
        bool ok;
        std::string label;
    };
    const Case cases[] = {{dir.file("other"), false, dest},
                          {dir.file("other"), true, dir.file("other")},
                          {"/", true, "/"},
                          {dir.file("other/inner"), true, dir.file("other/inner")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.open);
        const std::string before = frm_Main->InstallDir();
        WhenShown(frm_ChangeDir, [&] {
            frm_ChangeDir->DirectoryListBox->SetDirectory(c.open);
            Click(c.ok ? frm_ChangeDir->btn_Ok : frm_ChangeDir->rsFlyOverButton3);
        });
        Click(frm_Main->btn_ChangeDir);
        EXPECT_FALSE(frm_ChangeDir->isVisible());
        EXPECT_EQ(frm_Main->InstallDir(), c.ok ? c.label : before);
        EXPECT_EQ(FileSystem::CurrentDir(), c.open) << "the list made its folder current either way";
    }
}

TEST_F(FolderDialog, TheStartFolderOrItsNearestExistingFolderOpensTheListAndItsNameIsSuggested) {
    struct Case {
        std::string start;
        std::string listAfter;
        std::string suggested;
    };
    // A folder not made yet opens the list at its nearest folder that is.
    const Case cases[] = {{dir.file("other/inner"), dir.file("other/inner"), "inner"},
                          {dir.file("other/Missing"), dir.file("other"), "Missing"},
                          {dir.file("other/inner/Missing/Deeper"), dir.file("other/inner"), "Deeper"},
                          {"/", "/", ""},
                          {dest, dest, "aurora"}};
    for (const Case& c : cases) {
        frm_ChangeDir->SetStartDir(c.start);
        EXPECT_EQ(frm_ChangeDir->GetChosenDir(), c.listAfter) << c.start;
        EXPECT_EQ(frm_NewDir->GetFolderName(), c.suggested) << c.start;
    }
    EXPECT_TRUE(boxes.Shown.empty()) << "a missing start folder gives no message";
}

TEST_F(FolderDialog, FreeSpaceIsRedUnlessItIsMoreThanRequired) {
    frm_ChangeDir->SetStartDir(dest);
    // The volume's free space may move while the test runs: read it from the
    // label after each refresh and judge against that.
    const auto shownFree = [] { return frm_ChangeDir->m_FreeSpace->text().chopped(3).toLongLong(); };
    frm_ChangeDir->ShowDiskSpace();
    const auto bytes = FileSystem::FreeBytes(dest);
    ASSERT_TRUE(bytes);
    ASSERT_GT(*bytes, 2000000u) << "the test needs a few free megabytes";
    EXPECT_EQ(frm_ChangeDir->m_FreeSpace->text(), QString::number(*bytes / 1000000) + " MB");

    struct Case {
        const char* what;
        std::int64_t offset;  // required = free + offset
        bool silver;
    };
    for (const Case c : {Case{"equal is red", 0, false}, Case{"one more free is silver", -1, true},
                         Case{"more required is red", 5, false}}) {
        bool judged = false;
        for (int attempt = 0; attempt < 5 && !judged; ++attempt) {
            const auto free = shownFree();
            frm_ChangeDir->SetNeededSpace(static_cast<std::int32_t>(free + c.offset));
            frm_ChangeDir->ShowDiskSpace();
            judged = shownFree() == free;
        }
        ASSERT_TRUE(judged) << "the free space kept moving";
        EXPECT_EQ(frm_ChangeDir->FreeSpaceColour(), c.silver ? kSilver : kRed) << c.what;
        EXPECT_TRUE(DrawnIn(frm_ChangeDir->m_FreeSpace, c.silver ? kSilver : kRed)) << c.what;
        EXPECT_FALSE(DrawnIn(frm_ChangeDir->m_FreeSpace, c.silver ? kRed : kSilver)) << c.what;
    }
    frm_ChangeDir->SetNeededSpace(0);
    frm_ChangeDir->ShowDiskSpace();
    EXPECT_EQ(frm_ChangeDir->FreeSpaceColour(), kSilver) << "with 0 required any free space is silver";
    EXPECT_EQ(frm_ChangeDir->m_SpaceRequired->text(), "0 MB");
}

// The free space is that of the folder the list shows, not of the current
// folder, which the install button moves to the release's folder.
TEST_F(FolderDialog, FreeSpaceFollowsTheListedFolderNotTheCurrentOne) {
    frm_ChangeDir->DirectoryListBox->SetDirectory(dir.file("other"));
    // A current folder that is gone has no volume at all to tell of.
    fs::create_directories(dir.file("gone"));
    ASSERT_TRUE(FileSystem::SetCurrentDir(dir.file("gone")));
    fs::remove(dir.file("gone"));
    EXPECT_TRUE(ShowsFreeSpaceOf(dir.file("other"), [] { frm_ChangeDir->ShowDiskSpace(); }))
        << frm_ChangeDir->m_FreeSpace->text().toStdString();
    EXPECT_GT(ShownFreeMegabytes(), 0);
}

TEST_F(FolderDialog, FreeSpaceIsThatOfTheListedFoldersVolumeAfterTheInstallButton) {
    const ShmFolder shm;
    if (shm.path.empty() || SameVolume(shm.path, release) || Near(FreeMegabytes(shm.path), FreeMegabytes(release)) ||
        Near(FreeMegabytes(shm.path), FreeMegabytes(dir.file("other"))))
        GTEST_SKIP() << "needs /dev/shm as a volume of its own with another free space than " << release;

    // The list starts on the other volume and stays there, since install.ini
    // names a folder there that does not exist yet.
    FreeForms();
    ASSERT_TRUE(FileSystem::SetCurrentDir(shm.path));
    std::string ini = testsupport::ReadFile(release + "/install.ini");
    ini.replace(ini.find(dest), dest.size(), shm.path + "/Missing");
    testsupport::WriteFile(release + "/install.ini", ini);
    CreateForms();
    WhenShown(frm_Install, [] { Click(frm_Install->btn_Cancel); });
    Click(frm_Main->btn_Install);
    ASSERT_EQ(FileSystem::CurrentDir(), release) << "the install button made the release's folder current";

    std::string listed;
    std::int64_t shownThere = 0, freeThere = 0;
    testing::AssertionResult back = testing::AssertionFailure() << "the folder dialog did not open";
    WhenShown(frm_ChangeDir, [&] {
        listed = frm_ChangeDir->GetChosenDir();
        shownThere = ShownFreeMegabytes();
        freeThere = FreeMegabytes(shm.path);
        // Back on the release's volume, through the list alone: the drive
        // box does not list a tmpfs, so no change of drive says so.
        back = ShowsFreeSpaceOf(dir.file("other"),
                                [&] { frm_ChangeDir->DirectoryListBox->SetDirectory(dir.file("other")); });
        Click(frm_ChangeDir->rsFlyOverButton3);
    });
    Click(frm_Main->btn_ChangeDir);
    EXPECT_EQ(listed, shm.path);
    EXPECT_TRUE(Near(shownThere, freeThere)) << shownThere << " MB shown, " << freeThere << " MB free there";
    EXPECT_TRUE(back);
}

// A folder highlighted in the list, before it is opened, shows the free space
// of its own volume, and the open folder's again once it is highlighted back:
// a small tmpfs mounted below the open folder (as root) and a link to a
// folder in /dev/shm.
TEST_F(FolderDialog, FreeSpaceFollowsTheHighlightedFolderBeforeItIsOpened) {
    const std::string open = dir.file("other");
    const ShmFolder shm;
    struct Unmount {
        std::string path;
        ~Unmount() {
            if (!path.empty()) testsupport::Run("umount " + rarfixtures::Quote(path));
        }
    } unmount;
    struct Case {
        const char* what;
        std::function<std::string()> make;  // the folder below open; empty when it cannot be made here
    };
    const Case cases[] = {
        {"a 5 MB tmpfs mounted below",
         [&]() -> std::string {
             const std::string small = open + "/small";
             fs::create_directories(small);
             if (!testsupport::IsRoot() ||
                 testsupport::Run("mount -t tmpfs -o size=5m tmpfs " + rarfixtures::Quote(small) + " 2>/dev/null") != 0)
                 return {};
             unmount.path = small;
             return small;
         }},
        {"a link to a folder in /dev/shm",
         [&]() -> std::string {
             if (shm.path.empty()) return {};
             fs::create_directory_symlink(shm.path, open + "/shm-link");
             return open + "/shm-link";
         }},
    };
    int tried = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = c.make();
        if (folder.empty() || SameVolume(folder, open) || Near(FreeMegabytes(folder), FreeMegabytes(open))) continue;
        ++tried;
        TDirectoryListBox* list = frm_ChangeDir->DirectoryListBox;
        list->SetDirectory(open);
        ASSERT_EQ(list->HighlightedPath(), open);
        // The arrow keys move the highlight down to the folder, and back up.
        list->setFocus();
        EXPECT_TRUE(ShowsFreeSpaceOf(folder, [&] {
            for (int i = 0; i < list->count() && list->HighlightedPath() != folder; ++i)
                QTest::keyClick(list, Qt::Key_Down);
        }));
        ASSERT_EQ(list->HighlightedPath(), folder);
        EXPECT_EQ(frm_ChangeDir->GetChosenDir(), open) << "highlighted, not opened";
        EXPECT_TRUE(ShowsFreeSpaceOf(open, [&] {
            for (int i = 0; i < list->count() && list->HighlightedPath() != open; ++i)
                QTest::keyClick(list, Qt::Key_Up);
        }));
        ASSERT_EQ(list->HighlightedPath(), open);
    }
    if (tried == 0) GTEST_SKIP() << "no folder on another volume with another free space could be made here";
}

// A folder whose name is not UTF-8 (a Latin-1 é) is installed into as it is
// named on disk, whether opened in the list or made under the suggested name.
TEST_F(FolderDialog, AFolderWhoseNameIsNotUtf8IsWhereTheFilesLand) {
    const std::string latin1 = dir.file("other/caf\xE9");
    fs::create_directories(latin1);
    WhenShown(frm_ChangeDir, [&] {
        TDirectoryListBox* list = frm_ChangeDir->DirectoryListBox;
        list->SetDirectory(dir.file("other"));
        for (int i = 0; i < list->count(); ++i)
            if (TDirectoryListBox::ItemPath(list->item(i)) == latin1) list->setCurrentRow(i);
        QTest::keyClick(list, Qt::Key_Return);
        Click(frm_ChangeDir->btn_Ok);
    });
    Click(frm_Main->btn_ChangeDir);
    EXPECT_EQ(frm_Main->InstallDir(), latin1);
    EXPECT_EQ(frm_Main->m_InstallDir->text().toStdString(), dir.file("other/caf") + "\uFFFD")
        << "shown with a replacement character";
    Install();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{Confirmation(4, dir.file("other/caf") + "\\xE9")})
        << "the byte that is no UTF-8 shown as such";
    EXPECT_TRUE(rarfixtures::ReadTree(latin1) == tree) << "the release is not whole in the folder chosen";
    EXPECT_EQ(SubFolders(dir.file("other")), (std::vector<std::string>{"caf\xE9", "inner"}));

    // The new folder's suggested name is the destination's last part, bytes
    // and all.
    fs::create_directories(dir.file("fresh"));
    WhenShown(frm_ChangeDir, [&] {
        frm_ChangeDir->DirectoryListBox->SetDirectory(dir.file("fresh"));
        WhenShown(frm_NewDir, [] { Click(frm_NewDir->btn_Ok); });
        frm_ChangeDir->btn_NewDirClick();
        Click(frm_ChangeDir->btn_Ok);
    });
    Click(frm_Main->btn_ChangeDir);
    EXPECT_EQ(SubFolders(dir.file("fresh")), std::vector<std::string>{"caf\xE9"});
    EXPECT_EQ(frm_Main->InstallDir(), dir.file("fresh/caf\xE9"));
}

TEST_F(FolderDialog, TheLabelsAreRightAtTheFirstOpening) {
    std::string required;
    WhenShown(frm_ChangeDir, [&] {
        required = frm_ChangeDir->m_SpaceRequired->text().toStdString();
        Click(frm_ChangeDir->rsFlyOverButton3);
    });
    Click(frm_Main->btn_ChangeDir);
    EXPECT_EQ(required, "12 MB") << "install.ini's nSpaceRequired, not the 0 of start-up";
}

TEST_F(FolderDialog, NewFolderCases) {
    const std::string t = dir.file("new");
    fs::create_directories(t + "/exists");
    fs::create_directories(t + "/a");
    struct Case {
        std::string open;
        std::string name;
        std::string message;  // empty: created
        std::string created;  // the folder the list then has open
    };
    const Case cases[] = {
        {t, "Pack", "", t + "/Pack"},
        {t, "exists", "Could not create dir (" + t + "/exists)", ""},
        {t, "", "Could not create dir (" + t + "/)", ""},
        {"/", "", "Could not create dir (/)", ""},
        {"/", "no-such-folder-vexn/Pack", "Could not create dir (/no-such-folder-vexn/Pack)", ""},
        {t, "b/c", "Could not create dir (" + t + "/b/c)", ""},
        {t, "a/b", "", t + "/a/b"},
        {t, "a\\b", "", t + "/a\\b"},  // a backslash is part of a name here
        {t, " Spaced ", "", t + "/ Spaced "},
        // Once cut at its zero byte, this made "nul" without a word.
        {t, std::string("nul\0byte", 8),
         "Could not create dir (" + t + "/nul\u2400byte): the name nul\u2400byte cannot exist on this system: it holds a "
         "zero byte.",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.name + "' in " + c.open);
        boxes.Clear();
        frm_ChangeDir->DirectoryListBox->SetDirectory(c.open);
        WhenShown(frm_NewDir, [&] {
            frm_NewDir->ed_NewDir->setText(QString::fromStdString(c.name));
            Click(frm_NewDir->btn_Ok);
        });
        frm_ChangeDir->btn_NewDirClick();
        if (c.message.empty()) {
            EXPECT_TRUE(boxes.Shown.empty());
            EXPECT_TRUE(fs::is_directory(c.created));
            EXPECT_EQ(frm_ChangeDir->GetChosenDir(), c.created) << "the list opens the new folder";
            EXPECT_EQ(FileSystem::CurrentDir(), c.created);
        } else {
            EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.message});
            ASSERT_EQ(boxes.Shown.size(), 1u);
            EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::Error);
            EXPECT_EQ(frm_ChangeDir->GetChosenDir(), c.open) << "the list stays as it was";
        }
    }
    EXPECT_EQ(SubFolders(t), (std::vector<std::string>{" Spaced ", "Pack", "a", "a\\b", "exists"}));

    // Cancelling the new-folder dialog creates nothing.
    frm_ChangeDir->DirectoryListBox->SetDirectory(t);
    WhenShown(frm_NewDir, [] {
        frm_NewDir->ed_NewDir->setText(QStringLiteral("Never"));
        Click(frm_NewDir->btn_Cancel);
    });
    frm_ChangeDir->btn_NewDirClick();
    EXPECT_FALSE(fs::exists(t + "/Never"));
    EXPECT_EQ(frm_ChangeDir->GetChosenDir(), t);
}

// What OK gives the main window: the destination as it was when nothing
// changed (also a folder not made yet, which the list shows from its nearest
// folder), the folder opened in the list, or a path typed or pasted in the
// field, ~ read as in install.ini and checked before the dialog closes.
TEST_F(FolderDialog, TheDestinationIsKeptOpenedOrTypedAndATypedPathIsChecked) {
    const std::string home = dir.file("home");
    fs::create_directories(home + "/Games");
    testsupport::WriteFile(dir.file("other/afile"), "x");
    testsupport::ScopedEnvironment env;
    env.Set("HOME", home);
    struct Case {
        const char* what;
        std::string start;                             // the destination before
        std::function<void()> act;                     // in the open dialog, before OK
        std::string destination;                       // after OK
        std::string refused = {};                      // the error box, the dialog open
    };
    const auto type = [](const std::string& text, bool enter = false) {
        return [text, enter] {
            frm_ChangeDir->ed_Path->selectAll();
            if (text.empty())
                QTest::keyClick(frm_ChangeDir->ed_Path, Qt::Key_Delete);
            else
                QTest::keyClicks(frm_ChangeDir->ed_Path, QString::fromStdString(text));
            if (enter) QTest::keyClick(frm_ChangeDir->ed_Path, Qt::Key_Return);
        };
    };
    const Case cases[] = {
        {"a destination not made yet, OK at once", home + "/Games/AuroraDrift", [] {}, home + "/Games/AuroraDrift"},
        {"an existing destination, OK at once", dir.file("other/inner"), [] {}, dir.file("other/inner")},
        {"a folder opened in the list", home + "/Games/AuroraDrift",
         [&] { frm_ChangeDir->DirectoryListBox->SetDirectory(dir.file("other")); }, dir.file("other")},
        {"a full path typed", home + "/Games/AuroraDrift", type(dir.file("other/New")), dir.file("other/New")},
        {"~ typed", dir.file("other"), type("~/Games/Pack"), home + "/Games/Pack"},
        {"a path pasted with blanks and a line break", dir.file("other"),
         [&] {
             frm_ChangeDir->ed_Path->selectAll();
             QApplication::clipboard()->setText(QString::fromStdString("  " + dir.file("other/inner") + "\n"));
             frm_ChangeDir->ed_Path->paste();
         },
         dir.file("other/inner")},
        {"a typed path, then Enter: the list follows, the path stays", dir.file("other"),
         type(dir.file("other/inner/Deep"), true), dir.file("other/inner/Deep")},
        {"a path through a file", dir.file("other"), type(dir.file("other/afile/sub")), dir.file("other"),
         dir.file("other/afile") + " is a file, not a folder."},
        {"an empty path", dir.file("other"), type(""), dir.file("other"), "Type the folder to install into."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartCase("typed" + std::to_string(++n));
        dest = c.start;  // install.ini's sInstallDir
        MakeRelease();
        ASSERT_EQ(frm_Main->InstallDir(), c.start);
        bool stayedOpen = false;
        WhenShown(frm_ChangeDir, [&] {
            c.act();
            Click(frm_ChangeDir->btn_Ok);
            stayedOpen = frm_ChangeDir->isVisible();
            if (stayedOpen) Click(frm_ChangeDir->rsFlyOverButton3);
        });
        Click(frm_Main->btn_ChangeDir);
        EXPECT_EQ(frm_Main->InstallDir(), c.refused.empty() ? c.destination : c.start);
        EXPECT_EQ(stayedOpen, !c.refused.empty());
        EXPECT_EQ(boxes.Texts(), c.refused.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.refused});
    }
}
