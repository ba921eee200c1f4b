#pragma once
// Archives made at test time by the real `rar`, extraction by the real
// `unrar x` for comparison, and small tools to damage files on purpose.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rarfixtures {

// Relative path -> content. A content starting with "->" stands for a
// symbolic link to the rest of the text.
using Tree = std::map<std::string, std::string>;

// Writes the files (and links) of tree below root.
void WriteTree(const std::string& root, const Tree& tree);
// Everything below root that is not a folder: regular files with their bytes,
// links as "->" plus their target. A run's staging folder at the top is left
// out: a run that waits for its owner to undo or keep it holds its record
// there (tests of what runs leave behind look for it themselves).
Tree ReadTree(const std::string& root);
// Every path below root, folders included, relative and with a final '/'
// for folders: to prove that nothing else came into being.
std::vector<std::string> ListAll(const std::string& root);

// Everything below root but skip, as the system has it: kind, mode, link
// count, modification time and bytes or link target, so that any change shows.
std::map<std::string, std::string> Snapshot(const std::string& root, const std::string& skip);

// An empty RAR 4 archive as rar writes one: rar 7 makes no RAR 4 archive of
// its own, but adds to one in its format.
inline const std::string kEmptyRar4("Rar!\x1a\x07\x00"
                                    "\xcf\x90\x73\x00\x00\x0d\x00\x00\x00\x00\x00\x00\x00"
                                    "\xc4\x3d\x7b\x00\x40\x07\x00",
                                    27);

// Shell-quoted text.
std::string Quote(const std::string& text);

// Runs `rar <switches> a <archive> <names>` inside folder (-idq, names as
// given, relative to folder). Throws when rar fails.
void RarAdd(const std::string& folder, const std::string& archive, const std::string& switches,
            const std::vector<std::string>& names);
// Writes tree into a fresh folder source/ below workDir and packs all of it
// (-r) into workDir/name with the given switches; returns the archive path.
std::string MakeArchive(const std::string& workDir, const std::string& name, const Tree& tree,
                        const std::string& switches = "");
// An archive that is slow to make (minutes of rar for gigabytes), made once
// by make(path) and kept between runs in the system's temporary folder.
std::string CachedArchive(const std::string& name, const std::function<void(const std::string& path)>& make);
// Renames an entry inside an archive (rar rn), so that names no packer
// would store can be made.
void RarRename(const std::string& archive, const std::string& from, const std::string& to);

// An archive of names made on Windows with a '\' in them (ok.txt "ok",
// a\b.txt "ab", c\d.txt "cd"), which the library hands over with '_' on
// both systems, and added.txt ("added", from this host), its headers
// encrypted by rar with password: rar encrypts every header of the archive
// it adds to and keeps the hosts of the entries there. Throws when rar fails.
void WindowsNamesUnderEncryptedHeaders(const std::string& archive, const std::string& password);

// `unrar x -y` of archive into dest with the password (or -p- when empty),
// overwriting existing files or keeping them; returns unrar's exit code.
int UnrarX(const std::string& archive, const std::string& dest, const std::string& password = "",
           bool overwrite = true);

// Overwrites bytes at offset; cuts the file to size.
void Overwrite(const std::string& path, std::uint64_t offset, const std::string& bytes);
void Truncate(const std::string& path, std::uint64_t size);
// Offset of the first occurrence of needle in the file (npos when absent).
std::uint64_t Find(const std::string& path, const std::string& needle);

// Prepends a minimal MS-DOS program image whose end (pages, bytes in the
// last page) points at the archive data, making a self-extractor shape
// that type detection recognises.
void PrependDosStub(const std::string& path);

// Deterministic bytes: text that packs well, or noise that does not.
std::string Compressible(std::size_t size, unsigned seed);
std::string Incompressible(std::size_t size, unsigned seed);

// A small game release: a text at the top, packed and stored data in nested
// folders, a script. The dialog and command-line fixtures start from it.
Tree SmallRelease();

}  // namespace rarfixtures
