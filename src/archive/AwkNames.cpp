// Name matching, target paths and the next-volume routine of TZipCommon.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "archive/AwkMain.h"
#include "archive/PathNames.h"
#include "platform/FileSystem.h"
#include "platform/WindowsNames.h"

namespace {

// ---------------------------------------------------------------------------
// Wildcard matching.
//
// The rules are those of a plain backtracking matcher: each '*' (on either
// side) tries every later start in the other string, and every such attempt
// re-applies the dot rules to the two remainders. Done literally that takes
// time exponential in the number of '*', and a stored name is hostile input.
// Here every remainder is described by a few indices into the original
// string, so attempts are memoised and each pair of remainders is settled
// once. An explicit stack keeps deep names from exhausting the call stack.

// Text appended by the dot rules, and what is left of it as a walk goes on.
constexpr const char* kTails[] = {"", ".*", "*", "*.*"};
enum Tail : std::uint8_t { tNone, tDotStar, tStar, tStarDotStar };

// One side's remainder: text[k, m) followed by kTails[t].
struct Side {
    std::uint32_t k = 0;
    std::uint32_t m = 0;
    Tail t = tNone;
    bool operator==(const Side&) const = default;
};

// Answers the questions the matcher asks about remainders of one string in
// constant time.
class Text {
public:
    explicit Text(const std::string& s) : s_(s), dots_(s.size() + 1), dotStars_(s.size() + 1), others_(s.size() + 1) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            dots_[i + 1] = dots_[i] + (s[i] == '.');
            dotStars_[i + 1] = dotStars_[i] + (s[i] == '.' && i + 1 < s.size() && s[i + 1] == '*');
            others_[i + 1] = others_[i] + (s[i] != '*');
        }
    }

    Side Whole() const { return Normal({0, static_cast<std::uint32_t>(s_.size()), tNone}); }

    static bool Empty(Side d) { return d.k == d.m && d.t == tNone; }
    char First(Side d) const { return d.k < d.m ? s_[d.k] : kTails[d.t][0]; }
    static Side Next(Side d) {
        if (d.k < d.m) return Normal({d.k + 1, d.m, d.t});
        static constexpr Tail kAfter[] = {tNone, tStar, tNone, tDotStar};
        return {0, 0, kAfter[d.t]};
    }
    bool HasDot(Side d) const { return dots_[d.m] != dots_[d.k] || d.t == tDotStar || d.t == tStarDotStar; }
    bool HasDotStar(Side d) const {
        // A ".*" inside the base starts before m - 1; the tails never begin
        // with '*' after a base, so none straddles the seam.
        const bool inBase = d.m > d.k + 1 && dotStars_[d.m - 1] != dotStars_[d.k];
        return inBase || d.t == tDotStar || d.t == tStarDotStar;
    }
    bool EndsWithDot(Side d) const { return d.t == tNone && d.k < d.m && s_[d.m - 1] == '.'; }
    bool AllStars(Side d) const { return others_[d.m] == others_[d.k] && (d.t == tNone || d.t == tStar); }
    static Side DropLast(Side d) { return Normal({d.k, d.m - 1, d.t}); }
    static Side AppendDotStar(Side d) { return {d.k, d.m, d.t == tStar ? tStarDotStar : tDotStar}; }

private:
    static Side Normal(Side d) { return d.k == d.m ? Side{0, 0, d.t} : d; }

    std::string s_;
    std::vector<std::uint32_t> dots_, dotStars_, others_;  // counts before each index
};

char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

class Matcher {
public:
    Matcher(const std::string& name, const std::string& spec)
        : name_(name), spec_(spec), memo_(name.size(), spec.size()) {}

    bool Run() { return Solve({kMatch, name_.Whole(), spec_.Whole()}); }

private:
    // kMatch: the whole matcher on two remainders (only the first call).
    // kNameStar and kSpecStar: whether the matcher succeeds for any start p
    // from the given position of the other side, after a '*' of Name or of
    // Spec.
    enum Kind : std::uint8_t { kMatch, kNameStar, kSpecStar };
    struct Node {
        Kind kind;
        Side n, s;
        bool operator==(const Node&) const = default;
    };
    enum State : std::uint8_t { sUnknown, sBusy, sFalse, sTrue };

    // State of every node met. Nodes whose remainders are plain suffixes of
    // the two strings (by far the most) live in a flat table, made at once
    // when small and otherwise once many nodes are met; the few with dropped
    // dots or appended tails stay in a hash map.
    class Memo {
    public:
        Memo(std::size_t nameLength, std::size_t specLength) : rows_(nameLength + 1), cols_(specLength + 1) {
            if (rows_ * cols_ <= kSmallTable / 3) flat_.assign(3 * rows_ * cols_, sUnknown);
        }
        std::uint8_t Get(const Node& x) const {
            if (const std::size_t i = Flat(x); i != kNone) return flat_[i];
            const auto it = others_.find(x);
            return it == others_.end() ? std::uint8_t{sUnknown} : it->second;
        }
        void Set(const Node& x, std::uint8_t state) {
            if (const std::size_t i = Flat(x); i != kNone) {
                flat_[i] = state;
                return;
            }
            others_[x] = state;
            if (flat_.empty() && others_.size() > kHashLimit && rows_ * cols_ <= kFlatLimit / 3) MoveToFlat();
        }

    private:
        static constexpr std::size_t kNone = ~std::size_t{0};
        static constexpr std::size_t kHashLimit = 4096;
        static constexpr std::size_t kSmallTable = std::size_t{1} << 16;
        static constexpr std::size_t kFlatLimit = std::size_t{1} << 25;

        // Index of a plain suffix (the empty one counts as starting at the end).
        static std::size_t Start(Side d, std::size_t length) {
            if (d.t != tNone) return kNone;
            if (d.k == 0 && d.m == 0) return length;
            return d.m == length ? d.k : kNone;
        }
        std::size_t Flat(const Node& x) const {
            if (flat_.empty()) return kNone;
            const std::size_t i = Start(x.n, rows_ - 1), j = Start(x.s, cols_ - 1);
            return i == kNone || j == kNone ? kNone : (x.kind * rows_ + i) * cols_ + j;
        }
        void MoveToFlat() {
            flat_.assign(3 * rows_ * cols_, sUnknown);
            for (auto it = others_.begin(); it != others_.end();) {
                if (const std::size_t i = Flat(it->first); i != kNone) {
                    flat_[i] = it->second;
                    it = others_.erase(it);
                } else {
                    ++it;
                }
            }
        }

        struct Hash {
            std::size_t operator()(const Node& x) const {
                std::uint64_t h = (std::uint64_t{x.n.k} << 32 | x.n.m) * 0x9E3779B97F4A7C15ull;
                h ^= (std::uint64_t{x.s.k} << 32 | x.s.m) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
                h ^= (std::uint64_t{x.kind} << 16 | std::uint64_t{x.n.t} << 8 | x.s.t) * 0xBF58476D1CE4E5B9ull;
                return static_cast<std::size_t>(h ^ (h >> 31));
            }
        };
        std::size_t rows_, cols_;
        std::vector<std::uint8_t> flat_;
        std::unordered_map<Node, std::uint8_t, Hash> others_;
    };

    // The value of x, or the node it waits for.
    struct Step {
        bool done;
        bool value;
        Node wait;
    };
    static Step Value(bool v) { return {true, v, {}}; }

    // sTrue, sFalse, or nothing while x is not settled.
    std::optional<bool> Known(const Node& x) const {
        const std::uint8_t state = memo_.Get(x);
        if (state == sTrue || state == sFalse) return state == sTrue;
        return std::nullopt;
    }

    // Settles x from the children already known, or names a missing child.
    // A star node runs the matcher at its own start inline (the walk is
    // cheap to repeat) and keeps only the remaining starts as a child.
    Step Try(const Node& x) const {
        const Step here = TryMatch(x.n, x.s);
        if (x.kind == kMatch || !here.done || here.value) return here;
        // The next start p moves along the side that did not give the '*'.
        const Side n = x.kind == kSpecStar ? Text::Next(x.n) : x.n;
        const Side s = x.kind == kNameStar ? Text::Next(x.s) : x.s;
        if (Text::Empty(x.kind == kNameStar ? s : n)) return Value(false);
        const Node rest{x.kind, n, s};
        const std::optional<bool> v = Known(rest);
        return v ? Value(*v) : Step{false, false, rest};
    }

    Step TryMatch(Side n, Side s) const {
        // Dot rules; Spec's looks at Name as Name's rule left it.
        if (name_.EndsWithDot(n))
            n = Text::DropLast(n);
        else if (!name_.HasDot(n) && spec_.HasDotStar(s))
            n = Text::AppendDotStar(n);
        if (spec_.EndsWithDot(s))
            s = Text::DropLast(s);
        else if (!spec_.HasDot(s) && name_.HasDotStar(n))
            s = Text::AppendDotStar(s);

        if (Text::Empty(n)) return Value(!Text::Empty(s) && spec_.AllStars(s));
        if (Text::Empty(s)) return Value(name_.AllStars(n));

        while (!Text::Empty(n) && !Text::Empty(s)) {
            const char a = name_.First(n);
            const char b = spec_.First(s);
            if (a == '?' || b == '?') {
                n = Text::Next(n);
                s = Text::Next(s);
            } else if (a == '*') {
                n = Text::Next(n);
                if (Text::Empty(n)) return Value(true);
                const Node star{kNameStar, n, s};
                const std::optional<bool> v = Known(star);
                return v ? Value(*v) : Step{false, false, star};
            } else if (b == '*') {
                s = Text::Next(s);
                if (Text::Empty(s)) return Value(true);
                const Node star{kSpecStar, n, s};
                const std::optional<bool> v = Known(star);
                return v ? Value(*v) : Step{false, false, star};
            } else if (Fold(a) == Fold(b)) {
                n = Text::Next(n);
                s = Text::Next(s);
            } else {
                return Value(false);
            }
        }
        return Value(Text::Empty(n) ? spec_.AllStars(s) : name_.AllStars(n));
    }

    bool Solve(const Node& root) {
        std::vector<Node> stack{root};
        while (!stack.empty()) {
            const Node x = stack.back();
            const Step step = Try(x);
            if (step.done) {
                memo_.Set(x, step.value ? sTrue : sFalse);
                stack.pop_back();
                continue;
            }
            if (memo_.Get(step.wait) == sBusy) {
                // The attempt waits for itself: a plain backtracking matcher
                // would never return. No name and pattern lead here (a
                // cycle could only run through remainders made of appended
                // tails alone, and those settle at once), but answer "no
                // match" rather than loop.
                memo_.Set(x, sFalse);
                stack.pop_back();
                continue;
            }
            memo_.Set(x, sBusy);
            memo_.Set(step.wait, sBusy);
            stack.push_back(step.wait);
        }
        return memo_.Get(root) == sTrue;
    }

    Text name_, spec_;
    Memo memo_;
};

// ---------------------------------------------------------------------------
// Target paths.

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Windows opens a device instead of a file for these names, in any folder
// and with any extension.
bool IsDeviceName(const std::string& component) { return WindowsNames::IsDeviceName(component); }

// Windows drops trailing dots and blanks from a name, so a component made of
// dots and blanks only is "." or ".." in disguise, or nothing at all.
bool OnlyDotsAndBlanks(const std::string& component) { return component.find_first_not_of(". ") == std::string::npos; }

struct StoredPath {
    bool safe = false;
    bool deviceName = false;           // refused for a device name alone, nothing that leaves
    std::vector<std::string> folders;  // no empty, "." or ".." component left
    std::string file;                  // file-name part; empty when the name ends with a separator
};

// Splits a stored name (with the style's separators) into the folders and
// file name it stands for below the destination. A drive and one leading
// separator are dropped; "." is dropped and ".." taken back while it stays
// below the destination. Anything that could still point elsewhere is
// refused: a climb above the destination, a network or device path, a name
// that leaves nothing but the destination itself, a ':' past the drive
// (Windows), a device name or a component Windows would shorten to dots or
// nothing (Windows).
StoredPath ParseStoredName(const std::string& name, PathStyle style) {
    const char sep = Separator(style);
    const bool windows = style == PathStyle::Windows;
    StoredPath result;

    if (name.size() >= 2 && name[0] == sep && name[1] == sep) return result;
    std::size_t pos = 0;
    if (windows && name.size() >= 2 && name[1] == ':' && IsDriveLetter(name[0]))
        pos = name.size() > 2 && name[2] == sep ? 3 : 2;
    if (pos == 0 && !name.empty() && name[0] == sep) pos = 1;
    const std::string rest = name.substr(pos);
    if (windows && rest.find(':') != std::string::npos) return result;

    std::vector<std::string> parts = SplitNames(rest, [sep](char c) { return c == sep; });
    result.file = parts.back();
    parts.pop_back();
    bool device = false;

    for (const std::string& part : parts) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (result.folders.empty()) return result;
            result.folders.pop_back();
            continue;
        }
        if (windows && OnlyDotsAndBlanks(part)) return result;
        device = device || (windows && IsDeviceName(part));
        result.folders.push_back(part);
    }
    if (result.file == "." || result.file == "..") return result;
    // Nothing left to name but the destination itself ("C:", "/").
    if (result.file.empty() && result.folders.empty()) return result;
    if (windows && !result.file.empty() && OnlyDotsAndBlanks(result.file)) return result;
    // Only a name that leaves nothing is refused for a device alone.
    result.deviceName = device || (windows && IsDeviceName(result.file));
    result.safe = !result.deviceName;
    return result;
}

// The answer for "*.*" and "*", the specifications every installation uses,
// against a name without wildcards, without the matcher's walk over every
// start of the name. None when the pair needs the matcher.
std::optional<bool> DefaultSpecAnswer(const std::string& name, const std::string& spec) {
    if (name.find_first_of("*?") != std::string::npos) return std::nullopt;
    if (spec == "*") return true;
    if (spec != "*.*") return std::nullopt;
    // A name without a dot gets ".*" and matches. A final dot is dropped and
    // nothing appended; then the pattern's ".*" needs a dot followed by at
    // least one character before that end, since a remainder of "." loses its
    // dot too.
    if (name.empty() || name.back() != '.') return true;
    return name.size() > 2 && name.find('.') < name.size() - 2;
}

}  // namespace

void TZipCommon::SetFileSpec(const std::string& Value) {
    fileSpec_ = SlashToBackslash(Value, Style);
    fileSpecGiven_ = true;
}

bool TZipCommon::SpecTakes(const std::string& Name) const {
    // Under the old rules "*.*" leaves out a name ending in a dot, which an
    // installation must install or report, never skip without a word.
    return !fileSpecGiven_ || WildcardMatch(Name, fileSpec_);
}

bool TZipCommon::WildcardMatch(const std::string& Name, const std::string& Spec) const {
    // '/' and '\' are one separator; which of the two survives does not
    // change any answer.
    const std::string spec = SlashToBackslash(Spec, PathStyle::Windows);
    if (const auto answer = DefaultSpecAnswer(Name, spec)) return *answer;
    return Matcher(SlashToBackslash(Name, PathStyle::Windows), spec).Run();
}

void TZipCommon::SetExtractDir(const std::string& Value) {
    std::string dir;
    if (!Value.empty())
        dir = SlashToBackslash(Value, Style);
    else if (!archiveFile_.empty())
        dir = FolderPart(OpenedPath(), Style);
    // A relative destination in Windows style stays relative and is later
    // rooted at the drive. On POSIX that would be the file-system root, so
    // it is resolved against the current directory now, before the volume
    // routine can change it.
    if (Style == PathStyle::Posix && !dir.empty() && dir.front() != '/') dir = FileSystem::FullPath(dir);
    extractDir_ = AddBackslash(dir, Style);
}

void TZipCommon::MakeTargetPath(const std::string& Name) {
    targetPathSafe_ = true;
    targetDeviceName_ = false;
    const std::string name = Style == PathStyle::Posix && backslashInName_ ? Name : SlashToBackslash(Name, Style);
    if (name.empty()) {
        CurrentFile.clear();
        return;
    }
    CurrentFile = Name;
    if (extractDir_.empty()) {
        SetExtractDir(FolderPart(OpenedPath(), Style));
        if (extractDir_.empty()) SetExtractDir(FileSystem::CurrentDir());
    }

    const StoredPath stored = ParseStoredName(name, Style);
    if (!stored.safe) {
        targetPathSafe_ = false;
        targetDeviceName_ = stored.deviceName;
        return;
    }
    const char sep = Separator(Style);
    std::string prefix = extractDir_;
    if (UseStoredDirs) {
        prefix = AddBackslash(prefix, Style);
        for (const std::string& folder : stored.folders) prefix += folder + sep;
    }
    if (Style == PathStyle::Windows && prefix.find(':') == std::string::npos && (prefix.empty() || prefix[0] != sep))
        prefix.insert(prefix.begin(), sep);
    CurrentFile = prefix + stored.file;
}

bool TZipCommon::TargetPathSafe() const { return targetPathSafe_; }

bool TZipCommon::AskNextVolume(std::string& Dir, std::string& FN, const std::string& VolumeID) {
    if (!OnNextVolume) {
        ReportError(archiveFile_, VolumeID, errNextVolume);
        return false;
    }
    bool Cancel = false;
    int count = 0;
    while (!PathExists(FN) && !Cancel) {
        ++count;
        OnNextVolume(this, Dir, FN, VolumeID, Cancel);
        // A handler on Windows may answer with '/' too; on POSIX a '\\'
        // stays part of a name.
        if (Style == PathStyle::Windows) {
            Dir = SlashToBackslash(Dir, Style);
            FN = SlashToBackslash(FN, Style);
        }
        // A Dir naming a file gives both the folder and the volume's name.
        const std::string last = FileNamePart(Dir, Style);
        FN = last.empty() ? FileNamePart(FN, Style) : last;
        Dir = AddBackslash(FolderPart(Dir, Style), Style);
        FileSystem::SetCurrentDir(Dir);
    }
    if (count == 0) Dir = FileSystem::CurrentDir();
    return !Cancel;
}
