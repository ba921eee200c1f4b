/*
 * Splits, joins and converts path strings by the separator rules of the given style, working on
 * the text alone; only the existence check asks the file system.
 */
#include "archive/PathNames.h"

#include <algorithm>

#include "platform/FileSystem.h"

std::string FolderPart(const std::string& path, PathStyle style) { return std::string(FolderOf(path, style)); }

std::string FileNamePart(const std::string& path, PathStyle style) { return path.substr(NameStart(path, style)); }

std::string AddBackslash(const std::string& S, PathStyle style) {
    // The empty test comes first because back() needs a character; it also keeps an empty path
    // from becoming a root.
    if (S.empty() || IsSeparator(S.back(), style)) return S;
    return S + Separator(style);
}

std::string SlashToBackslash(const std::string& S, PathStyle style) {
    std::string result = S;
    std::replace(result.begin(), result.end(), ForeignSeparator(style), Separator(style));
    return result;
}

bool PathExists(const std::string& S) { return FileSystem::FindFirst(S).has_value(); }

bool HasWildcards(const std::string& S) { return S.find_first_of("*?") != std::string::npos; }
