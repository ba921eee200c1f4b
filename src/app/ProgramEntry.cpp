// The setup program: the application object lives for the whole run.
#include "app/CommandLine.h"
#include "app/SelfCheck.h"
#include "app/main.h"
#include "archive/UnRAR.h"
#include "controls/Application.h"

int main(int argc, char** argv) {
    // The UnRAR library is loaded before anything else runs.
    const TUnRARUnit unrar;
    // Options of ours make the program run without a window.
    if (WantsCommandLine(argc, argv)) return RunCommandLine(argc, argv);
    TApplication application(argc, argv);
    ScheduleSelfCheck();
    return EndSelfCheck(RunProgram());
}
