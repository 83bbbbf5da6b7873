// File helpers for the settings file and the run log: whole-file reads, crash-safe
// whole-file writes, folders, and a file shared by several writers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vemba {

// Settings files are small; anything larger than this is not ours and is left alone.
inline constexpr std::size_t kMaxSettingsFileBytes = 8u * 1024u * 1024u;

// Reads the whole file into `bytes`. False when it cannot be opened or read, or is larger
// than `maxBytes` (then `bytes` is left empty).
bool ReadWholeFile(const std::string& path, std::string& bytes,
                   std::size_t maxBytes = kMaxSettingsFileBytes);

// True when a regular file (or a link to one) exists at `path`.
bool FileExists(const std::string& path);

// Creates an empty file with `mode` when nothing exists at `path`; true when a file exists afterwards.
bool CreateEmptyFileIfMissing(const std::string& path, mode_t mode = 0644);

// True when the directory exists and files can be created and renamed in it. A directory that
// carries no write permission bit at all counts as read-only even for root, so a folder the
// user marked read-only is respected whoever runs the program.
bool IsWritableDirectory(const std::string& dir);

// True when `path` is a regular file (or a link to one) that belongs to the user running
// the program and that no one else may change: what the program may take commands from.
// Linux: owned by the effective user, no write bit for group or others. Windows: owned by
// the user's account, and no access entry lets another account (other than SYSTEM and the
// Administrators group) write it.
bool IsPrivateToUser(const std::string& path);

// Creates `dir` and any missing parents; new folders get `mode`. True when it is a directory afterwards.
bool MakeDirectories(const std::string& dir, mode_t mode);

// True when WriteFileAtomically may replace `path`: the directory is writable and an existing
// file is a regular file that carries a write permission bit and may be written by us.
bool CanReplaceFile(const std::string& path);

// Replaces the file at `path` by `bytes`: writes a temporary file in the same directory,
// flushes it to disk and renames it over the old one, so a crash leaves either the old or the
// new file, never half of one. An existing file keeps its permission bits (a link is followed
// and its target replaced); a new file gets `newFileMode`. A file without any write
// permission bit, or a read-only directory, is not replaced: the result is false and the old
// file is untouched. With `forceMode` the file gets `newFileMode` even when it existed with another one.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t newFileMode = 0644,
                         bool forceMode = false);

// A file that several writers (copies of the program) append to: opened or created, then
// locked against the others for one change at a time. The lock goes with Close or the object.
class SharedFile {
public:
    SharedFile() = default;
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    // Opens `path` for reading and appending, creating it (mode 0666 less the umask) when missing.
    bool Open(const std::string& path);
    // Takes the writers' lock, trying again for at most `limit` while another holds it: a
    // file locked by someone else must never hold up the caller for long.
    bool TryLock(std::chrono::milliseconds limit);
    // True while `path` still names the file that was opened (no writer has replaced it).
    bool IsStillAt(const std::string& path) const;
    // Size in bytes and permission bits of the open file; false when they cannot be read.
    bool Stat(std::int64_t& size, mode_t& mode) const;
    // Reads up to `length` bytes at `offset` into `out` (fewer at the end of the file).
    bool ReadAt(std::int64_t offset, std::size_t length, std::string& out) const;
    // Appends `bytes` at the end; on a failed write the file is cut back to `sizeBefore`.
    bool Append(std::string_view bytes, std::int64_t sizeBefore);
    // Closes the file (and so releases the lock); false when the close reported an error.
    bool Close();

private:
#if defined(_WIN32)
    void* m_handle = nullptr;  // HANDLE of the open file; null when closed
    bool m_locked = false;
#else
    int m_fd = -1;
#endif
};

// The directory part of `path` including its last separator ('/', on Windows also '\'), or
// "./" (on Windows ".\") when it has none.
std::string DirectoryOf(const std::string& path);

}  // namespace vemba
