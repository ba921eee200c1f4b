#pragma once
// File-system services the program uses. Paths are native and UTF-8 (bytes
// on Linux; turned into UTF-16 at the Windows API).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace FileSystem {

// The path made absolute against the current directory, with "." and ".."
// resolved on the text alone (the path need not exist). A trailing separator
// is kept.
std::string FullPath(const std::string& path);

struct FindData {
    std::string name;  // file-name part of the entry found
    bool isDirectory = false;
};
// The first entry matching pattern: a file or folder name, relative or
// absolute, whose file-name part may hold the wildcards '*' and '?'.
std::optional<FindData> FindFirst(const std::string& pattern);

// A regular file, after following symbolic links: folders, pipes and devices
// are not files the program reads.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

std::string CurrentDir();
bool SetCurrentDir(const std::string& path);
// Creates this one folder (not its parents).
bool CreateDir(const std::string& path);

// Bytes available to the user on the volume holding path: blocks available to
// unprivileged users times the fragment size. Empty when the query fails.
std::optional<std::uint64_t> FreeBytes(const std::string& path);

// Full path of the running executable.
std::string ExecutablePath();
// Its folder, without a final separator unless it is the root; empty when
// the executable's path is unknown.
std::string ExecutableFolder();

// The volumes a user can choose a destination on: drive roots such as "C:\"
// on Windows; on POSIX the one root "/" that holds every mount.
enum class DriveType { Unknown, Removable, Fixed, Network, CdRom, RamDisk };
struct Drive {
    std::string root;
    DriveType type = DriveType::Unknown;
    std::string label;  // the volume's name; empty when it has none or no medium is in
};
std::vector<Drive> Drives();

// A file opened for reading while others may read and write it.
class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    ~File();

    bool Open(const std::string& path);  // plain files only: fails for folders, pipes and devices
    bool IsOpen() const { return handle_ != -1; }
    std::optional<std::int64_t> Size() const;
    bool Seek(std::int64_t position);  // false for a negative position
    std::optional<std::int64_t> Position() const;
    // Bytes read (short at the end of the file), or empty on a read error.
    std::optional<std::size_t> Read(void* buffer, std::size_t count);
    bool Close();  // false when closing failed or nothing was open

    // Bytes delivered by Read through every File of the process, so that
    // benchmarks and tests can see how much a reader really takes.
    static std::uint64_t BytesRead();
    static void ResetBytesRead();

private:
    // Bytes of one read, 0 at the end of the file, empty on a read error.
    std::optional<std::size_t> ReadSome(char* buffer, std::size_t count);

    // A descriptor, or a Windows handle; -1 when closed (which is also the
    // value of Windows' INVALID_HANDLE_VALUE).
    std::intptr_t handle_ = -1;
};

// What reading a whole file came to.
enum class ReadStatus { Ok, Missing, NotRegularFile, TooLarge, Unreadable };

struct WholeFile {
    ReadStatus status = ReadStatus::Ok;
    std::string bytes;  // empty unless status is Ok
};

// The whole of a regular file that holds at most limit bytes. Pipes, devices
// and folders are refused without being read, so nothing blocks or reads
// without end; a file that grows past the limit while it is read is refused
// too, never returned in part.
WholeFile ReadWholeFile(const std::string& path, std::uint64_t limit);

// Why File::Open(path) failed: Missing, NotRegularFile or Unreadable.
ReadStatus WhyNotOpened(const std::string& path);

// The reason for an error text, "it is not a regular file" or "it is larger
// than 4 MB"; limit is what TooLarge names.
std::string ReadStatusText(ReadStatus status, std::uint64_t limit);

// A size as the texts give it, in decimal units: "4 MB", "512 KB", "100 bytes".
std::string SizeText(std::uint64_t bytes);

// Restores the current directory it found when it goes out of scope.
class CurrentDirGuard {
public:
    CurrentDirGuard() : saved_(CurrentDir()) {}
    CurrentDirGuard(const CurrentDirGuard&) = delete;
    CurrentDirGuard& operator=(const CurrentDirGuard&) = delete;
    ~CurrentDirGuard() { SetCurrentDir(saved_); }

private:
    std::string saved_;
};

}  // namespace FileSystem
