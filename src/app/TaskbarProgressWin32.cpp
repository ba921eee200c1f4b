#include <windows.h>
#include <shobjidl.h>

#include <QWidget>
#include <QtGlobal>
#include <cstdio>

#include "app/TaskbarProgress.h"

namespace {

// The shell's taskbar list, made once; null where the shell has none. The
// calls' results are said under the self-check: Wine's list takes every
// call and shows nothing, having no taskbar of that kind.
ITaskbarList3* List() {
    static ITaskbarList3* list = [] {
        ITaskbarList3* made = nullptr;
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        HRESULT hr = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                      reinterpret_cast<void**>(&made));
        if (SUCCEEDED(hr) && FAILED(hr = made->HrInit())) {
            made->Release();
            made = nullptr;
        }
        if (qEnvironmentVariableIsSet("SETUP_SELF_CHECK"))
            std::fprintf(stderr, "self-check: taskbar list %s (0x%08lx)\n", made ? "made" : "not made",
                         static_cast<unsigned long>(hr));
        return made;
    }();
    return list;
}

// The taskbar button is the main window's: a dialog it owns has none.
HWND Button(QWidget* Window) {
    QWidget* top = Window;
    while (top->parentWidget()) top = top->parentWidget()->window();
    return reinterpret_cast<HWND>(top->winId());
}

void Said(const char* Call, HRESULT Result) {
    static HRESULT last = S_OK - 1;
    static const char* lastCall = nullptr;
    if (!qEnvironmentVariableIsSet("SETUP_SELF_CHECK") || (Call == lastCall && Result == last)) return;
    last = Result;
    lastCall = Call;
    std::fprintf(stderr, "self-check: taskbar %s: 0x%08lx\n", Call, static_cast<unsigned long>(Result));
}

}  // namespace

void taskbar::ShowProgress(QWidget* Window, unsigned long long Done, unsigned long long Total) {
    ITaskbarList3* list = List();
    if (!list) return;
    const HWND hwnd = Button(Window);
    if (Total == 0) {
        Said("SetProgressState(TBPF_INDETERMINATE)", list->SetProgressState(hwnd, TBPF_INDETERMINATE));
        return;
    }
    Said("SetProgressState(TBPF_NORMAL)", list->SetProgressState(hwnd, TBPF_NORMAL));
    Said("SetProgressValue", list->SetProgressValue(hwnd, Done, Total));
}

void taskbar::ShowError(QWidget* Window) {
    if (ITaskbarList3* list = List()) Said("SetProgressState(TBPF_ERROR)", list->SetProgressState(Button(Window), TBPF_ERROR));
}

void taskbar::Clear(QWidget* Window) {
    if (ITaskbarList3* list = List())
        Said("SetProgressState(TBPF_NOPROGRESS)", list->SetProgressState(Button(Window), TBPF_NOPROGRESS));
}
