#pragma once
// The wildcard matcher exactly as its rules are worded: plain recursive
// backtracking with no memory, exponential in the number of '*'. Kept as the
// oracle for the matcher of the archive components (tests) and as its peer in
// bench/match_bench.cpp. Header-only so that both can use it.

#include <algorithm>
#include <string>

namespace literal {

inline bool OnlyStars(const std::string& s, std::size_t from) {
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), [](char c) { return c == '*'; });
}

inline char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool WildcardMatch(std::string name, std::string spec) {
    // 1. One separator.
    std::replace(name.begin(), name.end(), '/', '\\');
    std::replace(spec.begin(), spec.end(), '/', '\\');
    // 2. Dot rule for the name.
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    else if (name.find('.') == std::string::npos && spec.find(".*") != std::string::npos)
        name += ".*";
    // 3. Dot rule for the pattern, against the name as step 2 left it.
    if (!spec.empty() && spec.back() == '.')
        spec.pop_back();
    else if (spec.find('.') == std::string::npos && name.find(".*") != std::string::npos)
        spec += ".*";
    // 4. Empty sides.
    if (name.empty()) return !spec.empty() && OnlyStars(spec, 0);
    if (spec.empty()) return OnlyStars(name, 0);
    // 5. The walk.
    std::size_t i = 0, j = 0;
    while (i < name.size() && j < spec.size()) {
        if (name[i] == '?' || spec[j] == '?') {
            ++i;
            ++j;
        } else if (name[i] == '*') {
            ++i;
            if (i == name.size()) {
                j = spec.size();
            } else {
                for (std::size_t p = j; p < spec.size(); ++p)
                    if (WildcardMatch(name.substr(i), spec.substr(p))) return true;
                return false;
            }
        } else if (spec[j] == '*') {
            ++j;
            if (j == spec.size()) {
                i = name.size();
            } else {
                for (std::size_t p = i; p < name.size(); ++p)
                    if (WildcardMatch(name.substr(p), spec.substr(j))) return true;
                return false;
            }
        } else if (Fold(name[i]) == Fold(spec[j])) {
            ++i;
            ++j;
        } else {
            return false;
        }
    }
    // 6. What is left over may only be stars.
    if (i >= name.size() && !OnlyStars(spec, std::min(j, spec.size()))) return false;
    if (j >= spec.size() && !OnlyStars(name, std::min(i, name.size()))) return false;
    // 7.
    return true;
}

}  // namespace literal
