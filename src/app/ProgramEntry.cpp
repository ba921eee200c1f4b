// The setup program: the application object lives for the whole run.
#include "app/SelfCheck.h"
#include "app/main.h"
#include "archive/UnRAR.h"
#include "controls/Application.h"

int main(int argc, char** argv) {
    // The UnRAR library is loaded before anything else runs.
    const TUnRARUnit unrar;
    TApplication application(argc, argv);
    ScheduleSelfCheck();
    return RunProgram();
}
