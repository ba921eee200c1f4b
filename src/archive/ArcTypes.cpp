/*
 * Looks up an exception's message text while the exception is being built.
 */
#include "archive/ArcTypes.h"

#include "platform/StringTable.h"

// The base class copies the text, so what() needs no later lookup.
E_RAISE::E_RAISE(int number) : std::runtime_error(StringTable::LoadStr(number)), number_(number) {}
