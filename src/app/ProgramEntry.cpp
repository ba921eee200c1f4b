// The setup program: the application object lives for the whole run.
#include "core/AppSystem.h"
#include "core/CommandLine.h"
#include "app/SelfCheck.h"
#include "app/main.h"
#include "archive/UnRAR.h"
#include "controls/Application.h"
#include "platform/FileSystem.h"
#include "app/ReleaseCheck.h"
#include "core/Unattended.h"

#ifndef SETUP_VERSION
#define SETUP_VERSION "unknown"
#endif

namespace {

// Runs the program a command line asks for, without a window; the exit code.
int RunCommandLine(int argc, char** argv) {
    const TCommandLine cl = ParseCommandLine(argc, argv);
    switch (cl.Mode) {
        case TRunMode::Help:
            std::printf("%s\n\n%s", kUsage, kHelp);
            return exitInstalled;
        case TRunMode::Version:
            std::printf("setup (VeXN installer) %s\nUnRAR library: %s\n", SETUP_VERSION,
                        UnRARLoaded() ? UnRARLoadedFrom().c_str() : "not found");
            return exitInstalled;
        case TRunMode::UsageError:
        case TRunMode::Windowed:
            std::fprintf(stderr, "setup: %s\n%s\n", cl.Error.c_str(), kUsage);
            return exitUsage;
        case TRunMode::Unattended:
            return RunUnattended(cl);
        case TRunMode::Check:
            return RunReleaseCheck(cl, argc, argv);
    }
    return exitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // The UnRAR library is loaded before anything else runs.
    const TUnRARUnit unrar;
    appsystem::TArguments arguments(argc, argv);
    // Before any Qt object: fontconfig reads its setup once.
    appsystem::UseReleaseFonts(FileSystem::ExecutableFolder());
    // Options of ours make the program run without a window.
    if (WantsCommandLine(arguments.Count(), arguments.Values())) {
        appsystem::UseParentConsole();
        return RunCommandLine(arguments.Count(), arguments.Values());
    }
    TApplication application(argc, argv);
    ScheduleSelfCheck();
    return EndSelfCheck(RunProgram());
}
