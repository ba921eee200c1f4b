/*
 * Carries the archive components' abort flag, DOS time conversion, progress and error events, and
 * the start of an extraction run. Changing the flag or reporting progress also pumps window
 * messages, so other handlers can run inside those calls. Extract stores the output mode in a
 * file-wide variable before it enters the virtual Activate.
 */
#include "archive/AwkMain.h"

#include "archive/PathNames.h"
#include "platform/MessagePump.h"

namespace {
int g_outputMode = 0;

constexpr TDateTime kDosEpoch = 29221.0;  // 1 January 1980, the date of DOS time 0

// Days from 30 December 1899 to the given civil date (proleptic Gregorian).
std::int64_t DaysSince1899(int year, unsigned month, unsigned day) {
    const auto fromCivil = [](int y, unsigned m, unsigned d) {
        // Counts years from March, so that a leap day falls at the end of its year; January and
        // February belong to the year before.
        y -= m <= 2;
        const int era = (y >= 0 ? y : y - 399) / 400;
        const auto yoe = static_cast<unsigned>(y - era * 400);
        // Day of that March-based year, from 0: 1 March gives 0, 30 December gives 275 + 30 - 1 =
        // 304.
        const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return std::int64_t{era} * 146097 + doe;
    };
    return fromCivil(year, month, day) - fromCivil(1899, 12, 30);
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(int year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}
}  // namespace

int OutputMode() { return g_outputMode; }
void SetOutputMode(int mode) { g_outputMode = mode; }

void TqpxFileAttr::Assign(const TPersistent& Source) {
    // A source of another type leaves all flags as they were.
    if (const auto* other = dynamic_cast<const TqpxFileAttr*>(&Source)) {
        ftArchive = other->ftArchive;
        ftHidden = other->ftHidden;
        ftReadOnly = other->ftReadOnly;
        ftSysFile = other->ftSysFile;
        ftVolumeID = other->ftVolumeID;
        ftDirectory = other->ftDirectory;
    }
}

TZipCommon::TZipCommon(TComponent* AOwner) : TAwkMain(AOwner) {
    UseStoredDirs = true;
    SetAbort(false);
}

TZipCommon::~TZipCommon() = default;

std::string TZipCommon::ArchiveFile() {
    SetAbort(false);
    return archiveFile_;
}

void TZipCommon::SetAbort(bool value) {
    abort_ = value;
    MessagePump::ProcessMessages();
}

TDateTime TZipCommon::FileTimeToDate(std::int32_t DosTime) {
    if (DosTime == 0) return kDosEpoch;
    const auto bits = static_cast<std::uint32_t>(DosTime);
    const unsigned day = (bits >> 16) & 0x1F;
    const unsigned month = (bits >> 21) & 0x0F;
    const int year = 1980 + static_cast<int>((bits >> 25) & 0x7F);
    const unsigned seconds = 2 * (bits & 0x1F);
    const unsigned minutes = (bits >> 5) & 0x3F;
    const unsigned hours = (bits >> 11) & 0x1F;
    // The month is tested first because DaysInMonth indexes its table with it. The seconds field
    // can hold up to 62, so that is refused too. For example, 0x00216000 is 1 January 1980, 12:00,
    // and gives 29221.5.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hours > 23 || minutes > 59 ||
        seconds > 59)
        return kDosEpoch;
    return static_cast<TDateTime>(DaysSince1899(year, month, day)) +
           (hours * 3600.0 + minutes * 60.0 + seconds) / 86400.0;
}

void TZipCommon::DoProgress(std::uint8_t Progress) {
    if (OnProgress) OnProgress(this, CurrentFile, Progress);
    // A handler run here may set Abort; the flag is not tested here, so that is left to the
    // caller.
    MessagePump::ProcessMessages();
}

void TZipCommon::FailWithError(const std::string& FileName, const std::string& VolumeID, int ECode) {
    // Reported before the throw, so OnError runs before the stack unwinds; without a handler the
    // exception is still thrown.
    ReportError(FileName, VolumeID, ECode);
    throw E_RAISE(ECode);
}

void TZipCommon::ReportError(const std::string& FileName, const std::string& VolumeID, int ECode) {
    if (OnError) OnError(this, FileNamePart(FileName, Style), VolumeID, ECode);
}

void TZipCommon::ReportNameError(const std::string& StoredName, int ECode) {
    if (OnError) OnError(this, StoredName, "0", ECode);
}

TUnBase::TUnBase(TComponent* AOwner) : TZipCommon(AOwner) {
    ProgressNotify = Ten;
    fileSpec_ = "*.*";
}

void TUnBase::Loaded() {
    TZipCommon::Loaded();
    if (fileSpec_.empty()) {
        fileSpec_ = "*.*";
        // Marks the pattern as the default again, so SpecTakes accepts every entry, even a name
        // ending in a dot.
        fileSpecGiven_ = false;
    }
}

void TUnBase::Extract() {
    SetOutputMode(1);
    if (CpuType == cpt80486) CpuType = cptAuto;
    Activate();
}
