#include "archive/UnRARStored.h"

#include "archive/StoredNames.h"
#include "archive/UnRARSystem.h"

namespace unrar_stored {

std::string Trimmed(const std::string& name) {
    std::size_t begin = 0;
    std::size_t end = name.size();
    while (begin < end && static_cast<unsigned char>(name[begin]) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(name[end - 1]) <= 32) --end;
    return name.substr(begin, end - begin);
}

void NameCheck::Start(const std::string& path, std::int64_t offset) {
    first_ = path;
    offset_ = offset;
    // An archive whose format cannot be seen counts as the one whose names
    // the library changes most.
    rar5_ = stored_names::FormatAt(path, offset) != stored_names::Format::Rar4;
    read_ = 0;
    byHanded_.clear();
}

void NameCheck::Read(const std::string& path, std::int64_t offset, bool first) {
    const stored_names::Volume volume = stored_names::Read(path, offset, first);
    const bool rar5 = volume.format == stored_names::Format::Rar5;
    for (const stored_names::Entry& entry : volume.entries) {
        const unrar_names::HandedName made = unrar_names::Handed(entry.name, rar5, entry.host);
        std::string handed = Trimmed(made.handed);
        if (!unrar_names::MayStandForOther(handed, rar5, entry.host == stored_names::Host::Windows)) continue;
        byHanded_[std::move(handed)].push_back({entry.name, made.spelled != made.handed});
    }
}

Verdict NameCheck::Judge(const std::string& name, bool windowsHost, const std::vector<std::string>& later) {
    if (!unrar_names::MayStandForOther(name, rar5_, windowsHost)) return {};
    // Every volume the library has opened so far, each once: an entry is
    // named in the volume where it starts.
    for (; read_ < 1 + later.size(); ++read_)
        Read(read_ == 0 ? first_ : later[read_ - 1], read_ == 0 ? offset_ : 0, read_ == 0);
    const auto found = byHanded_.find(name);
    if (found == byHanded_.end() || found->second.empty()) return {Verdict::Unknown, {}};
    Stored stored = std::move(found->second.front());
    found->second.pop_front();
    if (!stored.changed) return {};
    return {Verdict::Changed, std::move(stored.name)};
}

}  // namespace unrar_stored
