#pragma once
// String resources of a Windows executable (PE format) read as plain data,
// standing in for loading the file as a resource-only module and asking for
// its string table. Nothing in the file is run, and a malformed or hostile
// file is refused ("cannot be loaded") without reading outside it,
// allocating without bound or looping.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class PeResources {
public:
    PeResources();
    PeResources(const PeResources&) = delete;
    PeResources& operator=(const PeResources&) = delete;
    ~PeResources();

    // Opens the executable and finds its resource directory; false when the
    // file cannot be opened or is no well-formed PE image with resources.
    bool Load(const std::string& path);
    // The same for an image held in memory; the bytes must outlive the load.
    bool LoadFromMemory(std::string_view image);
    bool IsLoaded() const;
    // Closes the file; LoadString finds nothing afterwards.
    void Release();

    // String identifier id in the first language that has it, as a buffer of
    // bufferChars characters receives it: at most bufferChars - 1 characters
    // (UTF-8 encoded). Empty when there is no such string or it is empty.
    std::string LoadString(unsigned id, std::size_t bufferChars) const;

private:
    struct Source;
    std::unique_ptr<Source> source_;
    std::uint64_t resourceFile_ = 0;  // where the resource directory starts in the file
    std::uint32_t resourceSize_ = 0;  // 0 when the image has no resources
    bool loaded_ = false;

    bool Parse();
    // Offset (from the resource directory) of the entry of directory dir whose
    // id is id, or of its first entry when id is negative; *isDirectory tells
    // whether the entry is a further directory.
    bool FindEntry(std::uint32_t dir, long id, std::uint32_t& entryOffset, bool& isDirectory) const;
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const;
    // File position of the image range [rva, rva + size), if one section holds it whole.
    bool RvaToFile(std::uint32_t rva, std::uint32_t size, std::uint64_t& offset) const;

    struct Section {
        std::uint32_t virtualAddress;
        std::uint32_t rawSize;
        std::uint32_t rawPointer;
    };
    std::vector<Section> sections_;
};
