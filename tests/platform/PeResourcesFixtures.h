#pragma once
// Windows executables built with Debian's mingw-w64 tools: a do-nothing
// program with an optional resource script (tests/platform/pe) linked in.

#include <filesystem>
#include <string>

#include "support/TestSupport.h"

// Where the build made the images, when it did.
#ifndef PE_FIXTURES_DIR
#define PE_FIXTURES_DIR ""
#endif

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

// The image built from the script tests/platform/pe/<name>.rc ("bare": none):
// made in dir now, or, where the test program cannot run the tools (a
// Windows build under Wine), by the build beforehand. Empty when it could
// not be made.
inline std::string Image(const std::string& dir, const std::string& name) {
    if (const std::string made = PE_FIXTURES_DIR; !made.empty()) {
        const std::string path = made + "/" + name + ".exe";
        return std::filesystem::is_regular_file(testsupport::PathOf(path)) ? path : std::string();
    }
    if (!ToolsPresent()) return {};
    const std::string rc = name == "bare"
                               ? std::string()
                               : testsupport::ReadFile(std::string(SOURCE_DIR) + "/tests/platform/pe/" + name + ".rc");
    return BuildPe(dir, name, rc);
}

}  // namespace pefixtures
