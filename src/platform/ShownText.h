#pragma once
// Text that a release chose (a stored name, a value of install.ini, a file's
// path) as it may be shown in a box, a label or a line of output: it must not
// pass for text of ours, so it can neither break the line nor turn the
// writing direction of what follows.

#include <cstddef>
#include <string>
#include <string_view>

// Text as one line with nothing invisible in it: C0 controls and DEL become
// their control pictures (a line feed is "␊"), other line breaks, C1
// controls and bidirectional controls (LRO, RLO, isolates, marks) become
// "<U+202E>", and bytes that are no UTF-8 become "\xNN". With Longest above 0,
// a text of more characters keeps its start and its end around "…".
std::string ShownText(std::string_view Text, std::size_t Longest = 0);
