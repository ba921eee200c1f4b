/*
 * Builds the paths a release needs from the executable's location and the names in install.ini.
 * ExeName feeds the shorter AppDirPath, so a path set through SetExeName, shared by the whole
 * process, redirects each later call of it.
 */
#include "core/ReleasePaths.h"

#include "archive/PathNames.h"
#include "core/AppSystem.h"
#include "platform/FileSystem.h"

namespace {

std::string g_exeName;  // empty: the running executable

}  // namespace

std::string WithNativeSeparators(std::string Path, PathStyle Style) {
    if (Style == PathStyle::Posix)
        for (char& c : Path)
            if (c == '\\') c = '/';
    return Path;
}

std::string ExeName() { return g_exeName.empty() ? FileSystem::ExecutablePath() : g_exeName; }

void SetExeName(const std::string& Path) { g_exeName = Path; }

std::string AppDirPath(const std::string& FileName, PathStyle Style) { return AppDirPath(ExeName(), FileName, Style); }

std::string AppDirPath(const std::string& ExeName, const std::string& FileName, PathStyle Style) {
    return JoinPath(FolderPart(ExeName, Style), WithNativeSeparators(FileName, Style), Style);
}

std::string ExpandInstallDir(const std::string& Dir) {
    if (Dir.empty()) return Dir;
    // Separators are converted before the home mark is looked for, so that in POSIX style
    // "~\Games" is recognised like "~/Games".
    std::string dir = WithNativeSeparators(Dir, NativePathStyle);
    if (const auto rest = AfterHomeMark(dir, NativePathStyle)) dir = appsystem::HomeDir() + std::string(*rest);
    return FileSystem::FullPath(dir);
}
