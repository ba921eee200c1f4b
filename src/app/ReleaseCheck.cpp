#include "app/ReleaseCheck.h"

#include <QApplication>
#include <QDir>
#include <QtGlobal>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/AppSystem.h"
#include "app/FileView.h"
#include "app/ShownCharacters.h"
#include "core/InstallIni.h"
#include "core/InstallRun.h"
#include "core/OverallFigures.h"
#include "core/RunPolicy.h"
#include "core/Unattended.h"
#include "app/main.h"
#include "archive/PathNames.h"
#include "controls/Animate.h"
#include "controls/MediaPlayer.h"
#include "platform/FileSystem.h"
#include "platform/MessagePump.h"
#include "platform/ShownText.h"
#include "platform/StringTable.h"

namespace {

// A failure of one entry is listed with its name; past this many the report
// says how many more there were.
constexpr std::size_t kEntriesListed = 20;

// How long the tune is played into memory before it counts as silent.
constexpr double kListenSeconds = 30.0;

// Trouble is the check's own (its scratch space), not the release's.
enum class TFinding { Ok, Fault, Note, NotChecked, Trouble };

class TReport {
public:
    void Add(TFinding Kind, const std::string& Check, const std::string& Found, const std::string& ToDo = {}) {
        static const char* const kKinds[] = {"ok", "FAULT", "note", "--", "CHECK"};
        // What was found and what to do name the release's files: one line
        // each, whatever their names hold.
        std::string line = Found;
        if (!ToDo.empty()) line += (line.ends_with('.') ? " To do: " : ". To do: ") + ToDo;
        line = ShownText(line);
        std::printf("%-6s %-12s %s\n", kKinds[static_cast<int>(Kind)], Check.c_str(), line.c_str());
        // Nobody reads the report any more (its pipe closed): the check stops.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::clearerr(stdout);
            appsystem::TStopRequests::OutputLost();
        }
        if (Kind == TFinding::Fault) ++faults_;
        if (Kind == TFinding::Trouble) ++troubles_;
    }
    int Faults() const { return faults_; }
    int Troubles() const { return troubles_; }

private:
    int faults_ = 0;
    int troubles_ = 0;
};

std::string Name(const std::string& Path) { return FileNamePart(Path); }

// Taken: the file keys whose fault has been told already, so that two keys
// whose files are missing alike (both empty: the release's folder) are each
// named once, in the order install.ini is read.
std::string IniToDo(const std::string& Fault, const TInstallIni& Ini, std::vector<std::string>& Taken) {
    if (Fault.starts_with("The ident (")) {
        const std::string key = Fault.substr(11, Fault.find(')') - 11);
        return "set " + key + " in the [install] section.";
    }
    if (Fault.starts_with("The ident nSpaceRequied"))
        return "set nSpaceRequired to the megabytes the installation needs (not 0).";
    if (Fault.starts_with("File not found (")) {
        // The key whose file it is: the fault names the path the key made.
        const std::pair<const char*, const std::string*> keys[] = {{"sRarFile", &Ini.RarFile},
                                                                    {"sDizFile", &Ini.DizFile},
                                                                    {"sNfoFile", &Ini.NfoFile},
                                                                    {"sMidiFile", &Ini.MidiFile},
                                                                    {"sAviFile", &Ini.AviFile}};
        for (const auto& [key, path] : keys)
            if (FileFoundFault(*path) == Fault && std::find(Taken.begin(), Taken.end(), key) == Taken.end()) {
                Taken.emplace_back(key);
                return "put the file there, or correct " + std::string(key) + " in install.ini's [install] section.";
            }
        return "put install.ini beside setup.";
    }
    return "make install.ini a regular file of at most 1 MB.";
}

// What to do about an error of the archive's run, by its number.
std::string ArchiveToDo(int ECode) {
    switch (ECode) {
        case errUnsafeName:
        case errUnsafeLink:
        case errLinkSource:
        case errNameNotHeld:
            return "pack the archive again without names that leave the destination, links that point out of it "
                   "or names this system cannot hold.";
        case errPlaceTaken:
            return "pack the archive again without a file and a folder of the same name.";
        case errLinksNotAllowed:
            return "allow this user to make symbolic links, or pack the archive without them.";
        case errNamesUnchecked:
            return "pack the archive without encrypted headers (rar -p rather than -hp), so that its names can be "
                   "checked.";
        case errNoLibrary:
            return UnRARLibraryToDo();
        case errDiskFull:
        case errDestinationUnwritable:
        case errFileTooLarge:
            return "run the check again with TMPDIR naming a folder with room for the archive's files.";
        default:
            return "pack the archive again with rar and check that every volume is complete.";
    }
}

// The scratch folder the archive is unpacked into, removed with the object.
class TScratch {
public:
    explicit TScratch(const char* Prefix = "setup-check-") : path_(appsystem::MakeScratchFolder(Prefix)) {}
    ~TScratch() {
        std::error_code ec;
        // As UTF-8, which Windows would otherwise read in its code page.
        if (!path_.empty())
            std::filesystem::remove_all(std::filesystem::path(reinterpret_cast<const char8_t*>(path_.c_str())), ec);
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// No scratch folder could be made: the check's own trouble.
void NoScratch(TReport& Report) {
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    const char* named = std::getenv("TMPDIR");
    Report.Add(TFinding::Trouble, "archive",
               "not tested: this check could make no scratch folder in " +
                   (!ec ? ShownText(temp.string())
                    : named ? ShownText(named) + ", which is no folder"
                            : std::string("the temporary folder")) +
                   ".",
               ArchiveToDo(errDestinationUnwritable));
}

// The run's questions in a scratch folder nobody else sees: nothing to put
// back or replace there, too little room is the check's own trouble, and
// what a failed run unpacked is kept, to go with the folder.
class TCheckFrontEnd : public TConsoleFrontEnd {
public:
    TCheckFrontEnd(TReport& Report, TUnRAR& UnRAR, TConsoleEvents& Events, std::string Name, std::string Scratch)
        : report_(Report), unrar_(UnRAR), events_(Events), name_(std::move(Name)), scratch_(std::move(Scratch)) {}

    using TConsoleFrontEnd::Answer;
    void Answer(TLeftOversQuery&) override {}
    void Answer(TSpaceQuery& Query) override {
        const auto [unpacked, room] = FormatBytesApart(Query.Missing.Needed, Query.Missing.Free);
        report_.Add(TFinding::Trouble, "archive",
                    "not tested: it unpacks to " + unpacked + " and this check's scratch folder " + scratch_ +
                        " has only " + room + " free.",
                    ArchiveToDo(errDiskFull));
    }
    void Answer(TUndoQuery& Query) override { Query.Undo = false; }
    void Log(const std::string&) override {}
    void ExtractFailed(const std::string& What) override {
        failed_ = true;
        report_.Add(TFinding::Fault, "archive", name_ + ": " + What, ArchiveToDo(0));
    }
    bool Failed() const { return failed_; }

private:
    TConsoleEvents& Events() override { return events_; }
    // A stop request ends the trial run after the entry in work.
    void Tick() override {
        if (appsystem::TStopRequests::Requested() && !unrar_.Abort()) unrar_.SetAbort(true);
    }

    TReport& report_;
    TUnRAR& unrar_;
    TConsoleEvents& events_;
    std::string name_;
    std::string scratch_;
    bool failed_ = false;
};

// The findings of the archive's test run, from what its events counted.
void ReportTally(TReport& Report, const TInstallIni& Ini, const TConsoleTally& tally, const TRunReport& run,
                 const std::optional<TRarTotals>& totals) {
    const std::string name = Name(Ini.RarFile);
    bool said = false;
    if (tally.PasswordMissing) {
        Report.Add(TFinding::Fault, "archive", name + " is encrypted; without its password it cannot be tested.",
                   "give the password with --password-file FILE.");
        said = true;
    } else if (tally.PasswordFault()) {
        Report.Add(TFinding::Fault, "archive", name + ": the password given does not open it.",
                   "give the right password with --password-file FILE.");
        said = true;
    }
    for (const std::string& volume : tally.MissingVolumes) {
        Report.Add(TFinding::Fault, "volumes", "the volume " + volume + " of " + name + " is missing.",
                   "put every volume of the set beside " + name + ".");
        said = true;
    }
    std::size_t listed = 0;
    for (const TConsoleTally::TError& e : tally.ErrorList) {
        if (e.ECode == errNoPassword || e.ECode == errBadPassword) continue;
        if (++listed > kEntriesListed) continue;
        // A scratch folder that fills up or cannot be written is the check's
        // own trouble.
        const bool own = e.ECode == errDiskFull || e.ECode == errDestinationUnwritable || e.ECode == errFileTooLarge;
        Report.Add(own ? TFinding::Trouble : TFinding::Fault, "archive", TRunPolicy::ErrorText(e.FN, e.ECode),
                   ArchiveToDo(e.ECode));
        said = true;
    }
    if (tally.Errors > 0)
        if (const std::string shorter = TRunPolicy::ShortVolumesNote(Ini.RarFile); !shorter.empty()) {
            Report.Add(TFinding::Fault, "volumes", shorter, "put a whole copy of each of them beside " + name + ".");
            said = true;
        }
    if (listed > kEntriesListed)
        Report.Add(TFinding::Fault, "archive", "… and " + std::to_string(listed - kEntriesListed) + " more errors.");
    if (run.Failed > 0 && !said)
        Report.Add(TFinding::Fault, "archive", name + ": " + std::to_string(run.Failed) + " entries failed.",
                   ArchiveToDo(0));
    else if (run.Failed == 0 && tally.Errors == 0 && !said)
        Report.Add(TFinding::Ok, "archive",
                   name + ": " + FormatFiles(static_cast<std::uint64_t>(run.Installed)) +
                       (totals ? ", " + FormatBytes(totals->Bytes) : std::string()) +
                       "; every entry unpacks whole, matches its checksum and stays inside the destination.");
}

std::optional<TRarTotals> CheckArchive(TReport& Report, const TInstallIni& Ini,
                                       const std::optional<std::string>& Password, std::vector<std::string>& Names) {
    const std::string name = Name(Ini.RarFile);
    if (!FileSystem::FileExists(Ini.RarFile)) {
        Report.Add(TFinding::NotChecked, "archive", "not checked: install.ini names no archive that is there.");
        return std::nullopt;
    }
    // Setting the archive makes its folder the current one.
    const FileSystem::CurrentDirGuard cwd;
    TUnRAR unrar(nullptr);
    TConsoleEvents events(unrar, Password);
    // The names the extraction dialog shows, as the run meets them.
    auto begin = unrar.OnBegin;
    unrar.OnBegin = [&Names, begin](TObject* Sender, const std::string& FN, int RecNum, bool& Extract) {
        Names.push_back(FN);
        if (begin) begin(Sender, FN, RecNum, Extract);
    };
    try {
        unrar.SetArchiveFile(Ini.RarFile);
    } catch (const std::exception& e) {
        Report.Add(TFinding::Fault, "archive", name + ": " + e.what(), ArchiveToDo(0));
        return std::nullopt;
    }
    // The installer's own run, into a folder nobody else sees: every entry's
    // data and checksum, every volume, and every name and link judged as an
    // installation judges them. A stop request ends it after the entry in
    // work, and the scratch folder goes with it.
    const TScratch scratch;
    if (Password) unrar.Password = *Password;
    if (scratch.Path().empty()) {
        NoScratch(Report);
        const std::optional<TRarTotals> totals = unrar.Survey();
        WipeSecret(unrar.Password);
        return totals;
    }
    unrar.SetExtractDir(scratch.Path());
    TCheckFrontEnd frontEnd(Report, unrar, events, name, scratch.Path());
    TInstallRun run(unrar, frontEnd);
    events.Run = &run;
    try {
        if (run.Run() != TRunOutcome::Ran) return run.Totals();
    } catch (const std::exception&) {
        // The extraction's failure is a finding already.
        if (!frontEnd.Failed()) throw;
        return run.Totals();
    }
    const std::optional<TRarTotals>& totals = run.Totals();
    if (appsystem::TStopRequests::Requested()) return totals;

    ReportTally(Report, Ini, events.Tally(), run.Report(), totals);
    // Where links cannot be made as links, the release still installs whole.
    if (const std::string links = TRunPolicy::LinksStoodInNote(unrar.LinksStoodIn()); !links.empty())
        Report.Add(TFinding::Note, "links", links);
    if (const std::string streams = TRunPolicy::StreamsNote(unrar.StreamsLeftOut()); !streams.empty())
        Report.Add(TFinding::Note, "archive", streams);
    return totals;
}

void CheckSpace(TReport& Report, const TInstallIni& Ini, const std::optional<TRarTotals>& Totals) {
    if (!Totals) {
        Report.Add(TFinding::NotChecked, "space", "not checked: the archive's size could not be read.");
        return;
    }
    const std::uint64_t required = static_cast<std::uint64_t>(std::max(Ini.SpaceRequired, 0)) * 1000000;
    const std::string spaceKey = "nSpaceRequired=" + std::to_string(Ini.SpaceRequired);
    if (required < Totals->Bytes) {
        const std::uint64_t megabytes = (Totals->Bytes + 999999) / 1000000;
        const auto [requiredText, unpackedText] = FormatBytesApart(required, Totals->Bytes);
        Report.Add(TFinding::Fault, "space",
                   spaceKey + " (" + requiredText + ") is less than the " + unpackedText +
                       " the archive unpacks to.",
                   "set nSpaceRequired=" + std::to_string(megabytes) + " or more.");
        return;
    }
    Report.Add(TFinding::Ok, "space",
               spaceKey + " covers the " + FormatBytes(Totals->Bytes) + " the archive unpacks to.");
}

// The text as the viewer shows it, empty when it cannot.
QString CheckText(TReport& Report, const char* Check, const std::string& File) {
    if (!FileSystem::FileExists(File)) {
        Report.Add(TFinding::NotChecked, Check, "not checked: install.ini names no file that is there.");
        return {};
    }
    // The viewer itself reads it, as the info and description buttons do.
    Tfrm_FileView viewer;
    try {
        viewer.LoadTextFile(File);
        Report.Add(TFinding::Ok, Check, Name(File) + " reads whole.");
        return viewer.Memo->Text();
    } catch (const std::exception& e) {
        Report.Add(TFinding::Fault, Check, e.what(), "keep the text a regular file of at most 4 MB.");
    }
    return {};
}

// A text the release shows and where it shows it.
struct TShownText {
    std::string Where;
    QString Text;
};

// Every character the release shows has a glyph in the fonts the folder
// ships: on a bare machine they are the only ones, and a character none of
// them has is an empty box. A folder without fonts leaves it to the system's.
void CheckFonts(TReport& Report, const std::string& Folder, const std::vector<TShownText>& Texts) {
    const QString fontDir = QDir(QString::fromStdString(Folder)).filePath(QStringLiteral("fonts"));
    QStringList unreadable;
    const std::vector<QRawFont> fonts = shown_characters::FontsOfFolder(fontDir, unreadable);
    for (const QString& name : unreadable)
        Report.Add(TFinding::Fault, "fonts", "fonts/" + name.toStdString() + " is no font Qt can read.",
                   "make the folder again with scripts/make-release.sh.");
    if (fonts.empty()) {
        if (unreadable.isEmpty())
            Report.Add(TFinding::Note, "fonts", "not checked: the folder ships no fonts, so the system's draw its texts.");
        return;
    }
    std::vector<char32_t> all;
    std::size_t faults = 0;
    for (const TShownText& text : Texts) {
        const std::vector<char32_t> drawn = shown_characters::Drawn(text.Text);
        all.insert(all.end(), drawn.begin(), drawn.end());
        const std::vector<char32_t> missing = shown_characters::NotInFonts(drawn, fonts);
        if (missing.empty()) continue;
        ++faults;
        Report.Add(TFinding::Fault, "fonts",
                   "no font in fonts/ draws " + shown_characters::Listed(missing).toStdString() + " of " + text.Where +
                       ": on a machine without those fonts they show as empty boxes.",
                   "make the folder again with scripts/make-release.sh, which ships fonts for them.");
    }
    if (faults > 0) return;
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    Report.Add(TFinding::Ok, "fonts",
               "the " + std::to_string(fonts.size()) + " fonts in fonts/ draw all " + std::to_string(all.size()) +
                   " characters of install.ini's texts, the info text, the description and the archive's names.");
}

std::vector<TShownText> IniTexts(const TInstallIni& Ini) {
    std::vector<TShownText> texts = {{"the title (sTitle)", QString::fromStdString(Ini.Title)},
                                     {"the destination (sInstallDir)", QString::fromStdString(Ini.InstallDir)},
                                     {"the scrolling text (sScrollText)", QString::fromStdString(Ini.ScrollText)}};
    for (std::size_t i = 0; i < Ini.Notes.size(); ++i)
        texts.push_back({"the note sLine" + std::to_string(i), QString::fromStdString(Ini.Notes[i])});
    return texts;
}

void CheckTune(TReport& Report, const std::string& File, const std::string& Folder) {
    if (!FileSystem::FileExists(File)) {
        Report.Add(TFinding::NotChecked, "tune", "not checked: install.ini names no file that is there.");
        return;
    }
    // Played into memory: no sound card is needed to hear whether the synthesizer
    // makes anything of it.
    TMediaPlayer player;
    auto output = std::make_unique<TMemoryAudioOutput>();
    TMemoryAudioOutput* memory = output.get();
    player.SetOutput(std::move(output));
    player.FileName = File;
    player.SoundFonts = TMediaPlayer::DefaultSoundFonts(Folder);
    try {
        player.Open();
        player.Play();
    } catch (const EMediaPlayerError& e) {
        const std::string text = e.what();
        if (text.starts_with("No General MIDI SoundFont"))
            Report.Add(TFinding::Note, "tune", "not heard: " + text);
        else
            Report.Add(TFinding::Fault, "tune", text, "save the tune again as a standard MIDI file of at most 2 MB.");
        return;
    }
    bool sounds = false;
    for (double heard = 0; heard < kListenSeconds && !sounds; heard += 0.25) {
        memory->Samples.clear();
        memory->Render(0.25);
        sounds =
            std::any_of(memory->Samples.begin(), memory->Samples.end(), [](float s) { return std::fabs(s) > 1e-4f; });
        if (!player.Playing()) break;
    }
    if (sounds)
        Report.Add(TFinding::Ok, "tune", Name(File) + " plays with " + player.SoundSource() + ".");
    else
        Report.Add(TFinding::Fault, "tune",
                   Name(File) + " plays no sound: the synthesizer cannot read it as a MIDI tune, or it holds no notes.",
                   "save the tune again as a standard MIDI file.");
}

// The codecs a clip plays in, as the closing window's control takes them.
std::string ClipAdvice() {
    return "save the clip again as an AVI file in " + TAnimate::PlayableCodecs() +
           " (Cinepak and Microsoft Video 1 play on Linux and Windows alike).";
}

void CheckClip(TReport& Report, const std::string& File) {
    if (!FileSystem::FileExists(File)) {
        Report.Add(TFinding::NotChecked, "clip", "not checked: install.ini names no file that is there.");
        return;
    }
    // The closing window's control decodes it, frame by frame, once through.
    TAnimate clip;
    try {
        clip.SetFileName(File);
    } catch (const EAnimateError& e) {
        Report.Add(TFinding::Fault, "clip", e.what(), ClipAdvice());
        return;
    }
    // The control ends a pass at the clip's frame limit.
    int frames = 1;
    for (;;) {
        if (appsystem::TStopRequests::Requested()) return;
        clip.Step();
        if (clip.Loops() > 0) break;
        ++frames;
    }
    Report.Add(TFinding::Ok, "clip",
               Name(File) + " plays: " + std::to_string(frames) + (frames == 1 ? " frame" : " frames") + " of " +
                   std::to_string(clip.Frame().width()) + "x" + std::to_string(clip.Frame().height()) + ".");
}

// Qt's own warnings (fonts, the platform) are not findings of the check.
void QuietQt(QtMsgType Type, const QMessageLogContext&, const QString& Message) {
    if (Type == QtFatalMsg) std::fprintf(stderr, "setup: %s\n", qPrintable(Message));
}

// Qt takes XDG_RUNTIME_DIR only when it is a folder of this user's alone
// (mode 0700); otherwise it makes $TMPDIR/runtime-USER and leaves it there,
// or changes the folder's mode.
bool PrivateRuntimeDir() {
    const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
#ifdef _WIN32
    return !dir.isEmpty();
#else
    struct stat st {};
    return !dir.isEmpty() && stat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 07777) == 0700;
#endif
}

}  // namespace

int RunReleaseCheck(const TCommandLine& Options, int argc, char** argv) {
    // Before the scratch folder exists: a signal then only ends the check
    // early, and the folder is removed.
    const appsystem::TStopRequests stopRequests;
    // The viewer and the clip control are widgets and need an application
    // object; on the offscreen platform it needs no display and shows nothing.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietQt);
    // Without a private XDG_RUNTIME_DIR Qt makes $TMPDIR/runtime-USER and
    // leaves it there; the check's own goes with the check.
    std::optional<TScratch> runtime;
    if (!PrivateRuntimeDir()) {
        runtime.emplace("setup-check-runtime-");
        if (!runtime->Path().empty()) qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime->Path()));
    }
    QApplication qt(argc, argv);

    std::string folder = FileSystem::FullPath(Options.ReleaseFolder ? *Options.ReleaseFolder : FolderPart(ExeName()));
    while (folder.size() > 1 && IsSeparator(folder.back(), NativePathStyle) && !IsRoot(folder, NativePathStyle))
        folder.pop_back();
    std::printf("Checking the release in %s\n", ShownText(folder).c_str());
    TReport report;

    // install.ini is read as a setup program in that folder reads it.
    std::vector<std::string> iniFaults;
    const TInstallIni ini = ReadInstallIni(JoinPath(folder, "setup", NativePathStyle),
                                           [&](const std::string& Text) { iniFaults.push_back(Text); });
    std::vector<std::string> keysTold;
    for (const std::string& fault : iniFaults)
        report.Add(TFinding::Fault, "install.ini", fault, IniToDo(fault, ini, keysTold));
    if (const std::string why = TRunPolicy::DestinationConcern(ini.InstallDirGiven, ini.InstallDir, appsystem::HomeDir());
        !ini.InstallDirGiven.empty() && !why.empty()) {
        iniFaults.push_back(why);
        report.Add(TFinding::Fault, "install.ini",
                   "sInstallDir (" + ShownText(ini.InstallDir) + ") is no folder of the release's own: " + why + ".",
                   "name a folder of the release's own, such as ~/Games/Demo.");
    }
    if (iniFaults.empty())
        report.Add(TFinding::Ok, "install.ini",
                   "\"" + ini.Title + "\": every key is set and every file it names is there.");

    std::optional<std::string> password;
    if (Options.PasswordFile) {
        std::string why;
        password = ReadPasswordFile(*Options.PasswordFile, why);
        if (!password)
            report.Add(TFinding::Fault, "password", why + ".", "give a file whose first line is the password.");
    }

    const auto stopped = [] {
        if (!appsystem::TStopRequests::Requested()) return false;
        std::fprintf(stderr, "Stopped (%s): the check was not finished.\n", appsystem::TStopRequests::Why().c_str());
        return true;
    };
    if (stopped()) return exitAborted;
    std::vector<std::string> names;
    const std::optional<TRarTotals> totals = CheckArchive(report, ini, password, names);
    if (password) WipeSecret(*password);
    if (stopped()) return exitAborted;
    CheckSpace(report, ini, totals);
    std::vector<TShownText> shown = IniTexts(ini);
    shown.push_back({Name(ini.NfoFile), CheckText(report, "info text", ini.NfoFile)});
    shown.push_back({Name(ini.DizFile), CheckText(report, "description", ini.DizFile)});
    QString entryNames;
    for (const std::string& name : names) entryNames += QString::fromStdString(name);
    shown.push_back({"the archive's names", entryNames});
    CheckFonts(report, folder, shown);
    CheckTune(report, ini.MidiFile, folder);
    if (stopped()) return exitAborted;
    CheckClip(report, ini.AviFile);
    if (stopped()) return exitAborted;

    if (report.Faults() == 0 && report.Troubles() > 0) {
        std::printf("No fault found, but the check could not test everything: the trouble marked CHECK was its "
                    "own, not the release's.\n");
        return kCheckIncomplete;
    }
    if (report.Faults() == 0) {
        std::printf("The release would install cleanly.\n");
        return exitInstalled;
    }
    std::printf("%d %s: the release would not install cleanly.\n", report.Faults(),
                report.Faults() == 1 ? "fault" : "faults");
    return kCheckFoundFaults;
}
