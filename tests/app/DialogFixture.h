#pragma once
// A whole release made at test time: install.ini, an archive packed by the
// real rar, the two texts, a tune and a clip made by the ffmpeg command, in a
// release folder that the windows read as the program's own.

#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Install.h"
#include "app/main.h"
#include "controls/Application.h"
#include "controls/MessageBox.h"
#include "controls/MidiFixture.h"
#include "controls/PasswordPrompt.h"
#include "support/RarFixtures.h"
#include "support/TestSupport.h"

// The waits of WhenShown still pending; a test's end cancels them.
inline std::vector<QPointer<QTimer>>& PendingWaits() {
    static std::vector<QPointer<QTimer>> waits;
    return waits;
}

// Runs Action from inside the modal loop of Window, once it is shown; gives
// up after ten seconds or when the test ends.
inline void WhenShown(QWidget* Window, std::function<void()> Action) {
    auto* timer = new QTimer;
    PendingWaits().emplace_back(timer);
    auto waited = std::make_shared<int>(0);
    QPointer<QWidget> window(Window);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, waited, window, Action] {
        const bool shown = window && window->isVisible();
        if (shown || ++*waited > 2000) {
            timer->stop();
            timer->deleteLater();
            if (shown) Action();
        }
    });
    timer->start();
}

inline void CancelPendingWaits() {
    for (auto& timer : PendingWaits()) delete timer.data();
    PendingWaits().clear();
}

inline void Click(QWidget* Button) { QTest::mouseClick(Button, Qt::LeftButton); }

// Presses install in the main window and extract in the dialog; returns once
// the dialog has closed itself.
inline void Install() {
    WhenShown(frm_Install, [] { Click(frm_Install->btn_Extract); });
    Click(frm_Main->btn_Install);
}

// The information box that confirms a clean run.
inline std::string Confirmation(int Files, const std::string& Folder) {
    return "Installed " + std::to_string(Files) + (Files == 1 ? " file" : " files") + " into " + Folder + ".";
}

class DialogTest : public ::testing::Test {
protected:
    // The release's archive content; a test may change it before MakeRelease.
    rarfixtures::Tree tree = rarfixtures::SmallRelease();
    std::string rarSwitches = "-ma5";
    std::string spaceRequired = "12";  // nSpaceRequired of install.ini, megabytes

    std::string release, dest, archive;

    void SetUp() override {
        release = dir.file("release");
        dest = dir.file("games/aurora");
        std::filesystem::create_directories(release);
        std::filesystem::create_directories(dest);
        Application().ClearTermination();
        // No log of the runs in the window, unless a test asks for one: the
        // state folder would be a file.
        testsupport::WriteFile(dir.file("no-state"), "");
        stateHome.Set("XDG_STATE_HOME", dir.file("no-state"));
    }
    void TearDown() override { PutWindowsAway(); }

    // The next case of a table: the last case's windows go, and the release
    // and destination are fresh folders named for the case (the last run
    // left the current directory in its release).
    void StartCase(const std::string& What) {
        PutWindowsAway();
        boxes.Clear();
        prompts.Texts.clear();
        release = dir.file("release-" + What);
        dest = dir.file("dest-" + What);
        std::filesystem::remove_all(dir.file("work"));
        std::filesystem::create_directories(release);
    }

    // Writes the release and creates the six windows on it.
    void MakeRelease(const std::string& nfo = "Info file\r\n") {
        using testsupport::WriteFile;
        archive = rarfixtures::MakeArchive(dir.file("work"), "pack.rar", tree, rarSwitches);
        std::filesystem::copy_file(archive, release + "/pack.rar");
        archive = release + "/pack.rar";
        WriteFile(release + "/info.nfo", nfo);
        WriteFile(release + "/file_id.diz", "Aurora Drift\r\nA tiny release\r\n");
        WriteFile(release + "/tune.mid", ChordsMidi());
        ASSERT_EQ(testsupport::Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=96x64:rate=10 "
                                   "-frames:v 6 -c:v mpeg4 '" +
                                   release + "/outro.avi'"),
                  0);
        WriteFile(release + "/install.ini",
                  "[install]\r\nsTitle=Aurora Drift\r\nsInstallDir=" + dest + "\r\nnSpaceRequired=" + spaceRequired +
                      "\r\nsRarFile=pack.rar\r\nsDizFile=file_id.diz\r\n"
                      "sNfoFile=info.nfo\r\nsMidiFile=tune.mid\r\nsAviFile=outro.avi\r\n"
                      "sScrollText=Hello.\r\n[Notes]\r\nsLine0=One\r\nsLine1=Two\r\nsLine2=\r\nsLine3=Four\r\n");
        SetExeName(release + "/setup");
        CreateForms();
        ASSERT_TRUE(boxes.Shown.empty()) << boxes.Texts().front();
    }

    // What `unrar x` makes of the archive, in a folder of its own.
    rarfixtures::Tree UnrarX(const std::string& password = "") {
        const std::string out = dir.file("unrar-x-" + std::to_string(++unrarRuns));
        std::filesystem::create_directories(out);
        EXPECT_EQ(rarfixtures::UnrarX(archive, out, password), 0);
        return rarfixtures::ReadTree(out);
    }

    testsupport::TempDir dir;
    testsupport::ScopedEnvironment stateHome;
    TMessageBoxRecorder boxes;
    TPasswordPromptRecorder prompts;
    int unrarRuns = 0;

private:
    void PutWindowsAway() {
        CancelPendingWaits();
        FreeForms();
        SetExeName("");
        Application().ClearTermination();
    }
};
