#pragma once
// The names of a RAR 5 archive's entries as its headers store them, read by
// us: the library hands some names over changed (on Windows a ':', and a '\'
// of a name made on Unix, as '_'), and a name is judged as the archive
// gives it, not as the library made it.

#include <cstdint>
#include <string>
#include <vector>

namespace stored_names {

// The names of the file and folder entries in the headers of the volume at
// path whose signature starts at offset (0 for a plain archive), in their
// order, bytes as stored ('/' between names); an entry continued from an
// earlier volume is left out. What lies past encrypted headers, another
// format or a header that cannot be read is not there.
std::vector<std::string> Rar5Names(const std::string& path, std::int64_t offset);

}  // namespace stored_names
