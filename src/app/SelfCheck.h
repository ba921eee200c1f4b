#pragma once
// A run without a person, for checking a release folder on a bare system.
// With SETUP_SELF_CHECK set, once the main window shows the program presses
// Install and then Extract, and ends when the extraction window closes (or
// when a step stands still for minutes). Each step and each message box goes to stderr; warning
// boxes are answered No. A value ending in ".png" names a file that gets the
// main window's picture.

// Does nothing unless SETUP_SELF_CHECK is set. Call once the application
// object exists, before the message loop runs.
void ScheduleSelfCheck();

// The program's exit status, said on stderr when the self-check runs: under
// Wine the process may be killed while it ends, and the line tells what it
// ended with.
int EndSelfCheck(int Status);
