// The volumes of the running system: its mount table.
#include <fstream>
#include <iterator>

#include "controls/DriveComboBox.h"

std::vector<TVolume> MountedVolumes() {
    std::ifstream in("/proc/self/mountinfo");
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    auto volumes = VolumesFromMountInfo(text, [](const std::string& device) { return DeviceLabel(device); });
    if (volumes.empty()) volumes.push_back({"/", "File system", "", ""});
    return volumes;
}
