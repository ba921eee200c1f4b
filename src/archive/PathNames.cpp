#include "archive/PathNames.h"

#include <algorithm>

#include "platform/FileSystem.h"

namespace {

// Index just past the last delimiter, or 0 when there is none.
std::size_t NameStart(const std::string& path, PathStyle style) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (IsNameDelimiter(path[i - 1], style)) return i;
    return 0;
}

}  // namespace

std::string FolderPart(const std::string& path, PathStyle style) {
    std::string folder = path.substr(0, NameStart(path, style));
    // Drop a final separator unless it is the first character or follows
    // ':' or another separator, so that roots keep theirs.
    if (folder.size() >= 2 && IsSeparator(folder.back(), style)) {
        const char before = folder[folder.size() - 2];
        if (!IsNameDelimiter(before, style) && !IsSeparator(before, style)) folder.pop_back();
    }
    return folder;
}

std::string FileNamePart(const std::string& path, PathStyle style) { return path.substr(NameStart(path, style)); }

std::string AddBackslash(const std::string& S, PathStyle style) {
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
