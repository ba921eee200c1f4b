#pragma once
// Path terms and small helpers shared by the archive components. Every helper
// takes a path style (the native one by default) so that the Windows rules can
// be exercised on any system.
//
// Strings are UTF-8 on Linux: a continuation byte is always 0x80 or above, so
// it can never be mistaken for '\', '/' or ':', and no code-page handling is
// needed to find separators.

#include <string>

#include "platform/PathStyle.h"

// Up to the last separator (or ':' in Windows style), without that separator
// unless it ends a root: C:\Games\setup.rar -> C:\Games, C:\setup.rar -> C:\,
// /setup.rar -> /, setup.rar -> empty.
std::string FolderPart(const std::string& path, PathStyle style = NativePathStyle);

// Everything after the last separator (or ':' in Windows style).
std::string FileNamePart(const std::string& path, PathStyle style = NativePathStyle);

// Empty stays empty; otherwise a separator is appended unless one ends S.
std::string AddBackslash(const std::string& S, PathStyle style = NativePathStyle);

// Turns the other style's separator into this style's own ('/' -> '\' in
// Windows style, '\' -> '/' in POSIX style).
std::string SlashToBackslash(const std::string& S, PathStyle style = NativePathStyle);

// True when the file system finds a file or folder for S (which may be
// relative and may hold wildcards in its file-name part).
bool PathExists(const std::string& S);

// True when S holds '*' or '?'.
bool HasWildcards(const std::string& S);
