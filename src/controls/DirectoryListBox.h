#pragma once
// TDirectoryListBox: one open folder, shown with its parents above it and its
// sub-folders below it. The open folder is the process's current folder;
// opening an item (double click, Enter) opens that folder.

#include <QListWidget>
#include <functional>
#include <string>

class TDriveComboBox;

class TDirectoryListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TDirectoryListBox(QWidget* parent = nullptr);

    // The open folder as a full path; the root is "/", no other folder ends
    // in a separator.
    const std::string& Directory() const { return directory_; }
    // Opens Path (made a full path) and makes it current; the linked drive
    // box follows to its volume. Throws std::runtime_error when Path is not
    // a folder that can be opened; the list then stays as it was.
    void SetDirectory(const std::string& Path);
    // Reads the open folder's sub-folders again.
    void Update();

    // The full path of the folder an item stands for.
    static std::string ItemPath(const QListWidgetItem* Item);
    // How far in an item is drawn: 0 for the root, one more per level.
    static int ItemDepth(const QListWidgetItem* Item);

    // The folder the highlighted item stands for: the open one until another
    // item is highlighted.
    std::string HighlightedPath() const;

    TDriveComboBox* DriveCombo = nullptr;
    std::function<void()> OnChange;
    // Another item was highlighted (arrow keys, a single click).
    std::function<void()> OnHighlight;

private:
    bool filling_ = false;
    void Fill();
    void Open(QListWidgetItem* Item);

    std::string directory_;
};
