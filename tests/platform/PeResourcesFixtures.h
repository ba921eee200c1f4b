#pragma once
// Windows executables built at test time with Debian's mingw-w64 tools: a
// do-nothing program with an optional resource script linked in.

#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace pefixtures {

inline std::string CorpusDir() { return testsupport::CorpusDir(); }

constexpr const char* kWindres = "x86_64-w64-mingw32-windres";
constexpr const char* kGcc = "x86_64-w64-mingw32-gcc";

inline bool ToolsPresent() {
    return testsupport::Run(std::string("command -v ") + kWindres + " >/dev/null && command -v " + kGcc +
                            " >/dev/null") == 0;
}

// Builds dir/name.exe from the resource script rc (UTF-8; empty for an
// image without resources). Returns the path, or empty when a tool failed.
inline std::string BuildPe(const std::string& dir, const std::string& name, const std::string& rc) {
    const std::string base = dir + "/" + name;
    testsupport::WriteFile(base + ".c", "void start(void) {}\n");
    std::string command;
    if (!rc.empty()) {
        testsupport::WriteFile(base + ".rc", rc);
        command = std::string(kWindres) + " -c 65001 '" + base + ".rc' -O coff -o '" + base + ".res.o' && ";
    }
    command += std::string(kGcc) + " -nostdlib -e start -s -o '" + base + ".exe' '" + base + ".c'" +
               (rc.empty() ? "" : " '" + base + ".res.o'");
    return testsupport::Run(command + " 2>&1") == 0 ? base + ".exe" : std::string();
}

}  // namespace pefixtures
