/*
 * Tests the drive box and the folder list, first apart and then linked. The early tests feed the
 * functions that read mount tables, device labels and paths with made-up input, so their results
 * do not depend on the machine; one test looks at the running system's own volumes. The fixture
 * then joins a TDriveComboBox and a TDirectoryListBox through pointers in both directions, so that
 * a choice in either moves the other. Opening a folder also changes the current folder of the
 * whole process, which the tests read back. Change events are expected only after both the list
 * and the current folder have moved.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>

#include "controls/DirectoryListBox.h"
#include "controls/DriveComboBox.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> MountPoints(const std::vector<TVolume>& volumes) {
    std::vector<std::string> out;
    for (const auto& v : volumes) out.push_back(v.MountPoint);
    return out;
}

// Texts are trimmed, so any padding around a name does not count here; how deep an item stands is
// checked through ItemDepth.
std::vector<std::string> ListTexts(const TDirectoryListBox& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); ++i) out.push_back(list.item(i)->text().trimmed().toStdString());
    return out;
}

}  // namespace

TEST(DriveComboBox, ListsTheVolumesAUserWouldInstallToWithTheirLabels) {
    // A desktop machine's table, with what a container adds.
    const std::string table =
        "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
        "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
        "23 27 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw\n"
        "24 27 0:23 / /run rw,nosuid - tmpfs tmpfs rw\n"
        "27 1 8:2 / / rw,relatime - ext4 /dev/sda2 rw\n"
        "28 27 8:3 / /home rw,relatime shared:1 - ext4 /dev/sda3 rw\n"
        "29 27 8:1 / /boot/efi rw,relatime - vfat /dev/sda1 rw\n"
        "30 27 0:25 / /mnt/tools ro,relatime - tmpfs model_tools ro\n"
        "31 24 8:17 / /media/ann/USB\\040STICK rw,nosuid - vfat /dev/sdb1 rw\n"
        "32 27 0:40 / /srv/share rw - nfs4 fileserver:/export/games rw\n"
        "33 27 0:41 / /net/docs rw - cifs //nas/docs rw\n"
        "34 27 8:3 /ann/games /opt/games rw - ext4 /dev/sda3 rw\n"
        "35 27 0:50 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
        "36 27 7:5 / /mnt/backup rw - ext4 /dev/sdc1 rw\n";
    // Stands in for the lookup of device labels. An empty answer makes the volume fall back on
    // another name: / becomes \"File system\", /home becomes \"Home\", and a network share shows
    // its source.
    const auto labels = [](const std::string& device) -> std::string {
        if (device == "/dev/sdb1") return "USB STICK";
        if (device == "/dev/sda3") return "";
        if (device == "/dev/sdc1") return "Backup";
        return "";
    };
    // The fourth field of a row is the folder of the file system that is mounted. It is / for a
    // whole volume, but /ann/games for /opt/games, so that row is left out although its device
    // also backs /home. In the USB row, \\040 is the table's octal escape for a blank (octal 40 is
    // 32), so the mount point comes back as \"USB STICK\".
    const auto volumes = VolumesFromMountInfo(table, labels);
    EXPECT_EQ(MountPoints(volumes), (std::vector<std::string>{"/", "/home", "/media/ann/USB STICK", "/srv/share",
                                                              "/net/docs", "/mnt/backup"}))
        << "pseudo file systems, the boot partition, tmpfs, snaps and bind mounts of a folder are left out";
    // Fatal, because the lines below index up to 5.
    ASSERT_EQ(volumes.size(), 6u);
    EXPECT_EQ(volumes[0].Label, "File system");
    EXPECT_EQ(volumes[1].Label, "Home");
    EXPECT_EQ(volumes[2].Label, "USB STICK");
    EXPECT_EQ(volumes[3].Label, "fileserver:/export/games") << "a share is named by where it comes from";
    EXPECT_EQ(volumes[4].Label, "//nas/docs");
    EXPECT_EQ(volumes[5].Label, "Backup");

    // Root is listed first even when the table names it later; a later mount
    // on the same point hides the earlier one.
    const auto later = VolumesFromMountInfo(
        "40 1 8:3 / /home rw - ext4 /dev/sda3 rw\n41 1 0:30 / / rw - overlay overlay rw\n"
        "42 1 8:4 / /home rw - xfs /dev/sda4 rw\n",
        nullptr);
    // Both /home rows collapse into one, and the type checked next shows that the later row won.
    // The overlay root stays listed although no disk device backs it. Passing nullptr means there
    // is no label lookup.
    EXPECT_EQ(MountPoints(later), (std::vector<std::string>{"/", "/home"}));
    EXPECT_EQ(later[1].FsType, "xfs");
    EXPECT_TRUE(VolumesFromMountInfo("garbage\n\n1 2 3\n", nullptr).empty()) << "broken lines are skipped";
}

TEST(DriveComboBox, ReadsDeviceLabelsFromTheLabelFolder) {
    TempDir dir;
    testsupport::WriteFile(dir.file("dev/sdb1"), "");
    testsupport::WriteFile(dir.file("dev/sdc1"), "");
    fs::create_directories(dir.file("by-label"));
    // The link's name is the label and its target the device. The target is relative, so it is
    // resolved from by-label and not from the current folder.
    fs::create_symlink("../dev/sdb1", dir.file("by-label/MY\\x20DISK"));
    // A dangling link sits among the others, and the lookups below must get past it without
    // throwing.
    fs::create_symlink("../dev/missing", dir.file("by-label/GONE"));
    EXPECT_EQ(DeviceLabel(dir.file("dev/sdb1"), dir.file("by-label")), "MY DISK") << "\\x20 is a blank";
    EXPECT_EQ(DeviceLabel(dir.file("dev/sdc1"), dir.file("by-label")), "") << "a device without a label";
    EXPECT_EQ(DeviceLabel(dir.file("dev/none"), dir.file("by-label")), "");
    // A missing label folder gives an empty label and no error, as a missing device does above.
    EXPECT_EQ(DeviceLabel(dir.file("dev/sdb1"), dir.file("no-such-folder")), "");
}

TEST(DriveComboBox, FindsTheVolumeOfAPathByItsLongestMountPoint) {
    const std::vector<TVolume> volumes = {{"/", "", "", ""}, {"/home", "", "", ""}, {"/home/ann/usb", "", "", ""}};
    struct Case {
        const char* path;
        int volume;
    };
    // A mount point matches only at the end of a path component: /homework begins with /home, but
    // a letter follows where a slash would have to, so it belongs to /. In the same way
    // /home/ann/usbkey falls back to /home. A relative path lies on no volume and gives -1.
    for (const Case& c :
         {Case{"/", 0}, Case{"/usr/share", 0}, Case{"/home", 1}, Case{"/home/ann", 1}, Case{"/homework", 0},
          Case{"/home/ann/usb/games", 2}, Case{"/home/ann/usbkey", 1}, Case{"relative", -1}})
        EXPECT_EQ(VolumeIndexOf(volumes, c.path), c.volume) << c.path;
}

TEST(DriveComboBox, ListsTheRunningSystemsRootFirst) {
    TDriveComboBox box;
    // Fatal, since front() on an empty list is undefined.
    ASSERT_GE(box.count(), 1);
    EXPECT_EQ(box.Volumes().front().MountPoint, "/");
    EXPECT_TRUE(box.itemText(0).contains(QStringLiteral("(/)"))) << "each volume shows its mount point";
}

class DriveAndFolder : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.file("vol/games/pack"));
        fs::create_directories(dir.file("vol/music"));
        fs::create_directories(dir.file("vol/.hidden"));
        testsupport::WriteFile(dir.file("vol/readme.txt"), "not a folder");
        fs::create_directories(dir.file("other"));
        // The temporary folder stands in for a second volume.
        box.SetVolumes({{"/", "File system", "ext4", "/dev/sda1"}, {dir.file("vol"), "Stick", "vfat", "/dev/sdb1"}});
        // The link is needed both ways: through DirList the box opens a chosen volume in the list,
        // and through DriveCombo the list switches the box.
        box.DirList = &list;
        list.DriveCombo = &box;
        // The folder other lies outside vol, so each test starts on the volume / with index 0.
        list.SetDirectory(dir.file("other"));
        // Set after the first SetDirectory, so whatever the setup raises is not counted. The
        // handler notes the list's folder and the current folder at the moment of the event, which
        // lets tests check the order and not just the final state.
        box.OnChange = [this] {
            ++changes;
            seenByChange = list.Directory();
            currentAtChange = FileSystem::CurrentDir();
        };
    }

    TempDir dir;
    TDriveComboBox box;
    TDirectoryListBox list;
    int changes = 0;
    std::string seenByChange, currentAtChange;
};

TEST_F(DriveAndFolder, ChoosingAVolumeOpensItsRootThenRaisesTheChange) {
    ASSERT_EQ(box.Drive(), "/");
    box.setCurrentIndex(1);  // as a user's choice does
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(seenByChange, dir.file("vol")) << "the folder list follows before the change event";
    EXPECT_EQ(currentAtChange, dir.file("vol")) << "and makes the volume's root current first";
    EXPECT_EQ(box.Drive(), dir.file("vol"));
    // QComboBox reports no index change when the index stays the same.
    box.setCurrentIndex(1);
    EXPECT_EQ(changes, 1) << "choosing the same volume again changes nothing";
}

TEST_F(DriveAndFolder, OpeningAFolderOnAnotherVolumeSwitchesTheDriveBox) {
    list.SetDirectory(dir.file("vol/games"));
    EXPECT_EQ(box.Drive(), dir.file("vol"));
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_EQ(changes, 1);
    // Choosing a volume by hand opens its root. Here the box switches because the list moved, so
    // the list must not be sent back from vol/games to vol.
    EXPECT_EQ(seenByChange, dir.file("vol/games")) << "the list stays on the folder it opened";
    list.SetDirectory(dir.file("vol/music"));
    EXPECT_EQ(changes, 1) << "a folder on the same volume is no change of drive";
}

TEST_F(DriveAndFolder, TheListShowsParentsAndSubFoldersAndMakesTheOpenFolderCurrent) {
    list.SetDirectory(dir.file("vol"));
    EXPECT_EQ(FileSystem::CurrentDir(), dir.file("vol"));
    EXPECT_EQ(list.Directory(), dir.file("vol"));
    std::vector<std::string> expected = {"/"};
    // relative_path leaves out the root, which is why \"/\" was put in first. Were the folder
    // /tmp/x/vol, the list would begin /, tmp, x, vol.
    for (const auto& part : fs::path(dir.file("vol")).relative_path()) expected.push_back(part.string());
    // Counts the open folder along with its parents, so it is also the row of the first
    // sub-folder.
    const std::size_t parents = expected.size();
    expected.push_back("games");
    expected.push_back("music");
    EXPECT_EQ(ListTexts(list), expected) << "parents from the root, then sub-folders sorted; no files, no hidden";
    EXPECT_EQ(TDirectoryListBox::ItemPath(list.currentItem()), dir.file("vol")) << "the open folder is selected";
    // With /tmp/x/vol, parents is 4: rows 0 to 3 have depths 0 to 3, and both games (row 4) and
    // music (row 5) have depth 4, as min(5, 4) caps the second.
    for (int i = 0; i < list.count(); ++i)
        EXPECT_EQ(TDirectoryListBox::ItemDepth(list.item(i)), std::min<int>(i, static_cast<int>(parents)))
            << "parents a step further in each, sub-folders one step below the open folder: " << expected[i];

    // Opening an item (Enter) opens its folder; a parent works the same way.
    list.setCurrentRow(static_cast<int>(parents));
    // The selected row is games, the first one after the parents.
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(list.Directory(), dir.file("vol/games"));
    EXPECT_EQ(FileSystem::CurrentDir(), dir.file("vol/games"));
    list.setCurrentRow(0);
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(list.Directory(), "/");
    EXPECT_EQ(TDirectoryListBox::ItemPath(list.item(1)).substr(0, 1), "/");
    EXPECT_EQ(box.Drive(), "/") << "the drive box follows back to the root volume";
}

TEST_F(DriveAndFolder, AFolderWhoseNameIsNotUtf8OpensAsItIsNamedOnDisk) {
    // The byte E9 on its own is not valid UTF-8, so a name turned into a QString and back would no
    // longer match the folder on disk.
    const std::string latin1 = dir.file("vol/caf\xE9");  // written by an older system in Latin-1
    fs::create_directories(latin1);
    list.SetDirectory(dir.file("vol"));
    int row = -1;
    // Looks for the row by ItemPath and not by its text, since the text shown cannot hold the raw
    // byte.
    for (int i = 0; i < list.count(); ++i)
        if (TDirectoryListBox::ItemPath(list.item(i)) == latin1) row = i;
    ASSERT_GE(row, 0) << "the item stands for the folder's own bytes";
    list.setCurrentRow(row);
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(list.Directory(), latin1);
    EXPECT_EQ(FileSystem::CurrentDir(), latin1);
}

TEST_F(DriveAndFolder, AFolderThatCannotBeOpenedLeavesTheListAsItWas) {
    list.SetDirectory(dir.file("vol"));
    const auto before = ListTexts(list);
    // One path does not exist and the other is a file. Either way the exception must leave the
    // list's folder, its items and the process's current folder as they were, with no
    // half-finished move.
    for (const std::string& bad : {dir.file("vol/nothing"), dir.file("vol/readme.txt")}) {
        EXPECT_THROW(list.SetDirectory(bad), std::runtime_error) << bad;
        EXPECT_EQ(list.Directory(), dir.file("vol"));
        EXPECT_EQ(ListTexts(list), before);
        EXPECT_EQ(FileSystem::CurrentDir(), dir.file("vol"));
    }
}

TEST_F(DriveAndFolder, UpdateReadsTheSubFoldersAgain) {
    list.SetDirectory(dir.file("vol"));
    fs::create_directories(dir.file("vol/added"));
    EXPECT_EQ(ListTexts(list).back(), "music") << "not read before Update";
    list.Update();
    const auto texts = ListTexts(list);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "added"), texts.end());
}

// The list says when its folder changed even where the drive box has no
// change to tell (same volume, or one it does not list), so a free-space
// figure can follow it.
TEST_F(DriveAndFolder, TheListRaisesItsChangeForEveryOtherFolderItOpens) {
    std::vector<std::string> seen;
    // Attached after the fixture opened other, so only the calls below are recorded.
    list.OnChange = [&] { seen.push_back(list.Directory()); };
    list.SetDirectory(dir.file("other"));  // already open
    list.SetDirectory(dir.file("vol/games"));
    list.SetDirectory(dir.file("vol/music"));
    EXPECT_THROW(list.SetDirectory(dir.file("vol/nothing")), std::runtime_error);
    // Four calls leave two entries: reopening the open folder raises nothing, and neither does a
    // failed open. The move to vol/games also switches the drive box but is still told once, and
    // vol/music is told although the volume stays the same.
    EXPECT_EQ(seen, (std::vector<std::string>{dir.file("vol/games"), dir.file("vol/music")}));
}
