// The setup program: the application object lives for the whole run.
#include "app/AppSystem.h"
#include "app/CommandLine.h"
#include "app/SelfCheck.h"
#include "app/main.h"
#include "archive/UnRAR.h"
#include "controls/Application.h"
#include "platform/FileSystem.h"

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
