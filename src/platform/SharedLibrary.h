#pragma once
// Loads a shared library by bare name: from the program's own folder first,
// then through the system's search (on Windows the system folder and the
// program's, never the current folder). Never prints or shows anything.

#include <initializer_list>
#include <string>

class SharedLibrary {
public:
    SharedLibrary() = default;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    ~SharedLibrary() { Release(); }

    // Tries each of localNames in the executable's folder, then each of
    // systemNames through the system's search; the first that loads wins.
    bool Load(std::initializer_list<const char*> localNames, std::initializer_list<const char*> systemNames);
    // Loads exactly this path or name (as the system's loader reads it; on
    // Windows a bare name is looked for in the system's folder and the
    // program's, never in the current folder or along PATH).
    bool LoadFile(const std::string& pathOrName);

    bool IsLoaded() const { return handle_ != nullptr; }
    // Where the library was found (the path or name that loaded).
    const std::string& LoadedFrom() const { return loadedFrom_; }
    void* Symbol(const char* name) const;
    void Release();

private:
    void* handle_ = nullptr;
    std::string loadedFrom_;
};
