#pragma once
// Separator rules of the two path styles. The archive components are written
// against Windows paths; on Linux the program works with POSIX paths, and the
// Windows rules stay testable here because every helper takes a style.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What follows the '~' that stands for the home folder at the start of path:
// "~" alone, or before a separator, which is '/' in both styles and '\' too in
// Windows style. "~user/x" has none.
constexpr std::optional<std::string_view> AfterHomeMark(std::string_view path, PathStyle style) {
    if (path == "~") return std::string_view{};
    if (path.size() >= 2 && path[0] == '~' && (path[1] == '/' || IsSeparator(path[1], style))) return path.substr(1);
    return std::nullopt;
}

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

// Where the file-name part of path starts: just past the last separator (or
// ':' in Windows style); 0 when there is none.
constexpr std::size_t NameStart(std::string_view path, PathStyle style) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (IsNameDelimiter(path[i - 1], style)) return i;
    return 0;
}

// Up to the last delimiter, without a final separator unless it is the first
// character or follows another delimiter, so that roots keep theirs:
// C:\Games\setup.rar -> C:\Games, C:\setup.rar -> C:\, /setup -> /, setup -> empty.
constexpr std::string_view FolderOf(std::string_view path, PathStyle style) {
    std::string_view folder = path.substr(0, NameStart(path, style));
    if (folder.size() >= 2 && IsSeparator(folder.back(), style) && !IsNameDelimiter(folder[folder.size() - 2], style))
        folder.remove_suffix(1);
    return folder;
}

// A folder as messages and lists name it: without final separators, unless
// it is a root.
inline std::string WithoutFinalSeparators(std::string folder, PathStyle style) {
    while (folder.size() > 1 && IsSeparator(folder.back(), style) && !IsRoot(folder, style)) folder.pop_back();
    return folder;
}

// Folder and name with one separator between them. A root, or a lone
// separator (the current drive's root on Windows), ends with its own.
inline std::string JoinPath(std::string_view folder, std::string_view name, PathStyle style) {
    std::string path(folder);
    if (!IsRoot(folder, style) && !(folder.size() == 1 && IsSeparator(folder[0], style))) path += Separator(style);
    path += name;
    return path;
}

// The names between the separators of path, empty ones included: "a//b/"
// gives "a", "", "b", "".
template <typename IsSeparatorChar>
std::vector<std::string> SplitNames(std::string_view path, IsSeparatorChar isSeparator) {
    std::vector<std::string> names(1);
    for (const char c : path) {
        if (isSeparator(c))
            names.emplace_back();
        else
            names.back() += c;
    }
    return names;
}
