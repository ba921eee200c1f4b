#pragma once
// A run without a person, for checking a release folder on a bare system.
// With SETUP_SELF_CHECK set, once the main window shows the program presses
// Install and then Extract, and ends when the extraction window closes (or
// after a minute). Each step and each message box goes to stderr; warning
// boxes are answered No. A value ending in ".png" names a file that gets the
// main window's picture.

// Does nothing unless SETUP_SELF_CHECK is set. Call once the application
// object exists, before the message loop runs.
void ScheduleSelfCheck();
