#include "controls/DirectoryListBox.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "controls/DriveComboBox.h"
#include "controls/IconSource.h"
#include "controls/Look.h"
#include "platform/FileSystem.h"
#include "platform/PathStyle.h"

namespace {

// The path as its bytes: a name that is not UTF-8 must still open.
constexpr int kPathRole = Qt::UserRole;
constexpr int kDepthRole = Qt::UserRole + 1;
constexpr int kIndent = 14;

// Draws each item a step further in per level, icon and all.
class TIndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem indented(option);
        indented.rect.adjust(index.data(kDepthRole).toInt() * kIndent, 0, 0, 0);
        QStyledItemDelegate::paint(painter, indented, index);
    }
    // Wider by the same amount that paint shifts the item, so a deep name is not cut off: depth 3
    // adds 42 pixels.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(index.data(kDepthRole).toInt() * kIndent, 0);
    }
};

constexpr PathStyle kStyle = NativePathStyle;

// Paths are UTF-8 on Windows, bytes on Linux: char8_t keeps both as they are.
std::filesystem::path FsPath(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string Text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent) {
    setAccessibleName(QStringLiteral("Folders"));
    setItemDelegate(new TIndentDelegate(this));
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { Open(item); });
    connect(this, &QListWidget::currentItemChanged, this, [this] {
        if (!filling_ && OnHighlight) OnHighlight();
    });
    directory_ = WithoutFinalSeparators(FileSystem::CurrentDir(), kStyle);
    Fill();
}

std::string TDirectoryListBox::ItemPath(const QListWidgetItem* Item) {
    return Item ? Item->data(kPathRole).toByteArray().toStdString() : std::string();
}

std::string TDirectoryListBox::HighlightedPath() const {
    const std::string path = ItemPath(currentItem());
    return path.empty() ? directory_ : path;
}

int TDirectoryListBox::ItemDepth(const QListWidgetItem* Item) { return Item ? Item->data(kDepthRole).toInt() : 0; }

void TDirectoryListBox::SetDirectory(const std::string& Path) {
    const std::string full = WithoutFinalSeparators(FileSystem::FullPath(Path), kStyle);
    if (!FileSystem::DirectoryExists(full)) throw std::runtime_error("The folder " + full + " does not exist");
    if (!FileSystem::SetCurrentDir(full)) throw std::runtime_error("The folder " + full + " cannot be opened");
    const bool changed = full != directory_;
    directory_ = full;
    Fill();
    if (DriveCombo) DriveCombo->SetDrive(directory_);
    if (changed && OnChange) OnChange();
}

void TDirectoryListBox::Update() { Fill(); }

void TDirectoryListBox::Open(QListWidgetItem* Item) {
    // A copy, because SetDirectory refills the list and that deletes the item. A null item gives
    // an empty path and is ignored.
    const std::string path = ItemPath(Item);
    if (path.empty() || path == directory_) return;
    try {
        SetDirectory(path);
    } catch (const std::exception&) {
        // Gone or closed to us since the list was read: read it again.
        Fill();
    }
}

void TDirectoryListBox::Fill() {
    filling_ = true;
    const auto filled = qScopeGuard([this] { filling_ = false; });
    clear();
    // The installer's own glyphs, sharp at any scale (the theme's are small
    // bitmaps, blurred at 2x).
    const QIcon folder = IconSource::GlyphIcon(QStringLiteral(":/glyphs/folder.svg"), Look::kGlyph, Look::kDisabledText);
    const QIcon drive = IconSource::GlyphIcon(QStringLiteral(":/glyphs/drive.svg"), Look::kGlyph, Look::kDisabledText);

    // The parents from the root down to the open folder, each a step further in.
    std::vector<std::string> chain;
    for (std::string p = directory_;;) {
        chain.push_back(p);
        if (p.empty() || IsRoot(p, kStyle)) break;
        std::string parent(FolderOf(p, kStyle));
        if (parent.empty() || parent == p) break;
        p = std::move(parent);
    }
    std::reverse(chain.begin(), chain.end());
    int depth = 0;
    for (const std::string& p : chain) {
        const std::string name = IsRoot(p, kStyle) ? p : p.substr(NameStart(p, kStyle));
        auto* item = new QListWidgetItem(depth == 0 ? drive : folder, QString::fromStdString(name), this);
        item->setData(kDepthRole, depth);
        item->setData(kPathRole, QByteArray::fromStdString(p));
        item->setData(Qt::AccessibleTextRole, QString::fromStdString(name));
        if (p == directory_) {
            QFont bold = font();
            bold.setBold(true);
            item->setFont(bold);
            setCurrentItem(item);
        }
        ++depth;
    }

    // The sub-folders, sorted, without the hidden ones.
    std::vector<std::string> subs;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(FsPath(directory_), ec)) {
        std::error_code typeError;
        if (!entry.is_directory(typeError) || typeError) continue;
        const std::string name = Text(entry.path().filename());
        if (!name.starts_with('.')) subs.push_back(name);
    }
    std::sort(subs.begin(), subs.end());
    for (const std::string& name : subs) {
        auto* item = new QListWidgetItem(folder, QString::fromStdString(name), this);
        item->setData(kDepthRole, depth);
        item->setData(kPathRole, QByteArray::fromStdString(JoinPath(directory_, name, kStyle)));
        item->setData(Qt::AccessibleTextRole, QString::fromStdString(name));
    }
}
