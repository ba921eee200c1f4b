#include "archive/UnRAR.h"

#include <limits>
#include <memory>

#include "archive/PathNames.h"
#include "archive/UnRARBinding.h"
#include "archive/UnRARCallbacks.h"
#include "archive/UnRARTarget.h"

using FileSystem::ConfinedTree;
using unrar_target::Header;
using namespace unrar_binding;
using namespace unrar_callbacks;

namespace {

// Lists the file entries of the archive as Survey and WouldReplace read
// them, asking for nothing: each is called with every one in order and says
// whether to go on. False when the archive cannot be listed to its end.
template <typename Each>
bool ListFiles(const std::string& archive, std::int32_t arcOffset, const std::string& password, Each each) {
    if (!UnRARLoaded() || archive.empty() || !UnsafeVolume(archive).empty()) return false;
    ArchiveHandle handle;
    if (handle.Open(archive, RAR_OM_LIST) != ERAR_SUCCESS) return false;
    unrar_names::SetVolumeHandler(handle.get(), SurveyVolume);
    if (!password.empty()) unrar_names::SetPassword(handle.get(), password);
    auto records = std::make_unique<HeaderRecords>();
    records->Attach();
    Header entry;
    int r;
    while ((r = ReadEntry(handle.get(), *records, entry)) == ERAR_SUCCESS) {
        if (!unrar_target::IsFolder(entry) && !each(entry)) break;
        if ((r = UnRARFunctions().RARProcessFile(handle.get(), RAR_SKIP, nullptr, nullptr)) != ERAR_SUCCESS) break;
    }
    handle.Close();
    // Sound archives with an old-style comment end with a damage report too.
    return r == ERAR_SUCCESS || r == ERAR_END_ARCHIVE || (r == ERAR_BAD_DATA && HasOldStyleComment(archive, arcOffset));
}

}  // namespace

std::optional<TRarTotals> TUnRAR::Survey() const {
    if (!IsRarType()) return std::nullopt;
    const bool wildcards = HasWildcards(fileSpec_);
    TRarTotals totals;
    const bool complete = ListFiles(OpenedPath(), ArcOffset, Password, [&](const Header& entry) {
        if (!SpecTakes(entry.name)) return true;
        // Sizes from a hostile header must not wrap round to a small total.
        totals.Bytes = entry.size > std::numeric_limits<std::uint64_t>::max() - totals.Bytes
                           ? std::numeric_limits<std::uint64_t>::max()
                           : totals.Bytes + entry.size;
        ++totals.Files;
        return wildcards;
    });
    if (!complete) return std::nullopt;
    return totals;
}

std::optional<TUnRAR::TReplaced> TUnRAR::WouldReplace(std::size_t firstNames) {
    if (!IsRarType()) return std::nullopt;
    const std::string root = RootPath();
    // Looks only: a tree that is never prepared makes nothing.
    ConfinedTree tree(root);
    const std::string current = CurrentFile;
    TReplaced replaced;
    const bool complete = ListFiles(OpenedPath(), ArcOffset, Password, [&](const Header& entry) {
        if (!SpecTakes(entry.name)) return true;
        const std::optional<std::string> target = TargetOf(entry.name, entry.hostOS == HOST_UNIX);
        const auto parts = target ? unrar_target::PartsBelow(*target, root, Style) : std::nullopt;
        const ConfinedTree::Kind kind = parts ? tree.Inspect(*parts).kind : ConfinedTree::Kind::Missing;
        if (kind == ConfinedTree::Kind::File || kind == ConfinedTree::Kind::Link) {
            if (replaced.First.size() < firstNames) replaced.First.push_back(entry.name);
            ++replaced.Count;
        }
        return true;
    });
    CurrentFile = current;
    if (!complete) return std::nullopt;
    return replaced;
}
