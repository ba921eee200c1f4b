// The volumes of the running system: its drives, named as Explorer names
// those without a label. CD and DVD drives are left out: nothing installs
// onto them.
#include "controls/DriveComboBox.h"
#include "platform/FileSystem.h"

std::vector<TVolume> MountedVolumes() {
    std::vector<TVolume> volumes;
    for (const FileSystem::Drive& drive : FileSystem::Drives()) {
        using Type = FileSystem::DriveType;
        if (drive.type == Type::CdRom) continue;
        TVolume v;
        v.MountPoint = drive.root;
        v.FsType = drive.type == Type::Network ? "network" : "";
        v.Label = drive.label;
        if (v.Label.empty())
            v.Label = drive.type == Type::Removable ? "Removable Disk"
                      : drive.type == Type::Network ? "Network Drive"
                                                    : "Local Disk";
        volumes.push_back(std::move(v));
    }
    if (volumes.empty()) volumes.push_back({"C:\\", "Local Disk", "", ""});
    return volumes;
}
