#include "app/main.h"

#include <QShortcut>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdlib>
#include <utility>

#include "app/About.h"
#include "core/AppSystem.h"
#include "app/ChangeDir.h"
#include "controls/DialogFrame.h"
#include "app/FileView.h"
#include "app/Install.h"
#include "core/InstallIni.h"
#include "app/NewDir.h"
#include "core/RunPolicy.h"
#include "archive/PathNames.h"
#include "controls/Application.h"
#include "controls/Look.h"
#include "controls/MessageBox.h"
#include "platform/FileSystem.h"
#include "platform/ShownText.h"

// Null except between CreateForms and FreeForms.
Tfrm_Main* frm_Main = nullptr;

namespace {

// The header picture and the room of the title on it: below the picture's
// mark, left of its logo.
constexpr int kHeaderHeight = 150;
constexpr int kTitleLeft = 32;
constexpr int kTitleTop = 50;
constexpr int kTitleRight = 200;
constexpr int kTitleBottom = 18;
// The window as designed; on a screen with less room it shrinks (FitScreen).
constexpr QSize kDesignSize{760, 500};
constexpr int kSmallestHeader = 72;

void SetText(QLabel* Label, const std::string& Text) { Label->setText(QString::fromStdString(Text)); }

// The title sits on the header picture, below its mark: at the largest size
// from 22 pt down at which the wrapped title fits into Width x Height.
void FitTitle(QLabel* Title, int Width, int Height) {
    QFont font = Title->font();
    font.setWeight(QFont::Bold);
    // Sizes 22 to 12 are measured. When none of them fits, the loop ends at 11, which is then used
    // unmeasured.
    int size = 22;
    for (; size > 11; --size) {
        font.setPointSize(size);
        // The height of 100000 leaves the wrapped text free to grow, so that the box tells what it
        // needs. The width is tested too, because a single word longer than the line cannot wrap.
        const QRect box = QFontMetrics(font).boundingRect(QRect(0, 0, Width, 100000), Qt::TextWordWrap, Title->text());
        if (box.height() <= Height && box.width() <= Width) break;
    }
    Look::Title(Title, size);
}

// A fault of install.ini: its box, then the program ends.
void Fail(const std::string& Text) {
    ShowError(Text);
    Application().Terminate();
}

}  // namespace

// --- the main window -------------------------------------------------------

Tfrm_Main::Tfrm_Main(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frm_Main"));
    Look::Apply(this);
    setFixedSize(kDesignSize);

    midiPlayer_ = std::make_unique<TMediaPlayer>();
    m_MidiPlayer = midiPlayer_.get();

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(Panel1);

    auto* column = new QVBoxLayout(Panel1);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Image1 = new TImage(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->SetPicture(QStringLiteral(":/header.svg"));
    Image1->setFixedHeight(kHeaderHeight);
    column->addWidget(Image1);

    const auto button = [this](const char* name, const char* caption, const char* glyph, const char* does) {
        auto* b = DialogFrame::Button(Panel1, name, caption, glyph, mrNone, does);
        Look::MainButton(b);
        return b;
    };
    btn_Install =
        button("btn_Install", "&Install", ":/glyphs/install.svg", "Unpacks the release into the destination folder");
    btn_ChangeDir =
        button("btn_ChangeDir", "&Change folder", ":/glyphs/folder.svg", "Chooses another destination folder");
    btn_VexnNfo = button("btn_VexnNfo", "I&nfo", ":/glyphs/info.svg", "Shows the release's information file");
    btn_Filediz =
        button("btn_Filediz", "&Description", ":/glyphs/description.svg", "Shows the release's description file");
    btn_Install->Accent = true;
    btn_Exit = button("btn_Exit", "&Exit", ":/glyphs/exit.svg", "Leaves the installer");

    m_ScrollText = new TEsScrollingMarquee(Panel1);
    m_ScrollText->setObjectName(QStringLiteral("m_ScrollText"));

    // The title sits on the header picture; install.ini's texts are never
    // read as markup.
    m_Title = DialogFrame::Label(Image1, "m_Title", "");
    m_Title->setWordWrap(true);
    auto* headerLayout = new QVBoxLayout(Image1);
    header_ = headerLayout;
    headerLayout->setContentsMargins(kTitleLeft, kTitleTop, kTitleRight, kTitleBottom);
    headerLayout->addStretch();
    headerLayout->addWidget(m_Title);

    m_InstallNotes0 = DialogFrame::Label(Panel1, "m_InstallNotes0", "", "note");
    m_InstallNotes1 = DialogFrame::Label(Panel1, "m_InstallNotes1", "", "note");
    m_InstallNotes2 = DialogFrame::Label(Panel1, "m_InstallNotes2", "", "note");
    m_InstallNotes3 = DialogFrame::Label(Panel1, "m_InstallNotes3", "", "note");
    Label1 = DialogFrame::Label(Panel1, "Label1", "DESTINATION FOLDER", "caption");
    // Changed through Change folder only, so it does not look like a field.
    m_InstallDir = DialogFrame::Label(Panel1, "m_InstallDir", "", "path");
    m_InstallDir->setMinimumWidth(0);
    m_InstallDir->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_InstallDir->setWordWrap(true);  // a long path breaks after a separator
    Label1->setBuddy(btn_ChangeDir);

    auto* body = new QHBoxLayout;
    body_ = body;
    body->setContentsMargins(32, 22, 28, 18);
    body->setSpacing(28);
    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    left->addWidget(DialogFrame::Label(Panel1, "NotesCaption", "RELEASE NOTES", "caption"));
    left->addSpacing(2);
    for (QLabel* note : {m_InstallNotes0, m_InstallNotes1, m_InstallNotes2, m_InstallNotes3}) left->addWidget(note);
    left->addStretch();
    left->addWidget(Label1);
    left->addWidget(m_InstallDir);
    body->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    for (TrsFlyOverButton* b : {btn_Install, btn_ChangeDir, btn_VexnNfo, btn_Filediz}) right->addWidget(b);
    right->addStretch();
    right->addWidget(btn_Exit);
    body->addLayout(right);
    column->addLayout(body, 1);

    auto* strip = new QFrame(Panel1);
    strip->setObjectName(QStringLiteral("MarqueeStrip"));
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 6, 0, 6);
    stripLayout->addWidget(m_ScrollText);
    Look::MarqueeStrip(strip, m_ScrollText);
    column->addWidget(strip);

    DialogFrame::TabOrder({btn_Install, btn_ChangeDir, btn_VexnNfo, btn_Filediz, btn_Exit});

    btn_Install->OnClick = [this] { btn_InstallClick(); };
    btn_ChangeDir->OnClick = [this] { btn_ChangeDirClick(); };
    btn_VexnNfo->OnClick = [this] { btn_VexnNfoClick(); };
    btn_Filediz->OnClick = [this] { btn_FiledizClick(); };
    btn_Exit->OnClick = [this] { btn_ExitClick(); };
    // Escape leaves, as Exit does: the window is the program's one window.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, btn_Exit, [this] { btn_Exit->click(); });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &Tfrm_Main::FocusWindowChanged);

    FormCreate();
    setWindowTitle(m_Title->text());
    FitTitle(m_Title, width() - kTitleLeft - kTitleRight, kHeaderHeight - kTitleTop - kTitleBottom);
}

Tfrm_Main::~Tfrm_Main() = default;

// The rule and its wording come from IdentFilledFault; here a fault only becomes a box and the
// program's end.
void Tfrm_Main::CheckIdentFilled(const std::string& Ident, const std::string& Value) {
    if (const auto fault = IdentFilledFault(Ident, Value)) Fail(*fault);
}

void Tfrm_Main::CheckFileFound(const std::string& FileName) {
    if (const auto fault = FileFoundFault(FileName)) Fail(*fault);
}

void Tfrm_Main::FormCreate() {
    // The command line reads install.ini through the same function, so the
    // checks and their texts cannot drift apart.
    const TInstallIni ini = ReadInstallIni(ExeName(), [](const std::string& Text) { Fail(Text); });
    SetText(m_Title, ini.Title);
    SetInstallDir(ini.InstallDir);
    // Kept beside the folder itself, because btn_InstallClick has both of them judged.
    m_sInstallDirGiven = ini.InstallDirGiven;
    m_nSpaceRequired = ini.SpaceRequired;
    m_sRarFile = ini.RarFile;
    m_sDizFile = ini.DizFile;
    m_sNfoFile = ini.NfoFile;
    SetText(m_InstallNotes0, ini.Notes[0]);
    SetText(m_InstallNotes1, ini.Notes[1]);
    SetText(m_InstallNotes2, ini.Notes[2]);
    SetText(m_InstallNotes3, ini.Notes[3]);
    // Only the name is set here; the file is opened when the window is activated.
    m_MidiPlayer->FileName = ini.MidiFile;
    m_sAviFile = ini.AviFile;
    m_ScrollText->SetCaption(ini.ScrollText + kCreditText);
}

// The field and the label change together here, so that the folder shown is the folder kept.
void Tfrm_Main::SetInstallDir(const std::string& Dir) {
    m_sInstallDir = Dir;
    SetText(m_InstallDir, Dir);
}

void Tfrm_Main::FormActivate() {
    // Started before the tune, so that a tune that fails leaves the line scrolling.
    m_ScrollText->SetActive(true);
    try {
        m_MidiPlayer->Open();
        m_MidiPlayer->Play();
    } catch (const ENoSoundOutput& e) {
        // Said once, and only as a note: the machine is silent, nothing failed.
        if (!std::exchange(tuneErrorShown_, true)) ShowInformation(e.what());
    } catch (...) {
        if (std::exchange(tuneErrorShown_, true)) return;
        // Goes on to the Guard call in Activated.
        throw;
    }
}

void Tfrm_Main::btn_ExitClick() {
    frm_About->AniLogo->SetFileName(m_sAviFile);
    frm_About->exec();
    // Reached only after exec returns, so the program ends once the closing window has been left.
    Application().Terminate();
}

void Tfrm_Main::btn_ChangeDirClick() {
    frm_ChangeDir->SetStartDir(InstallDir());
    frm_ChangeDir->SetNeededSpace(m_nSpaceRequired);
    // OK with nothing changed keeps the destination, the release's own name
    // of it included, as it was.
    if (frm_ChangeDir->exec() == mrOk && frm_ChangeDir->Destination() != InstallDir()) {
        SetInstallDir(frm_ChangeDir->Destination());
        m_sInstallDirGiven = InstallDir();
    }
}

void Tfrm_Main::btn_InstallClick() {
    // A release may name a folder that holds much else: the user decides.
    if (const std::string why = TRunPolicy::DestinationConcern(m_sInstallDirGiven, InstallDir(), appsystem::HomeDir());
        !why.empty() &&
        AskYesNo("The destination " + ShownText(InstallDir()) + " is no folder of the release's own: " + why +
                 ". The installation would put its files among the folder's others and replace those of the same "
                 "names. Install into it anyway?") != mrYes)
        return;
    // Handed over at each click, so that a folder changed since the last one takes effect.
    frm_Install->SetArchiveName(m_sRarFile);
    frm_Install->SetTargetDir(InstallDir());
    frm_Install->SetSpaceRequired(m_nSpaceRequired);
    frm_Install->exec();
}

void Tfrm_Main::btn_VexnNfoClick() {
    // One viewer serves both texts, so text and caption are both set before each showing.
    frm_FileView->LoadTextFile(m_sNfoFile);
    frm_FileView->SetCaption(QString::fromLatin1(Tfrm_FileView::kInfoCaption));
    frm_FileView->exec();
}

void Tfrm_Main::btn_FiledizClick() {
    frm_FileView->LoadTextFile(m_sDizFile);
    frm_FileView->SetCaption(QString::fromLatin1(Tfrm_FileView::kDescriptionCaption));
    frm_FileView->exec();
}

void Tfrm_Main::Activated() {
    // The flags are set before FormActivate runs, since that may show a box. When the focus comes
    // back from the box, FocusWindowChanged finds nothing due and does not start the tune a second
    // time.
    activatedOnce_ = true;
    awayInDialog_ = false;
    Application().Guard([this] { FormActivate(); });
}

void Tfrm_Main::FitScreen() {
    const QScreen* on = screen();
    if (!on) return;
    // The room a window has there, less the frame the window manager adds.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize();
    const QSize room = on->availableGeometry().size() - frame;
    const QSize size = kDesignSize.boundedTo(room);
    // The header gives up height first, then the margins; the buttons and
    // the notes keep theirs.
    const int lost = kDesignSize.height() - size.height();
    const int header = std::max(kSmallestHeader, kHeaderHeight - lost);
    const double share = static_cast<double>(header) / kHeaderHeight;
    Image1->setFixedHeight(header);
    const int titleTop = static_cast<int>(kTitleTop * share), titleBottom = static_cast<int>(kTitleBottom * share);
    const int titleRight = size.width() < kDesignSize.width() ? static_cast<int>(kTitleRight * share) : kTitleRight;
    header_->setContentsMargins(kTitleLeft, titleTop, titleRight, titleBottom);
    const bool tight = lost > kHeaderHeight - kSmallestHeader;
    body_->setContentsMargins(tight ? 20 : 32, tight ? 10 : 22, tight ? 18 : 28, tight ? 8 : 18);
    setFixedSize(size);
    FitTitle(m_Title, size.width() - kTitleLeft - titleRight, header - titleTop - titleBottom);
}

void Tfrm_Main::showEvent(QShowEvent* event) {
    FitScreen();
    QWidget::showEvent(event);
    // Without a window manager the focus may never arrive: the first showing
    // counts as the first activation, once the window is on the screen.
    if (!activatedOnce_)
        QTimer::singleShot(0, this, [this] {
            if (!activatedOnce_ && isVisible()) Activated();
        });
}

void Tfrm_Main::FocusWindowChanged(QWindow* window) {
    // No window of the program has the focus, as when the user turns to another program. The flags
    // stay as they are, so coming straight back does not restart the tune.
    if (!window) return;
    if (window == windowHandle()) {
        // Once the program is ending (after the closing window) the tune
        // does not start again, nor does its error show again.
        if ((!activatedOnce_ || awayInDialog_) && !Application().Terminated()) Activated();
        return;
    }
    // A message box is a QDialog too, hence the second cast. Coming back from the installation
    // window sets the tune going again; coming back from a message box does not.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == window)
            awayInDialog_ = qobject_cast<QDialog*>(top) != nullptr && qobject_cast<QMessageBox*>(top) == nullptr;
}

void Tfrm_Main::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program, without the closing window.
    Application().Terminate();
    event->accept();
}

// --- the program entry's steps ---------------------------------------------

void CreateForms() {
    // When a constructor throws, the forms made so far are freed; the pointers not yet set are
    // null, and deleting null does nothing.
    auto freeOnFailure = qScopeGuard(FreeForms);
    // Made first, being the parent of all the others.
    frm_Main = new Tfrm_Main;
    frm_ChangeDir = new Tfrm_ChangeDir(frm_Main);
    frm_NewDir = new Tfrm_NewDir(frm_Main);
    frm_Install = new Tfrm_Install(frm_Main);
    frm_FileView = new Tfrm_FileView(frm_Main);
    frm_About = new Tfrm_About(frm_Main);
    // From here on the freeing is up to the caller.
    freeOnFailure.dismiss();
}

void FreeForms() {
    // The children go before frm_Main, which would otherwise delete them itself and leave these
    // pointers dangling. Each pointer is null before its form is destroyed, so a second call does
    // nothing.
    delete std::exchange(frm_About, nullptr);
    delete std::exchange(frm_FileView, nullptr);
    delete std::exchange(frm_Install, nullptr);
    delete std::exchange(frm_NewDir, nullptr);
    delete std::exchange(frm_ChangeDir, nullptr);
    delete std::exchange(frm_Main, nullptr);
}

int RunProgram() {
    Application().Initialize();
    Application().SetTitle("VeXN instaler");
    Look::ApplyToApplication();
    // Outside the guard below, because CreateForms cleans up after its own failure.
    CreateForms();
    // Also when the message loop ends by an exception.
    const auto freeForms = qScopeGuard(FreeForms);
    // The status is taken before the guard frees the forms.
    return Application().Run(frm_Main);
}
