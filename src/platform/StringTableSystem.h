#pragma once
// The texts that differ between systems (the library's file, which names a
// file may have, how links are allowed), one file per system.

#include <map>
#include <string>

namespace StringTable {
const std::map<int, std::string>& SystemTexts();
}
