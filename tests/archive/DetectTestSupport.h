#pragma once
// Small helpers shared by the type recognition tests: a component to
// recognise with, and byte builders for hand-made headers.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "NamesComponent.h"
#include "archive/AwkMain.h"
#include "support/TestSupport.h"

namespace detecttest {

inline std::string CorpusDir() { return testsupport::CorpusDir(); }

using Probe = NamesComponent;

struct Recognised {
    TArcType type;
    std::int32_t offset;
    std::int32_t size;
};

// Recognises path through a fresh component's ArchiveFile; ArcOffset and
// ArcSize start at -7 so that an untouched field shows.
inline Recognised Recognise(const std::string& path) {
    Probe c;
    c.ArcOffset = -7;
    c.ArcSize = -7;
    c.SetArchiveFile(path);
    return {c.ArcType(), c.ArcOffset, c.ArcSize};
}

inline std::string Le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
inline std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// Overwrites bytes of s at pos, growing s with zero bytes when needed.
inline void Put(std::string& s, std::size_t pos, const std::string& bytes) {
    if (s.size() < pos + bytes.size()) s.resize(pos + bytes.size(), '\0');
    s.replace(pos, bytes.size(), bytes);
}

// An MS-DOS executable start: "MZ", bytes in the last page, page count,
// then zero bytes up to size.
inline std::string Mz(unsigned lastPage, unsigned pages, std::size_t size) {
    std::string s = "MZ" + Le16(lastPage) + Le16(pages);
    s.resize(size, '\0');
    return s;
}

// Open file descriptors (on Windows: handles) of this process: recognition
// must leave none behind.
std::size_t OpenDescriptors();

}  // namespace detecttest
