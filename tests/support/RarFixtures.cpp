/*
 * Makes test archives by laying out a tree of files and running the real rar on it through the
 * shell, and offers tools to unpack, search and damage them. MakeArchive is the usual path: it
 * writes the tree, collects the top-level names and hands them to RarAdd. Shell commands quote
 * paths and names with Quote and discard the output, so failure shows in the exit status alone.
 * File contents come from seeded generators, which makes them the same from run to run.
 */
#include "support/RarFixtures.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "support/Rar5Writer.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::LongPathOf;
using testsupport::PathOf;
using testsupport::Utf8;

namespace rarfixtures {

namespace {

// The path of entry below top, '/' between names (on Linux a '\\' stays a
// character of a name).
std::string Below(const fs::path& top, const fs::path& entry) {
    const std::string head = Utf8(top.generic_u8string());
    const std::string path = Utf8(entry.generic_u8string());
    // Cuts by length without comparing, so entry must lie below top: "/t/x/a/b" under "/t/x"
    // leaves "/a/b", then "a/b". When top ends in '/' no slash is left over, hence the test.
    std::string rest = path.substr(std::min(path.size(), head.size()));
    if (rest.starts_with('/')) rest.erase(0, 1);
    return rest;
}

}  // namespace

void WriteTree(const std::string& root, const Tree& tree) {
    for (const auto& [name, content] : tree) {
        const fs::path path = PathOf(root) / PathOf(name);
        fs::create_directories(path.parent_path());
        // The link test comes first, so it wins over a name ending in '/'. The content "->data/"
        // passes the target "data/" and true as the last argument.
        if (content.starts_with("->")) {
            // Under Wine a link of the host, which rar on the host packs as one.
            const testsupport::MadeLink link = testsupport::MakeLink(Utf8(path), content.substr(2), content.ends_with('/'));
            if (!link.made) throw std::runtime_error("no link at " + Utf8(path) + ": " + link.why);
        } else if (name.ends_with("/")) {
            // The content of such a name is ignored; this is how a tree asks for an empty folder.
            fs::create_directories(path);
        } else {
            testsupport::WriteFile(Utf8(path), content);
        }
    }
}

std::vector<std::string> ListAll(const std::string& root) {
    std::vector<std::string> all;
    // A missing root gives an empty list instead of an exception.
    if (!fs::exists(LongPathOf(root))) return all;
    const fs::path top = LongPathOf(root);
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        std::string relative = Below(top, it->path());
        // is_directory follows links, so without the second test a link to a folder would be
        // listed as a folder.
        if (it->is_directory() && !it->is_symlink()) relative += '/';
        all.push_back(relative);
    }
    // The iterator promises no order; sorting makes lists comparable.
    std::sort(all.begin(), all.end());
    return all;
}

// Inside single quotes the shell treats just the quote itself as special, so that one closes the
// text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void RarAdd(const std::string& folder, const std::string& archive, const std::string& switches,
            const std::vector<std::string>& names) {
    // The change of folder keeps the stored names relative, and means that a relative archive path
    // would be taken from there too. The switches go in unquoted, so one string can hold several.
    std::string command = "cd " + Quote(folder) + " && rar a -idq -y " + switches + " " + Quote(archive);
    for (const auto& name : names) command += " " + Quote(name);
    command += " >/dev/null 2>&1";
    if (testsupport::Run(command) != 0) throw std::runtime_error("rar failed: " + command);
}

std::string MakeArchive(const std::string& workDir, const std::string& name, const Tree& tree,
                        const std::string& switches) {
    const std::string source = workDir + "/source-" + name;
    // Files left from an earlier call with this name would otherwise be packed as well.
    fs::remove_all(PathOf(source));
    fs::create_directories(PathOf(source));
    WriteTree(source, tree);
    const std::string archive = workDir + "/" + name;
    // Top-level names in sorted order, so that the entries come in that order.
    std::vector<std::string> names;
    // The map is sorted, so paths with the same top come together and comparing with the last name
    // is enough. SmallRelease gives bin, data, readme.txt.
    for (const auto& [path, _] : tree) {
        const std::string top = path.substr(0, path.find('/'));
        if (names.empty() || names.back() != top) names.push_back(top);
    }
    RarAdd(source, archive, "-r " + switches, names);
    return archive;
}

std::string CachedArchive(const std::string& name, const std::function<void(const std::string& path)>& make) {
    const fs::path folder = fs::temp_directory_path() / "installer-test-archives";
    const fs::path path = folder / name;
    // The name is the whole key: after a change to what make produces, the old archive is still
    // returned until the name changes or the file is deleted.
    if (fs::exists(path)) return Utf8(path);
    fs::create_directories(folder);
    // Made under a name of its own, then renamed: runs side by side never
    // see half an archive.
    const fs::path part = folder / (name + ".part-" + std::to_string(std::random_device()()) + ".rar");
    fs::remove(part);
    // make must leave its archive at exactly this path, or the rename throws. If make itself
    // throws, nothing appears under the final name.
    make(Utf8(part));
    fs::rename(part, path);
    return Utf8(path);
}

void RarRename(const std::string& archive, const std::string& from, const std::string& to) {
    const std::string command =
        "rar rn -idq -y " + Quote(archive) + " " + Quote(from) + " " + Quote(to) + " >/dev/null 2>&1";
    if (testsupport::Run(command) != 0) throw std::runtime_error("rar rn failed: " + command);
}

void WindowsNamesUnderEncryptedHeaders(const std::string& archive, const std::string& password) {
    // Written by our own writer, since rar on this host would not mark its entries as made on
    // Windows; rar then adds one file and encrypts the headers.
    rar5::Write(archive, {{.name = "ok.txt", .data = "ok", .unixHost = false},
                          {.name = "a\\b.txt", .data = "ab", .unixHost = false},
                          {.name = "c\\d.txt", .data = "cd", .unixHost = false}});
    const std::string added = archive + ".added";
    fs::create_directories(PathOf(added));
    testsupport::WriteFile(added + "/added.txt", "added");
    const std::string command = "cd " + Quote(added) + " && rar a -idq -y -hp" + Quote(password) + " " +
                                Quote(archive) + " added.txt >/dev/null 2>&1";
    const int status = testsupport::Run(command);
    // Removed before the status is looked at, so the folder goes away when rar fails too.
    fs::remove_all(PathOf(added));
    if (status != 0) throw std::runtime_error("rar failed: " + command);
}

int UnrarX(const std::string& archive, const std::string& dest, const std::string& password, bool overwrite) {
    fs::create_directories(PathOf(dest));
    // "-p-" keeps unrar from asking for a password, which would leave a test waiting for input.
    const std::string pw = password.empty() ? std::string("-p-") : "-p" + Quote(password);
    // unrar converts names through the locale too: give it a UTF-8 one
    // whatever this process was started with.
    return testsupport::Run(std::string("LC_ALL=C.UTF-8 unrar x ") + (overwrite ? "-o+" : "-o-") + " -y -idq " + pw +
                            " " + Quote(archive) + " " + Quote(dest + "/") + " >/dev/null 2>&1");
}

void Overwrite(const std::string& path, std::uint64_t offset, const std::string& bytes) {
    // Opening for both reading and writing keeps the present content and needs an existing file.
    // Bytes that reach past the end lengthen it.
    std::fstream file(PathOf(path), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot overwrite " + path);
}

// A size beyond the present end extends the file with zero bytes.
void Truncate(const std::string& path, std::uint64_t size) { fs::resize_file(PathOf(path), size); }

std::uint64_t Find(const std::string& path, const std::string& needle) {
    const std::string content = testsupport::ReadFile(path);
    const auto at = content.find(needle);
    // Absent is the largest 64-bit value, so check for it before using the result as an offset.
    return at == std::string::npos ? std::uint64_t(-1) : at;
}

void PrependDosStub(const std::string& path) {
    // e = (pages - 1) * 512 + bytes in the last page = 64: the archive
    // starts right after this 64-byte image.
    std::string stub(64, '\0');
    // The header fields are 16 bits, low byte first; their high bytes stay zero from the fill.
    stub[0] = 'M';
    stub[1] = 'Z';
    stub[2] = 64;  // bytes in the last page
    stub[4] = 1;   // pages
    // Read completely before the same path is written again.
    const std::string archive = testsupport::ReadFile(path);
    testsupport::WriteFile(path, stub + archive);
}

std::string Compressible(std::size_t size, unsigned seed) {
    static const char* const kWords[] = {"installer ", "archive ",  "volume ", "entry ",   "folder ",
                                         "library ",   "progress ", "setup ",  "release ", "\n"};
    // The standard fixes this generator's sequence for a seed. The plain remainder below keeps the
    // choice of words equal everywhere too, which a library distribution would not promise; its 10
    // must match the number of words.
    std::mt19937 random(seed);
    std::string text;
    text.reserve(size);
    while (text.size() < size) text += kWords[random() % 10];
    // The last word can run over the size and is cut.
    text.resize(size);
    return text;
}

std::string Incompressible(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    // Eight bytes a step, the last one shortened: a size of 20 copies 8, 8 and 4.
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t value = random();
        std::copy_n(reinterpret_cast<const char*>(&value), std::min<std::size_t>(8, size - i), bytes.data() + i);
    }
    return bytes;
}

Tree SmallRelease() {
    // Different seeds keep the contents apart. The 900000 bytes of noise hardly shrink, so the
    // archive stays large whatever the compression.
    return {
        {"readme.txt", Compressible(20000, 1)},
        {"data/level1.dat", Incompressible(900000, 2)},
        {"data/maps/map01.dat", Compressible(300000, 3)},
        {"bin/tool.sh", "#!/bin/sh\necho tool\n"},
    };
}

}  // namespace rarfixtures
