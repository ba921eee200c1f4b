/*
 * Returns the process's handle count, which covers more kinds than files.
 */
#include <windows.h>

#include "archive/DetectTestSupport.h"

namespace detecttest {

std::size_t OpenDescriptors() {
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    return handles;
}

}  // namespace detecttest
