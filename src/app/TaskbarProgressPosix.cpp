/*
 * Empty bodies let callers report progress without asking for the platform.
 */
#include "app/TaskbarProgress.h"

void taskbar::ShowProgress(QWidget*, unsigned long long, unsigned long long) {}
void taskbar::ShowError(QWidget*) {}
void taskbar::Clear(QWidget*) {}
