#pragma once
// Base classes of the archive components: the archive's path and recognised
// type, the extraction settings, the events, the abort flag, progress and
// error reporting.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/ArcTypes.h"
#include "platform/PathStyle.h"
#include "platform/TObject.h"

using TDateTime = double;  // days since 30 December 1899; the fraction is the time of day

enum TCpuType : std::uint8_t { cptAuto, cpt80286, cpt80386, cpt80486 };

// Progress step in percent: 5 × (ordinal + 1).
enum TProgressNotify : std::uint8_t { Five, Ten, Fifteen, Twenty, TwentyFive };
constexpr int ProgressStep(TProgressNotify notify) { return 5 * (static_cast<int>(notify) + 1); }

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TOnBegin = std::function<void(TObject* Sender, const std::string& FN, int RecNum, bool& Extract)>;
using TOnEnd = std::function<void(TObject* Sender, const std::string& FN, bool CRC_PASS)>;
using TOnError = std::function<void(TObject* Sender, const std::string& FN, const std::string& VolumeID, int ECode)>;
using TOnFileExists = std::function<void(TObject* Sender, const std::string& FN, TDateTime FileDate, bool& Accept)>;
using TOnGetPassword =
    std::function<void(TObject* Sender, const std::string& FN, std::string& Password, bool& TryAgain)>;
using TOnNextVolume =
    std::function<void(TObject* Sender, std::string& Dir, std::string& FN, const std::string& VolumeID, bool& Cancel)>;
using TOnProgress = std::function<void(TObject* Sender, const std::string& FN, std::uint8_t Progress)>;

// Error numbers of the archive components; their texts live in the string table.
enum : int {
    errBadData = 25108,     // damaged entry header or CRC mismatch
    errCreate = 25115,      // cannot create or write an output file
    errClose = 25117,       // cannot close a file
    errNextVolume = 25132,  // a further volume is needed and cannot be found
    errOpen = 25135,        // cannot open the archive or a volume
    errRead = 25136,        // read error
    errBadArchive = 25142,  // not a RAR archive, damaged or unsupported archive
    errNoArchive = 25143,   // no archive named
    errNoMemory = 25153,    // not enough memory
    errNoLibrary = 25158,   // the UnRAR library is not loaded
};

// Where extracted data go; the component base sets it, the extractor reads it.
// 1 means files.
int OutputMode();
void SetOutputMode(int mode);

// Six MS-DOS file attribute flags; nothing in the program reads them.
class TqpxFileAttr : public TPersistent {
public:
    void Assign(const TPersistent& Source) override;

    bool ftArchive = true;
    bool ftHidden = false;
    bool ftReadOnly = true;
    bool ftSysFile = false;
    bool ftVolumeID = false;
    bool ftDirectory = false;
};

class TAwkMain : public TComponent {
public:
    using TComponent::TComponent;
};

class TZipCommon : public TAwkMain {
public:
    explicit TZipCommon(TComponent* AOwner);
    ~TZipCommon() override;

    std::string About() const { return "(DWO)"; }
    void SetAbout(const std::string&) {}

    // Reading the archive's path also clears Abort (letting messages run).
    std::string ArchiveFile();
    TArcType ArcType() const { return arcType_; }
    virtual void SetArchiveFile(const std::string& Value);  // write access of ArchiveFile
    virtual void SetArcType(TArcType Value);                // write access of ArcType: runs recognition
    const std::string& ExtractDir() const { return extractDir_; }
    const std::string& FileSpec() const { return fileSpec_; }
    TqpxFileAttr& FileAttr() { return *fileAttr_; }

    bool Abort() const { return abort_; }
    // Stores the flag, then lets pending window messages run.
    void SetAbort(bool value);

    virtual TDateTime FileTimeToDate(std::int32_t DosTime);

    // Fires OnProgress with CurrentFile, then lets pending messages run.
    void DoProgress(std::uint8_t Progress);
    // OnError with the file-name part of FileName, then E_RAISE.
    [[noreturn]] void FailWithError(const std::string& FileName, const std::string& VolumeID, int ECode);
    // OnError with the file-name part of FileName; returns normally.
    void ReportError(const std::string& FileName, const std::string& VolumeID, int ECode);
    // OnError with the whole stored name of an entry (volume "0").
    void ReportNameError(const std::string& StoredName, int ECode);

    // Stores Value with the style's separators; empty stays empty. A
    // pattern set here is matched by the old rules; the default one
    // ("*.*" as never set) takes every entry, whatever its name.
    void SetFileSpec(const std::string& Value);
    // Whether the entry's stored name is taken by FileSpec.
    bool SpecTakes(const std::string& Name) const;
    // Stored name against the file pattern; '*' and '?' are wildcards on
    // both sides, a to z are folded, '/' counts as '\'.
    bool WildcardMatch(const std::string& Name, const std::string& Spec) const;
    // Stores Value (or the archive's folder when Value is empty) with a final
    // separator; in POSIX style a relative folder is made absolute.
    void SetExtractDir(const std::string& Value);
    // Leaves the target path of a stored name in CurrentFile, always inside
    // ExtractDir. A name that would leave it keeps CurrentFile as the stored
    // name and makes TargetPathSafe() false.
    virtual void MakeTargetPath(const std::string& Name);
    bool TargetPathSafe() const;
    // The last name refused only for a device name in it (Windows style):
    // nothing of it leaves ExtractDir, but Windows would open the device.
    bool TargetDeviceName() const { return targetDeviceName_; }
    // Looks for volume FN relative to the current directory, asking
    // OnNextVolume until it exists or the handler cancels.
    bool AskNextVolume(std::string& Dir, std::string& FN, const std::string& VolumeID);

    TProgressNotify ProgressNotify = Ten;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TOnBegin OnBegin;
    TOnEnd OnEnd;
    TOnFileExists OnFileExists;
    TOnProgress OnProgress;
    TOnNextVolume OnNextVolume;
    TOnGetPassword OnGetPassword;
    bool UseStoredDirs = true;
    TOnError OnError;
    std::string CurrentFile;     // the entry in work: its stored name, then its target path
    std::int32_t ArcOffset = 0;  // where the archive data begin, counted from 1
    std::int32_t ArcSize = 0;
    // Path rules for the archive's name, the destination and target paths.
    PathStyle Style = NativePathStyle;

protected:
    // A stored name from a Unix host may hold '\' as a character; on POSIX
    // MakeTargetPath then keeps it instead of taking it for a separator.
    bool backslashInName_ = false;
    std::string extractDir_;
    std::string fileSpec_;
    bool fileSpecGiven_ = false;
    std::string archiveFile_;
    // The archive as it is opened: archiveFile_ made absolute when it was
    // set, before its folder became the current one. Empty: archiveFile_.
    std::string archivePath_;
    const std::string& OpenedPath() const { return archivePath_.empty() ? archiveFile_ : archivePath_; }
    TArcType arcType_ = atNA;

private:
    // Recognition writes the type it found; nothing else may.
    friend void RecogniseArcType(TZipCommon& Component);

    std::unique_ptr<TqpxFileAttr> fileAttr_ = std::make_unique<TqpxFileAttr>();
    bool abort_ = false;
    bool targetPathSafe_ = true;
    bool targetDeviceName_ = false;
};

class TUnBase : public TZipCommon {
public:
    explicit TUnBase(TComponent* AOwner);

    void Loaded() override;
    // Sets OutputMode to files, turns cpt80486 into cptAuto, runs Activate.
    void Extract();
    // One extraction run; a concrete extractor supplies it.
    virtual void Activate() = 0;

    TCpuType CpuType = cptAuto;
    std::int32_t RecordCounter = 0;
};

// Type detection (AwkDetect.cpp).
enum class TPlacement { FileStart, Embedded };
TArcType SignatureToArcType(TPlacement Placement, std::uint32_t Signature, std::int32_t& Offset);
void RecogniseArcType(TZipCommon& Component);
bool OpenArcFile(const std::string& FileName);
std::int32_t OctalToInt(const std::string& Text);
