/*
 * Reads install.ini into a TInstallIni and reports what is wrong with it through the Fault
 * callback. A fault does not end the reading: the value is stored as it is and the next key
 * follows, so one pass reports the faults in the order of the reads. The caller has to note
 * whether Fault was called, as the result itself carries no sign of it.
 */
#include "core/InstallIni.h"

#include "core/ReleasePaths.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "platform/ShownText.h"

namespace {
const char* const kSection = "install";
const char* const kNotes = "Notes";
}  // namespace

// A key that is missing reads as the default "", so it gives the same fault as one left empty.
std::optional<std::string> IdentFilledFault(const std::string& Ident, const std::string& Value) {
    if (!Value.empty()) return std::nullopt;
    return "The ident (" + Ident + ") on the install is empty";
}

std::optional<std::string> FileFoundFault(const std::string& FileName) {
    if (FileSystem::FileExists(FileName)) return std::nullopt;
    return "File not found (" + ShownText(FileName) + ")";
}

TInstallIni ReadInstallIni(const std::string& ExeName, const std::function<void(const std::string& Text)>& Fault) {
    const auto check = [&](const std::optional<std::string>& fault) {
        if (fault) Fault(*fault);
    };
    const auto inFolder = [&](const std::string& name) { return AppDirPath(ExeName, name, NativePathStyle); };

    TInstallIni out;
    const std::string iniPath = inFolder("install.ini");
    check(FileFoundFault(iniPath));
    // One that is there but cannot be read whole reads as empty; without
    // this its cause would stay unsaid behind the empty keys.
    if (FileSystem::FileExists(iniPath))
        if (const auto status = FileSystem::ReadWholeFile(iniPath, kMaxProfileBytes).status;
            status != FileSystem::ReadStatus::Ok)
            Fault("Cannot read the file " + ShownText(iniPath) + ": " + FileSystem::ReadStatusText(status, kMaxProfileBytes));
    const Profile ini(iniPath);

    out.Title = ini.ReadString(kSection, "sTitle", "");
    check(IdentFilledFault("sTitle", out.Title));

    const std::string installDir = ini.ReadString(kSection, "sInstallDir", "");
    check(IdentFilledFault("sInstallDir", installDir));
    out.InstallDir = ExpandInstallDir(installDir);
    // The text as written is kept beside the expanded path.
    out.InstallDirGiven = installDir;

    out.SpaceRequired = ini.ReadInteger(kSection, "nSpaceRequired", 0);
    // 0 is also the default, so a missing key and a written 0 are both faults.
    if (out.SpaceRequired == 0) Fault("The ident nSpaceRequied is empty");

    // The name is checked before inFolder turns it into a path, because the path would no longer
    // show that the key was empty.
    const auto readFile = [&](const char* key) {
        std::string value = ini.ReadString(kSection, key, "");
        check(IdentFilledFault(key, value));
        value = inFolder(value);
        check(FileFoundFault(value));
        return value;
    };
    out.RarFile = readFile("sRarFile");
    out.DizFile = readFile("sDizFile");
    out.NfoFile = readFile("sNfoFile");
    // The keys count from sLine0 up to the size of Notes less one. Empty lines are no fault, and
    // neither is an empty sScrollText below.
    for (std::size_t i = 0; i < out.Notes.size(); ++i)
        out.Notes[i] = ini.ReadString(kNotes, "sLine" + std::to_string(i), "");
    out.MidiFile = readFile("sMidiFile");
    out.AviFile = readFile("sAviFile");
    out.ScrollText = ini.ReadString(kSection, "sScrollText", "");
    return out;
}
