// Arbitrary bytes as a Windows executable: the string resource reader must
// refuse or answer without reading outside the image, unbounded allocation
// or looping.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/PeResources.h"

namespace {

// Characters (not bytes) of a UTF-8 text.
std::size_t Characters(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PeResources pe;
    if (!pe.LoadFromMemory(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    for (const unsigned id : {0u, 1u, 2u, 3u, 4u, 15u, 16u, 17u, 100u, 65535u}) {
        for (const std::size_t buffer : {std::size_t{6}, std::size_t{64}}) {
            const std::string text = pe.LoadString(id, buffer);
            if (Characters(text) > buffer - 1) std::abort();
        }
    }
    return 0;
}
