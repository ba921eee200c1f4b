// Shows the installer's dialogs on the demo release, filled as a user meets
// them, for screenshots and for the check of what a screen reader finds.
//   dialog_tour shots <release folder> <output folder> [suffix]
//       renders each dialog into <output>/<name><suffix>.png
//   dialog_tour hold <release folder>
//       shows every dialog at once, with the error box, the abort question
//       and the password prompt, until it is killed
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <string>

#include "app/About.h"
#include "app/ChangeDir.h"
#include "app/FileView.h"
#include "app/Install.h"
#include "app/NewDir.h"
#include "app/main.h"
#include "archive/UnRAR.h"
#include "controls/Application.h"
#include "controls/Look.h"
#include "controls/MessageBox.h"
#include "controls/PasswordPrompt.h"
#include "controls/VolumePrompt.h"
#include "core/RunPolicy.h"

namespace {

void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The two message boxes as the program shows them (controls/MessageBox.cpp),
// made here without their modal loop so that they can be held open.
QMessageBox* ErrorBox(const QString& text) {
    auto* box = NewMessageBox(TMessageBoxKind::Error, "Error", text.toStdString(), frm_Main);
    box->setObjectName(QStringLiteral("ErrorBox"));
    return box;
}

QMessageBox* InformationBox(const QString& text) {
    auto* box = NewMessageBox(TMessageBoxKind::Information, "Information", text.toStdString(), frm_Main);
    box->setObjectName(QStringLiteral("InformationBox"));
    return box;
}

QMessageBox* WarningBox(const QString& text) {
    auto* box = NewMessageBox(TMessageBoxKind::WarningYesNo, "Warning", text.toStdString(), frm_Main);
    box->setObjectName(QStringLiteral("WarningBox"));
    return box;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: dialog_tour shots <release> <output> [suffix] | hold <release>\n");
        return 2;
    }
    const std::string mode = argv[1];
    const TUnRARUnit unrar;
    TApplication application(argc, argv);
    Application().Initialize();
    Application().SetTitle("VeXN instaler");
    Look::ApplyToApplication();
    SetExeName(QDir(QString::fromLocal8Bit(argv[2])).absolutePath().toStdString() + "/setup");
    CreateForms();

    // A few folders to choose from.
    QTemporaryDir home;
    for (const char* d : {"Games/Aurora Drift", "Games/Emulators", "Games/Saves", "Music", "Projects"})
        QDir(home.path()).mkpath(QString::fromLatin1(d));
    const std::string games = (home.path() + QStringLiteral("/Games")).toStdString();
    frm_ChangeDir->SetStartDir(games);
    frm_ChangeDir->SetNeededSpace(frm_Main->SpaceRequired());
    frm_NewDir->SuggestFolderName(games + "/Aurora Drift");
    frm_Install->SetArchiveName(frm_Main->RarFile());
    frm_Install->SetTargetDir(games + "/Aurora Drift");
    frm_Install->ShowFileName(QStringLiteral("level2.map"));
    frm_Install->Gauge->SetProgress(60);
    frm_Install->ShowOverall({true, 412'000'000, 1'130'000'000, 14, 40}, 95.0);
    frm_FileView->LoadTextFile(frm_Main->NfoFile());
    frm_About->AniLogo->SetFileName(frm_Main->AviFile());
    for (int i = 0; i < 12; ++i) frm_About->AniLogo->Step();

    QWidget* prompt = CreatePasswordDialog("Password", "Enter the password to unpack aurora.rar:", frm_Main);
    QWidget* volume = CreateVolumeDialog(
        "Next volume", "Insert the disk that holds aurora.part2.rar, or choose the folder where it is.", games,
        frm_Main);
    QMessageBox* error = ErrorBox(QStringLiteral("Failed on extract"));
    QMessageBox* abort = WarningBox(QString::fromLatin1(kAbortQuestion));
    QMessageBox* installed =
        InformationBox(QString::fromStdString(TRunPolicy::InstalledNote(40, games + "/Aurora Drift/")));

    struct Shot {
        const char* name;
        QWidget* window;
    };
    const Shot shots[] = {{"change-folder", frm_ChangeDir}, {"new-folder", frm_NewDir}, {"extract", frm_Install},
                          {"text-viewer", frm_FileView},    {"closing", frm_About},     {"password", prompt},
                          {"next-volume", volume},          {"error-box", error},       {"abort-question", abort},
                          {"installed", installed}};

    if (mode == "hold") {
        for (const Shot& s : shots) {
            s.window->setWindowModality(Qt::NonModal);
            s.window->show();
        }
        return QApplication::exec();
    }
    if (mode != "shots" || argc < 4) return 2;
    // In the picture a run is in progress, when Extract cannot be pressed.
    frm_Install->btn_Extract->setEnabled(false);
    const QString out = QString::fromLocal8Bit(argv[3]);
    const QString suffix = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    for (const Shot& s : shots) {
        s.window->setWindowModality(Qt::NonModal);
        s.window->show();
        s.window->raise();
        Wait(s.window == frm_About ? 900 : 400);
        const QString file = out + QLatin1Char('/') + QLatin1String(s.name) + suffix + QStringLiteral(".png");
        if (!s.window->grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("wrote %s\n", qPrintable(file));
        s.window->hide();
    }
    // The same dialog undoing an aborted run.
    frm_Install->ShowUndoing();
    frm_Install->ShowUndoStep(9, 14);
    frm_Install->show();
    frm_Install->raise();
    Wait(400);
    const QString undo = out + QStringLiteral("/undo") + suffix + QStringLiteral(".png");
    if (!frm_Install->grab().save(undo)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(undo));
        return 1;
    }
    std::printf("wrote %s\n", qPrintable(undo));
    frm_Install->hide();
    delete prompt;
    delete error;
    delete abort;
    delete installed;
    FreeForms();
    return 0;
}
