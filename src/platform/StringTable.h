#pragma once
// The program's texts by number (the error texts of the archive components).

#include <string>

namespace StringTable {
// The text of number id; a number without text gives a text that names it,
// so no error is ever shown blank.
std::string LoadStr(int id);
// True when the table holds a text of its own for id.
bool Has(int id);
}  // namespace StringTable
