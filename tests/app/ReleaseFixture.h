/*
 * Gives each test its own folder holding the files a good install.ini names, with the executable's
 * name set inside it so that the main window looks there. SetUp leaves install.ini itself out: a
 * test first edits keys, then calls WriteIni, and only then creates the windows, which read the
 * file as they are built. Messages raised on the way collect in boxes, where the test checks them.
 */
#pragma once
// A release folder for the main window: the installer's supposed executable,
// an install.ini and the files it names, in a temporary folder.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "app/main.h"
#include "controls/Application.h"
#include "controls/MessageBox.h"
#include "controls/MidiFixture.h"
#include "support/TestSupport.h"

class ReleaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        using testsupport::WriteFile;
        // The length is given because the signature ends in a zero byte; without it the string
        // would stop there, at 7 bytes instead of 8.
        WriteFile(dir.file("pack.rar"), std::string("Rar!\x1a\x07\x01\x00", 8));
        WriteFile(dir.file("file_id.diz"), "A tiny release\r\n");
        WriteFile(dir.file("info.nfo"), "The release's info file\r\n");
        WriteFile(dir.file("tune.mid"), ChordsMidi());
        WriteFile(dir.file("outro.avi"), "RIFF");
        SetExeName(dir.file("setup"));
        Application().ClearTermination();
    }
    void TearDown() override {
        SetExeName("");
        Application().ClearTermination();
    }

    // The keys of a good install.ini; a test changes or removes some.
    std::map<std::string, std::optional<std::string>> keys = {
        {"sTitle", "Aurora Drift"},      {"sInstallDir", "/opt/games/aurora"},
        {"nSpaceRequired", "12"},        {"sRarFile", "pack.rar"},
        {"sDizFile", "file_id.diz"},     {"sNfoFile", "info.nfo"},
        {"sMidiFile", "tune.mid"},       {"sAviFile", "outro.avi"},
        {"sScrollText", "Hello there."}, {"sLine0", "First note"},
        {"sLine1", "Second note"},       {"sLine2", ""},
        {"sLine3", "Fourth note"},
    };

    void WriteIni() {
        std::string install = "[install]\r\n";
        std::string notes = "[Notes]\r\n";
        for (const auto& [key, value] : keys) {
            // A key with no value gets no line at all, while an empty string still writes "key=",
            // so a test can tell a missing key from an empty one.
            if (!value) continue;
            (key.starts_with("sLine") ? notes : install) += key + "=" + *value + "\r\n";
        }
        testsupport::WriteFile(dir.file("install.ini"), install + notes);
    }

    std::string Path(const std::string& name) const { return dir.file(name); }

    testsupport::TempDir dir;
    TMessageBoxRecorder boxes;
};
