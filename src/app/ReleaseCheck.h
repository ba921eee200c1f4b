#pragma once
// The release check for packagers: install.ini with every fault at once, the
// archive unpacked whole by the installer's own extractor into a scratch
// folder (data, checksums, volumes, names and links the installer refuses,
// the password), the texts as the viewer reads them, the tune and the clip
// through the program's own players, and nSpaceRequired against the archive.
// One line per finding on standard output; nothing is shown on a screen.

#include "core/CommandLine.h"

// Returns exitInstalled when the release would install cleanly,
// kCheckFoundFaults when a fault was found, and kCheckIncomplete when none
// was but the check could not test everything for trouble of its own (its
// scratch folder: none could be made, too small, full).
int RunReleaseCheck(const TCommandLine& Options, int argc, char** argv);

inline constexpr int kCheckFoundFaults = 1;
inline constexpr int kCheckIncomplete = 3;
