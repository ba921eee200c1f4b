#pragma once
// Private to the extractor: which stored name each name the library hands
// over stands for, where the library may have changed it (on Windows a ':'
// as '_'). The names come from the headers of the volumes the library
// opens, read only once a name needs them.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "archive/StoredNames.h"

namespace unrar_stored {

// What the headers say of a name the library handed over.
struct Verdict {
    enum Kind {
        AsStored,  // the archive stores it so, or the library changes no such name
        Changed,   // the library changed it: stored is the name as the archive has it
        Unknown,   // it may stand for another name, and the headers could not tell
    };
    Kind kind = AsStored;
    std::string stored;
};

class NameCheck {
public:
    // A run opens the archive whose signature starts at offset of path.
    void Start(const std::string& path, std::int64_t offset);
    // The entry the library handed over next (every entry, in order, taken
    // or not), made on Windows or not; later: the further volumes the
    // library has opened since Start, in order.
    Verdict Judge(const std::string& name, bool windowsHost, const std::vector<std::string>& later);
    // The NTFS streams of the file the library handed over last, as name,
    // in order (none for most files); later as for Judge.
    std::vector<stored_names::Stream> StreamsOf(const std::string& name, const std::vector<std::string>& later);

private:
    struct Stored {
        std::string name;
        bool changed;
    };
    void Read(const std::string& path, std::int64_t offset, bool first);
    // Reads every volume the library has opened so far, each once.
    void ReadOpened(const std::vector<std::string>& later);

    std::string first_;
    std::int64_t offset_ = 0;
    bool rar5_ = true;
    std::size_t read_ = 0;  // volumes read, the first one counted
    // The stored entries by what the library hands them over as, only those
    // whose handed name may stand for another.
    std::map<std::string, std::deque<Stored>> byHanded_;
    // The streams of files, by the name the library hands the file over as
    // and how many entries before it were handed over so; the entries read
    // and judged so far, by that name.
    std::map<std::pair<std::string, std::size_t>, std::vector<stored_names::Stream>> streams_;
    std::map<std::string, std::size_t> readCount_;
    std::map<std::string, std::size_t> judgedCount_;
};

// A name as the run takes it from the library: blanks and control
// characters (code 32 and below) around it go.
std::string Trimmed(const std::string& name);

}  // namespace unrar_stored
