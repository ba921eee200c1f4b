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
    streams_.clear();
    readCount_.clear();
    judgedCount_.clear();
}

void NameCheck::Read(const std::string& path, std::int64_t offset, bool first) {
    const stored_names::Volume volume = stored_names::Read(path, offset, first);
    const bool rar5 = volume.format == stored_names::Format::Rar5;
    const auto handedOf = [&](const std::string& name, stored_names::Host host) {
        return Trimmed(unrar_names::Handed(name, rar5, host).handed);
    };
    // Streams after a part continued from an earlier volume are the last
    // entry's of that name read before.
    auto file = volume.streams.begin();
    for (; file != volume.streams.end() && !file->entry; ++file)
        if (const std::string handed = handedOf(file->owner, file->host); readCount_[handed] > 0)
            streams_[{handed, readCount_[handed] - 1}] = file->streams;
    for (std::size_t i = 0; i < volume.entries.size(); ++i) {
        const stored_names::Entry& entry = volume.entries[i];
        const unrar_names::HandedName made = unrar_names::Handed(entry.name, rar5, entry.host);
        std::string handed = Trimmed(made.handed);
        // An entry is told apart from others the library hands over under
        // its name by how many came before it.
        const std::size_t count = readCount_[handed]++;
        for (; file != volume.streams.end() && (!file->entry || *file->entry <= i); ++file)
            if (file->entry == i) streams_[{handed, count}] = file->streams;
        if (!unrar_names::MayStandForOther(handed, rar5, entry.host == stored_names::Host::Windows)) continue;
        byHanded_[std::move(handed)].push_back({entry.name, made.spelled != made.handed});
    }
}

void NameCheck::ReadOpened(const std::vector<std::string>& later) {
    // An entry is named in the volume where it starts.
    for (; read_ < 1 + later.size(); ++read_)
        Read(read_ == 0 ? first_ : later[read_ - 1], read_ == 0 ? offset_ : 0, read_ == 0);
}

std::vector<stored_names::Stream> NameCheck::StreamsOf(const std::string& name, const std::vector<std::string>& later) {
    ReadOpened(later);
    const auto judged = judgedCount_.find(name);
    if (judged == judgedCount_.end() || judged->second == 0) return {};
    const auto found = streams_.find({name, judged->second - 1});
    if (found == streams_.end()) return {};
    std::vector<stored_names::Stream> streams = std::move(found->second);
    streams_.erase(found);
    return streams;
}

Verdict NameCheck::Judge(const std::string& name, bool windowsHost, const std::vector<std::string>& later) {
    ++judgedCount_[name];
    if (!unrar_names::MayStandForOther(name, rar5_, windowsHost)) return {};
    ReadOpened(later);
    const auto found = byHanded_.find(name);
    if (found == byHanded_.end() || found->second.empty()) return {Verdict::Unknown, {}};
    Stored stored = std::move(found->second.front());
    found->second.pop_front();
    if (!stored.changed) return {};
    return {Verdict::Changed, std::move(stored.name)};
}

}  // namespace unrar_stored
