#pragma once
// Separator rules of the two path styles. The archive components are written
// against Windows paths; on Linux the program works with POSIX paths, and the
// Windows rules stay testable here because every helper takes a style.

#include <string_view>

enum class PathStyle { Windows, Posix };

#ifdef _WIN32
inline constexpr PathStyle NativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle NativePathStyle = PathStyle::Posix;
#endif

// The character that separates folders in this style.
constexpr char Separator(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

// The separator of the other style: what SlashToBackslash turns into ours.
constexpr char ForeignSeparator(PathStyle style) { return style == PathStyle::Windows ? '/' : '\\'; }

constexpr bool IsSeparator(char c, PathStyle style) { return c == Separator(style); }

// A character after which the file-name part starts: '\' or ':' in Windows
// style (a drive), only '/' in POSIX style where ':' is an ordinary character.
constexpr bool IsNameDelimiter(char c, PathStyle style) {
    return style == PathStyle::Windows ? (c == '\\' || c == ':') : c == '/';
}

// True for a path that names a volume root: C:\ in Windows style, / in POSIX.
constexpr bool IsRoot(std::string_view path, PathStyle style) {
    if (style == PathStyle::Windows) return path.size() == 3 && path[1] == ':' && path[2] == '\\';
    return path == "/";
}
