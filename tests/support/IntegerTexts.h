#pragma once
// Texts of an integer key of install.ini and the number the profile reader
// makes of each (0: none it can read), shared by the reader's tests and the
// start-up tests that read nSpaceRequired through the main window.

#include <cstdint>

namespace testsupport {

struct IntegerText {
    const char* text;
    std::int32_t expected;
};

inline constexpr IntegerText kIntegerTexts[] = {
    {"150", 150},
    {"0x20", 32},
    {"0X20", 32},
    {"0X1f", 31},
    {"$20", 32},
    {"$ff", 255},
    {"-5", -5},
    {"+7", 7},
    {"  42", 42},
    {"\"42\"", 42},
    {"0", 0},
    {"", 0},
    {"12MB", 0},
    {"abc", 0},
    {"0x", 0},
    {"0x1G", 0},
    {"$", 0},
    {"-", 0},
    {"1 2", 0},
    {"2147483647", 2147483647},
    {"-2147483648", -2147483647 - 1},
    {"2147483648", 0},
    {"99999999999", 0},
    {"0x7FFFFFFF", 2147483647},
    {"$FFFFFFFF", -1},
    {"$123456789", 0},
};

}  // namespace testsupport
