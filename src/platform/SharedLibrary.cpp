/*
 * Moves a loaded library between objects, leaving the source's handle null so that one destructor
 * alone closes it.
 */
#include "platform/SharedLibrary.h"

#include <utility>

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), loadedFrom_(std::move(other.loadedFrom_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    // Moving onto itself would otherwise release the library.
    if (this != &other) {
        Release();
        handle_ = std::exchange(other.handle_, nullptr);
        loadedFrom_ = std::move(other.loadedFrom_);
    }
    return *this;
}
