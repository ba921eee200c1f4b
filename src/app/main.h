#pragma once
// The program's main window, Tfrm_Main, with the reading of install.ini, and
// the program entry's steps.

#include <QBoxLayout>
#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "controls/FlyOverButton.h"
#include "controls/Image.h"
#include "controls/MediaPlayer.h"
#include "controls/ScrollingMarquee.h"
#include "core/ReleasePaths.h"
#include "platform/PathStyle.h"

class QFrame;

// Appended to the scrolling line.
inline constexpr const char* kCreditText = " VEXN Installer Original Code Morvel Modified By Quillan";

class Tfrm_Main : public QWidget {
    Q_OBJECT
public:
    explicit Tfrm_Main(QWidget* parent = nullptr);
    ~Tfrm_Main() override;

    TMediaPlayer* m_MidiPlayer;
    QFrame* Panel1;
    TImage* Image1;
    TrsFlyOverButton* btn_Install;
    TrsFlyOverButton* btn_ChangeDir;
    TrsFlyOverButton* btn_VexnNfo;
    TrsFlyOverButton* btn_Filediz;
    TrsFlyOverButton* btn_Exit;
    TEsScrollingMarquee* m_ScrollText;
    QLabel* m_Title;
    QLabel* m_InstallNotes0;
    QLabel* m_InstallNotes1;
    QLabel* m_InstallNotes2;
    QLabel* m_InstallNotes3;
    QLabel* Label1;
    QLabel* m_InstallDir;

    void FormCreate();
    void btn_ExitClick();
    void btn_ChangeDirClick();
    void btn_InstallClick();
    void btn_VexnNfoClick();
    void FormActivate();
    void btn_FiledizClick();

    // Shows "The ident (Ident) on the install is empty" and requests
    // termination when Value is empty.
    void CheckIdentFilled(const std::string& Ident, const std::string& Value);
    // Shows "File not found (FileName)" and requests termination unless a
    // file (not a folder) of that name exists.
    void CheckFileFound(const std::string& FileName);

    // The values read from install.ini.
    const std::string& RarFile() const { return m_sRarFile; }
    const std::string& NfoFile() const { return m_sNfoFile; }
    const std::string& DizFile() const { return m_sDizFile; }
    const std::string& AviFile() const { return m_sAviFile; }
    std::int32_t SpaceRequired() const { return m_nSpaceRequired; }
    // The destination as bytes: the label only shows it (a name that is not
    // UTF-8 shows a replacement character there), so it is never read back.
    const std::string& InstallDir() const { return m_sInstallDir; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FocusWindowChanged(QWindow* window);
    void Activated();
    void SetInstallDir(const std::string& Dir);

    std::unique_ptr<TMediaPlayer> midiPlayer_;  // m_MidiPlayer
    std::string m_sRarFile;
    std::string m_sNfoFile;
    std::string m_sDizFile;
    std::string m_sAviFile;
    std::int32_t m_nSpaceRequired = 0;
    std::string m_sInstallDir;
    std::string m_sInstallDirGiven;  // as install.ini or the user wrote it

    // The window is activated when it is first shown and whenever the focus
    // comes back to it from one of the installer's dialogs; not when it comes
    // back from a message box (an error would repeat without end) nor from
    // another program.
    bool activatedOnce_ = false;
    bool awayInDialog_ = false;
    // The tune's error is said once a run; coming back from a dialog tries
    // the tune again (the device may be free by then) without a word.
    bool tuneErrorShown_ = false;
    // The window's size on the screen it opens on: its design size where
    // that fits the available room, else that room, with the header and the
    // margins drawn in so that everything stays in it.
    void FitScreen();
    QBoxLayout* header_ = nullptr;
    QBoxLayout* body_ = nullptr;
};

extern Tfrm_Main* frm_Main;

// The program entry's steps: the six windows made once, in order, main window
// first (a window that cannot be made leaves none behind); and freed in
// reverse order.
void CreateForms();
void FreeForms();
// Sets the title, creates the windows, runs the message loop until
// termination is requested and frees the windows; returns the exit status.
int RunProgram();
