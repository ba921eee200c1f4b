/*
 * Loads, searches and closes libraries through dlopen, dlsym and dlclose. Load hands its
 * candidates one by one to LoadFile until one succeeds.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

#include <utility>

#include "platform/FileSystem.h"
#include "platform/PathStyle.h"

bool SharedLibrary::LoadFile(const std::string& pathOrName) {
    // The library held before goes first, even if the new one then fails to load.
    Release();
    // RTLD_NOW makes a library with unresolved functions fail here, not at a later call.
    handle_ = dlopen(pathOrName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_) loadedFrom_ = pathOrName;
    return handle_ != nullptr;
}

bool SharedLibrary::Load(std::initializer_list<const char*> localNames,
                         std::initializer_list<const char*> systemNames) {
    const std::string folder = FileSystem::ExecutableFolder();
    if (!folder.empty())
        for (const char* name : localNames)
            if (const std::string path = JoinPath(folder, name, NativePathStyle);
                FileSystem::FileExists(path) && LoadFile(path))
                return true;
    // A bare name (no '/') makes dlopen use the system's search only.
    for (const char* name : systemNames)
        if (LoadFile(name)) return true;
    return false;
}

void* SharedLibrary::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

void SharedLibrary::Release() {
    // The handle is nulled as it is closed, so a second Release does nothing.
    if (handle_) dlclose(std::exchange(handle_, nullptr));
    loadedFrom_.clear();
}
