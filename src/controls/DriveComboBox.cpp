#include "controls/DriveComboBox.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "controls/DirectoryListBox.h"
#include "controls/IconSource.h"
#include "controls/Look.h"
#include "platform/PathStyle.h"

namespace {

// mountinfo writes blanks, tabs, new lines and backslashes as octal escapes;
// by-label names use \xHH.
std::string Unescape(std::string_view text) {
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape counts only when all four of its characters are there; a shorter one is copied
        // as it stands. Both "\x20" and "\040" give a blank, the latter as 0 * 64 + 4 * 8 + 0 =
        // 32. The loop's own step makes up the fourth character skipped.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) && hex(text[i + 3])) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) &&
                   octal(text[i + 3])) {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool IsNetworkType(const std::string& type) {
    // "network": a network drive on Windows.
    static const std::array<std::string_view, 10> kNetwork = {"nfs",   "nfs4",       "cifs",  "smb3", "smbfs",
                                                              "ncpfs", "fuse.sshfs", "davfs", "afs",  "network"};
    return std::find(kNetwork.begin(), kNetwork.end(), type) != kNetwork.end();
}

bool IsPseudoType(const std::string& type) {
    static const std::array<std::string_view, 26> kPseudo = {
        "proc",    "sysfs",      "devtmpfs",  "devpts",          "tmpfs",      "cgroup",   "cgroup2",
        "mqueue",  "debugfs",    "tracefs",   "securityfs",      "pstore",     "bpf",      "configfs",
        "fusectl", "hugetlbfs",  "autofs",    "binfmt_misc",     "efivarfs",   "squashfs", "nsfs",
        "ramfs",   "rpc_pipefs", "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal"};
    return std::find(kPseudo.begin(), kPseudo.end(), type) != kPseudo.end();
}

bool Below(const std::string& path, std::string_view folder) {
    // The separator after the folder's name is required, so "/homework" is not below "/home".
    // Reading that character is within bounds because a path that starts with the folder and
    // differs from it is longer.
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

// Where a user keeps what he installs: his own folders and removable or
// extra volumes; not the system's own mounts.
bool UserPlace(const std::string& mountPoint) {
    return Below(mountPoint, "/home") || Below(mountPoint, "/media") || Below(mountPoint, "/run/media") ||
           Below(mountPoint, "/mnt") || Below(mountPoint, "/srv") || Below(mountPoint, "/opt") ||
           Below(mountPoint, "/data");
}

std::string LastPart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<TVolume> VolumesFromMountInfo(const std::string& MountInfo,
                                          const std::function<std::string(const std::string&)>& LabelOf) {
    std::vector<TVolume> volumes;
    std::istringstream lines(MountInfo);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream fields(line);
        // Split before unescaping, or a blank inside a mount point would break it into two fields.
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        // The number of optional fields varies, so type and source are found from the dash. In "24
        // 1 8:1 / /mnt/data rw shared:5 - ext4 /dev/sdb1 rw" the mount point is field 4, while the
        // type and source are the two after the dash.
        const auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 5 || dash == f.end() || std::distance(dash, f.end()) < 3) continue;
        TVolume v;
        v.MountPoint = Unescape(f[4]);
        v.FsType = *(dash + 1);
        v.Source = Unescape(*(dash + 2));
        const std::string& root = f[3];
        if (v.MountPoint.empty() || v.MountPoint[0] != '/') continue;
        const bool network = IsNetworkType(v.FsType);
        // The root is kept whatever its type. Other mounts must pass the filters, where a network
        // drive is excused from the tests of place and of bind mounts.
        if (v.MountPoint != "/") {
            if (IsPseudoType(v.FsType)) continue;
            if (!network && !UserPlace(v.MountPoint)) continue;
            // A bind mount of part of a volume shows that volume again.
            if (!network && root != "/") continue;
        }
        if (network) {
            v.Label = v.Source;
        } else if (v.Source.starts_with("/dev/") && LabelOf) {
            v.Label = LabelOf(v.Source);
        }
        if (v.Label.empty()) {
            if (v.MountPoint == "/")
                v.Label = "File system";
            else if (v.MountPoint == "/home")
                v.Label = "Home";
            else
                v.Label = LastPart(v.MountPoint);
        }
        // A later mount on the same point hides the earlier one.
        std::erase_if(volumes, [&](const TVolume& old) { return old.MountPoint == v.MountPoint; });
        volumes.push_back(std::move(v));
    }
    // Puts the root first and leaves the others in mount order, so index 0, the fallback of
    // SetVolumes, is the root when there is one.
    std::stable_partition(volumes.begin(), volumes.end(), [](const TVolume& v) { return v.MountPoint == "/"; });
    return volumes;
}

std::string DeviceLabel(const std::string& Device, const std::string& LabelDir) {
    std::error_code ec;
    // Both sides are resolved to their real paths, since the entries of LabelDir are links and
    // Device may be one too. The label is the name of the link that leads to the device; an empty
    // string means none was found.
    const auto device = std::filesystem::canonical(Device, ec);
    if (ec) return {};
    for (const auto& entry : std::filesystem::directory_iterator(LabelDir, ec)) {
        std::error_code linkError;
        const auto target = std::filesystem::canonical(entry.path(), linkError);
        if (!linkError && target == device) return Unescape(entry.path().filename().string());
    }
    return {};
}

int VolumeIndexOf(const std::vector<TVolume>& Volumes, const std::string& Path) {
    int best = -1;
    std::size_t bestLength = 0;
    for (std::size_t i = 0; i < Volumes.size(); ++i) {
        const std::string& mp = Volumes[i].MountPoint;
        // A root (/ or C:\ on Windows) holds what starts with it.
        const bool holds =
            !mp.empty() && IsSeparator(mp.back(), NativePathStyle) ? Path.starts_with(mp) : Below(Path, mp);
        // The longest mount point wins: with "/" and "/home" mounted, "/home/docs" belongs to
        // "/home" and "/homework" to "/". Without a match the result is -1.
        if (holds && (best < 0 || mp.size() > bestLength)) {
            best = static_cast<int>(i);
            bestLength = mp.size();
        }
    }
    return best;
}

void TDriveComboBox::paintEvent(QPaintEvent* Event) {
    QComboBox::paintEvent(Event);
    if (!hasFocus()) return;
    QPainter painter(this);
    Look::FocusRing(painter, rect());
}

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
    setAccessibleName(QStringLiteral("Drive"));
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_) Chosen(index);
    });
    Refresh();
}

void TDriveComboBox::Refresh() { SetVolumes(MountedVolumes()); }

void TDriveComboBox::SetVolumes(std::vector<TVolume> Volumes) {
    // Must be read before volumes_ is replaced, because shown_ is an index into the old list.
    const std::string was = Drive();
    volumes_ = std::move(Volumes);
    Fill();
    // Looked up as a path, not by index: if "/media/usb" is gone, the volume that now holds that
    // path is selected, usually "/". Neither OnChange nor the folder list is called for this.
    int index = VolumeIndexOf(volumes_, was.empty() ? "/" : was);
    if (index < 0 && !volumes_.empty()) index = 0;
    filling_ = true;
    setCurrentIndex(index);
    filling_ = false;
    shown_ = index;
}

void TDriveComboBox::Fill() {
    filling_ = true;
    clear();
    const QIcon disk = IconSource::GlyphIcon(QStringLiteral(":/glyphs/drive.svg"), Look::kGlyph, Look::kDisabledText);
    const QIcon net = IconSource::GlyphIcon(QStringLiteral(":/glyphs/network.svg"), Look::kGlyph, Look::kDisabledText);
    for (const TVolume& v : volumes_) {
        const QIcon& icon = IsNetworkType(v.FsType) ? net : disk;
        addItem(icon, QString::fromStdString(v.Label + "  (" + v.MountPoint + ")"),
                QString::fromStdString(v.MountPoint));
    }
    filling_ = false;
}

std::string TDriveComboBox::Drive() const {
    return shown_ >= 0 && shown_ < static_cast<int>(volumes_.size()) ? volumes_[shown_].MountPoint : std::string();
}

void TDriveComboBox::SetDrive(const std::string& Path) {
    const int index = VolumeIndexOf(volumes_, Path);
    // Stopping at an unchanged index also ends the round trip when the folder list answers a move
    // that Chosen started.
    if (index < 0 || index == shown_) return;
    filling_ = true;
    setCurrentIndex(index);
    filling_ = false;
    Chosen(index);
}

void TDriveComboBox::Chosen(int Index) {
    if (Index < 0 || Index >= static_cast<int>(volumes_.size())) return;
    const bool changed = Index != shown_;
    // Set before the folder list is moved, because the list calls SetDrive in turn and must find
    // this volume already shown; otherwise Chosen would run again inside itself.
    shown_ = Index;
    const std::string& mountPoint = volumes_[Index].MountPoint;
    // A list already on this volume stays in its folder. When it has just opened "/home/docs" and
    // calls SetDrive, it must not be sent back up to "/home".
    if (DirList && VolumeIndexOf(volumes_, DirList->Directory()) != Index) {
        try {
            DirList->SetDirectory(mountPoint);
        } catch (const std::exception&) {
            // A volume that went away since the list was read: stay where we are.
            filling_ = true;
            // The list still has its old folder, so the box returns to that folder's volume, and
            // OnChange is not called.
            shown_ = VolumeIndexOf(volumes_, DirList->Directory());
            setCurrentIndex(shown_);
            filling_ = false;
            return;
        }
    }
    // Comes last, so the listener finds both the box and the linked list on the new volume.
    if (changed && OnChange) OnChange();
}
