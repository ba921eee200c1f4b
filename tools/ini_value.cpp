// ini_value FILE SECTION KEY: prints the value of KEY in SECTION of FILE (an
// install.ini) as the installer reads it, in UTF-8; nothing when there is no
// such key. The release scripts read install.ini through it, so that they and
// the program never disagree about a file written in another encoding.
#include <cstdio>
#include <string>

#include "platform/FileSystem.h"
#include "platform/Profile.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE SECTION KEY\n", argv[0]);
        return 2;
    }
    // What the program would read as no file at all is an error here: a
    // script must not go on as if the release had no such key.
    if (const auto status = FileSystem::ReadWholeFile(argv[1], kMaxProfileBytes).status;
        status != FileSystem::ReadStatus::Ok) {
        std::fprintf(stderr, "ini_value: cannot read %s: %s\n", argv[1],
                     FileSystem::ReadStatusText(status, kMaxProfileBytes).c_str());
        return 1;
    }
    const std::string value = ReadProfileString(argv[1], argv[2], argv[3], "");
    std::printf("%s\n", value.c_str());
    return 0;
}
