// The setup program: the application object lives for the whole run.
#include "app/SelfCheck.h"
#include "app/main.h"
#include "controls/Application.h"

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    ScheduleSelfCheck();
    return RunProgram();
}
