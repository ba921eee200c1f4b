#pragma once
// Where a release's files are: beside the executable, named as install.ini
// writes them, and the destination made a full path.

#include <string>

#include "platform/PathStyle.h"

// The full path of FileName in the executable's folder. In POSIX style a
// backslash in FileName is read as a separator, so install.ini files written
// for Windows work; the name is otherwise appended as written.
std::string AppDirPath(const std::string& FileName, PathStyle Style = NativePathStyle);
// The same for an executable at ExeName (which is written in Style).
std::string AppDirPath(const std::string& ExeName, const std::string& FileName, PathStyle Style);

// The executable's full path as AppDirPath sees it. A test sets another one
// to run the program on a release folder of its own; empty restores the
// running executable's path.
std::string ExeName();
void SetExeName(const std::string& Path);

// The destination folder as install.ini writes it, made a full path against
// the current folder; ~ and ~/ start in the home folder. A backslash
// separates, as in the file keys. Empty stays empty.
std::string ExpandInstallDir(const std::string& Dir);

// install.ini is often written for Windows: there a backslash separates.
std::string WithNativeSeparators(std::string Path, PathStyle Style);
