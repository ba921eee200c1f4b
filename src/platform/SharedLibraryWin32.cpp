#include <windows.h>

#include <utility>

#include "platform/FileSystem.h"
#include "platform/SharedLibrary.h"
#include "platform/Win32Support.h"

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool SharedLibrary::LoadFile(const std::string& pathOrName) {
    Release();
    const std::optional<std::wstring> wide = win32::Wide(pathOrName);
    if (!wide || wide->empty()) return false;
    const win32::QuietErrors quiet;
    HMODULE module = nullptr;
    if (wide->find_first_of(L"\\/:") != std::wstring::npos) {
        // A full path, so that the loader's own search never picks another
        // file; the library's own dependencies are looked for beside it.
        const std::wstring full = win32::FullPathOf(*wide);
        if (!full.empty())
            module = LoadLibraryExW(win32::ApiPath(full).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    } else {
        // A bare name would otherwise be looked for in the current folder
        // and along PATH too, where anyone may have put a file of that name.
        module = LoadLibraryExW(wide->c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        if (!module && GetLastError() == ERROR_INVALID_PARAMETER) {
            // Windows 7 without the update that brought the search flags.
            std::wstring system(MAX_PATH, L'\0');
            system.resize(GetSystemDirectoryW(system.data(), MAX_PATH));
            if (!system.empty())
                module = LoadLibraryExW((system + L"\\" + *wide).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        }
    }
    handle_ = module;
    if (handle_) loadedFrom_ = pathOrName;
    return handle_ != nullptr;
}

// Never the current folder: a program is often started from a download
// folder, where a planted file of the library's name would run as ours.
bool SharedLibrary::Load(std::initializer_list<const char*> localNames,
                         std::initializer_list<const char*> systemNames) {
    if (const std::string folder = FolderOf(FileSystem::ExecutablePath()); !folder.empty())
        for (const char* name : localNames)
            if (FileSystem::FileExists(folder + name) && LoadFile(folder + name)) return true;
    for (const char* name : systemNames)
        if (LoadFile(name)) return true;
    return false;
}

void* SharedLibrary::Symbol(const char* name) const {
    if (!handle_) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void SharedLibrary::Release() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(std::exchange(handle_, nullptr)));
    loadedFrom_.clear();
}
