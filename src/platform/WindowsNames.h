#pragma once
// Which names Windows cannot keep as one entry of a folder, and why. Plain
// text rules, built on every system, so that Linux runs the same table as
// Windows; the Windows tree, the extractor and the New folder dialog take
// their answer from here.

#include <cerrno>
#include <string>

namespace WindowsNames {

struct Refusal {
    int error = 0;    // 0 when Windows keeps the name; else EINVAL, or ENAMETOOLONG for its length
    std::string why;  // a clause for a message: "it ends with a dot or a blank, …"
    explicit operator bool() const { return error != 0; }
};

// Why Windows would not keep name, as given, as one entry of a folder: no
// name of its own ("", ".", ".."), no valid UTF-8, more than 255 UTF-16
// characters, a ':' (an alternate data stream), one of < > " / \ | ? * or a
// control character, a trailing dot or blank (which Windows drops), or a
// device name (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, CONIN$,
// CONOUT$; also with an extension or blanks before it).
Refusal Judge(const std::string& name);

// The part of name before its first dot, blanks at its end dropped, is a
// device name Windows opens instead of a file ("aux.txt", "NUL .log").
bool IsDeviceName(const std::string& name);

}  // namespace WindowsNames
