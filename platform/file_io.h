// Whole-file reads and crash-safe whole-file writes for the settings files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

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

// The directory part of `path` including the trailing '/', or "./" when it has none.
std::string DirectoryOf(const std::string& path);

}  // namespace vemba
