#pragma once
// TDriveComboBox: the volumes a user would install to (the root file system,
// /home when it is a volume of its own, removable media, network shares),
// each shown with its label and mount point. Choosing one opens its root in
// the linked folder list; then the change event fires.

#include <QComboBox>
#include <functional>
#include <string>
#include <vector>

class TDirectoryListBox;

struct TVolume {
    std::string MountPoint;
    std::string Label;
    std::string FsType;
    std::string Source;
};

// The volumes of a mount table in /proc/self/mountinfo form, in the table's
// order, root first; pseudo file systems and system folders are left out.
// LabelOf gives a device's label (empty when it has none).
std::vector<TVolume> VolumesFromMountInfo(const std::string& MountInfo,
                                          const std::function<std::string(const std::string& Device)>& LabelOf);
// The label of a block device from /dev/disk/by-label (empty when none).
std::string DeviceLabel(const std::string& Device, const std::string& LabelDir = "/dev/disk/by-label");
// The volumes of the running system (DriveComboBoxPosix.cpp: the mount
// table; DriveComboBoxWin32.cpp: the drives).
std::vector<TVolume> MountedVolumes();
// The volume of Volumes holding Path (longest mount point that is a prefix
// of it); -1 when none does.
int VolumeIndexOf(const std::vector<TVolume>& Volumes, const std::string& Path);

class TDriveComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDriveComboBox(QWidget* parent = nullptr);

    // Reads the mount table again.
    void Refresh();
    // Lists these volumes instead of the system's.
    void SetVolumes(std::vector<TVolume> Volumes);
    const std::vector<TVolume>& Volumes() const { return volumes_; }

    // The mount point of the volume shown (empty when none is).
    std::string Drive() const;
    // Shows the volume holding Path; when that is another volume than before,
    // the folder list follows (unless it is already on it) and the change
    // event fires.
    void SetDrive(const std::string& Path);

    TDirectoryListBox* DirList = nullptr;
    std::function<void()> OnChange;

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    void Chosen(int Index);
    void Fill();

    std::vector<TVolume> volumes_;
    int shown_ = -1;
    bool filling_ = false;
};
