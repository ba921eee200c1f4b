/*
 * Counts the entries of /proc/self/fd, which include the descriptor the listing itself holds open.
 */
#include <filesystem>

#include "archive/DetectTestSupport.h"

namespace detecttest {

std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

}  // namespace detecttest
