// File helpers on POSIX: whole-file reads, crash-safe whole-file writes, folders, and the
// run log's shared file with flock.
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>
#include <vector>

namespace vemba {
namespace {

// On its own, access() would report W_OK for root whatever the mode bits; checking for any write
// bit as well treats a file with none of them as read-only even then.
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

// write() may accept only part of the buffer, so the loop continues from the offset reached; on a
// real error some bytes may already be on disk.
bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The file that a write to `path` really replaces: the target of a symbolic link, so that a
// settings file linked from elsewhere stays a link.
std::string ResolveTarget(const std::string& path) {
    // lstat shows whether `path` itself is a link, and realpath resolves the whole chain; if it
    // cannot be resolved, the link's own path is returned.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string target(real);
    std::free(real);
    return target;
}

// fsync on the directory makes a finished rename durable; any failure here is ignored.
void SyncDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// Keeps the trailing slash: "/etc/x.conf" gives "/etc/", "/x" gives "/", and "x.conf" gives "./".
std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return "./";
    return path.substr(0, slash + 1);
}

// `bytes` is cleared first and filled only on success; the size limit is checked after each 64 KiB
// chunk, so a file of exactly maxBytes is accepted. Directories, FIFOs and other non-regular files
// are rejected.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::size_t maxBytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    std::string data;
    std::vector<char> chunk(64 * 1024);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        data.append(chunk.data(), static_cast<std::size_t>(n));
        if (data.size() > maxBytes) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    if (ok) bytes = std::move(data);
    return ok;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// O_EXCL never truncates a file made by someone else meanwhile; losing that race still counts as
// success if a regular file is now there.
bool CreateEmptyFileIfMissing(const std::string& path, mode_t mode) {
    if (FileExists(path)) return true;
    if (!IsWritableDirectory(DirectoryOf(path))) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EEXIST && FileExists(path);
}

// Creating entries in a directory needs search (X) permission as well as write permission.
bool IsWritableDirectory(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if ((st.st_mode & kAnyWriteBit) == 0) return false;
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// The file must belong to the effective user, and neither group nor others may write it.
bool IsPrivateToUser(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Creates each prefix in turn: "/a/b/c" tries "/a", then "/a/b", then "/a/b/c". Existing
// directories are left as they are, and `mode` applies only to new ones. The final stat confirms
// that the whole path is a directory.
bool MakeDirectories(const std::string& dir, mode_t mode) {
    if (dir.empty()) return false;
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty() || partial == "/") continue;
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing target is fine; any other stat error refuses the write.
bool CanReplaceFile(const std::string& path) {
    const std::string target = ResolveTarget(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return false;
        // A file the user (or the system) made read-only is not ours to replace.
        if ((st.st_mode & kAnyWriteBit) == 0 || ::access(target.c_str(), W_OK) != 0) return false;
    } else if (errno != ENOENT) {
        return false;
    }
    return IsWritableDirectory(DirectoryOf(target));
}

// The temporary file sits beside the target so that rename() stays on one filesystem and replaces
// the target in one step. Without forceMode, an existing file keeps its own permission bits.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t newFileMode,
                         bool forceMode) {
    const std::string target = ResolveTarget(path);
    const std::string dir = DirectoryOf(target);

    if (!CanReplaceFile(target)) return false;
    mode_t mode = newFileMode;
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !forceMode) mode = old.st_mode & 07777;

    // mkostemp fills in the Xs in place, so it needs a writable, NUL-terminated copy; for example
    // "s.ini.XXXXXX" might become "s.ini.k3Pq9Z".
    std::string tmpl = target + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const std::string tmpPath(name.data());

    // mkostemp creates the file as 0600, so the chosen mode is set explicitly.
    bool ok = ::fchmod(fd, mode) == 0;
    if (ok && exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Keep the owner when an administrator saves a user's file; failing that is harmless.
        [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
    }
    // fsync before rename keeps the target name from pointing at data not yet on disk.
    ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close() can report a delayed write error, so its result counts as well.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmpPath.c_str(), target.c_str()) == 0;
    // On any failure the temporary file is removed and the target is left untouched.
    if (!ok) {
        ::unlink(tmpPath.c_str());
        return false;
    }
    SyncDirectory(dir);
    return true;
}

SharedFile::~SharedFile() {
    Close();
}

bool SharedFile::Open(const std::string& path) {
    Close();
    // O_APPEND makes every write land at the current end, even while other processes append; umask
    // trims 0666.
    m_fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    return m_fd >= 0;
}

// Polls a non-blocking flock every 5 ms. With a 20 ms limit the attempts come at about 0, 5, 10,
// 15 and 20 ms. Any error other than EWOULDBLOCK fails at once.
bool SharedFile::TryLock(std::chrono::milliseconds limit) {
    constexpr std::chrono::milliseconds kPause{5};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() + kPause > deadline) return false;
        std::this_thread::sleep_for(kPause);
    }
}

// Matching inode and device show that `path` still names the opened file, not a replacement
// created under the same name.
bool SharedFile::IsStillAt(const std::string& path) const {
    struct stat opened {}, named {};
    return ::fstat(m_fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && named.st_ino == opened.st_ino &&
           named.st_dev == opened.st_dev;
}

bool SharedFile::Stat(std::int64_t& size, mode_t& mode) const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return false;
    size = st.st_size;
    mode = st.st_mode & 07777;
    return true;
}

// pread leaves the append offset alone; a read that reaches end of file returns true with `out`
// shortened to the bytes read.
bool SharedFile::ReadAt(std::int64_t offset, std::size_t length, std::string& out) const {
    out.assign(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(m_fd, out.data() + got, length - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
}

// sizeBefore is the caller's earlier size; truncating to it removes the partial write.
bool SharedFile::Append(std::string_view bytes, std::int64_t sizeBefore) {
    if (WriteAll(m_fd, bytes)) return true;
    // Take back a partial line so the file ends as it did before.
    [[maybe_unused]] const int ignored = ::ftruncate(m_fd, static_cast<off_t>(sizeBefore));
    return false;
}

// m_fd is reset before closing, so a second Close does nothing and returns true.
bool SharedFile::Close() {
    const int fd = m_fd;
    m_fd = -1;
    return fd < 0 || ::close(fd) == 0;
}

}  // namespace vemba
