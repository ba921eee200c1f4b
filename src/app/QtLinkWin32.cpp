// Linked into setup.exe on Windows only, for our static Qt 6.4.2: built
// without Direct2D, its Qt Gui leaves out the DirectWrite font database,
// while the Windows platform plugin still names its constructor. The plugin
// makes one only when asked to (-platform windows:fontengine=directwrite);
// fonts otherwise come through GDI, Qt's default. Asked anyway, the program
// says why it cannot and ends.
#include <windows.h>

#include <cstdlib>

// QWindowsDirectWriteFontDatabase::QWindowsDirectWriteFontDatabase()
extern "C" void _ZN31QWindowsDirectWriteFontDatabaseC1Ev(void*) {
    MessageBoxW(nullptr,
                L"This build of the installer draws its fonts through GDI only: leave out fontengine=directwrite.",
                L"Error", MB_ICONERROR | MB_OK);
    std::abort();
}
