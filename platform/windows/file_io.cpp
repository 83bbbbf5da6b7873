// File helpers on Windows: whole-file reads, crash-safe whole-file writes (a flushed temporary
// file moved over the old one), folders, and the run log's shared file with LockFileEx.
#include "platform/file_io.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <atomic>
#include <memory>
#include <climits>
#include <thread>
#include <vector>

#include "platform/windows/wide_text.h"

namespace vemba {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The writers' lock is one byte far beyond any data, so it keeps other copies of the program
// out without locking readers (a person looking at the log) out of the file's content.
constexpr ULONGLONG kLockOffset = 1ULL << 40;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Utf8ToWide(path).c_str()); }

bool IsDirectoryAttr(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool WriteAll(HANDLE file, std::string_view bytes, bool atEnd) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        OVERLAPPED at{};
        if (atEnd) {
            // Both offsets all ones: each write goes to the end of the file as it is then.
            at.Offset = 0xFFFFFFFF;
            at.OffsetHigh = 0xFFFFFFFF;
        }
        if (!WriteFile(file, bytes.data() + done, chunk, &written, atEnd ? &at : nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

// A name in the folder of `path` that no other writer uses at the same time.
std::wstring TemporaryName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    wchar_t suffix[64];
    _snwprintf(suffix, 64, L".%lx-%llx-%x.tmp", GetCurrentProcessId(),
               static_cast<unsigned long long>(GetTickCount64()), counter.fetch_add(1));
    return Utf8ToWide(path) + suffix;
}

// Puts `from` in the place of `to`. An existing file is replaced with ReplaceFileW, which
// also works while others hold it open (shared for deleting: the run log's writers) and keeps
// its security settings; a new one is moved into place. Another program (a virus scanner, a
// search indexer) may hold the file for a moment: a few more tries.
bool MoveIntoPlace(const std::wstring& from, const std::wstring& to, bool exists) {
    for (int attempt = 0;; ++attempt) {
        if (exists && ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                   nullptr))
            return true;
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD error = GetLastError();
        if (attempt == 5 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) return false;
        ::Sleep(20);
    }
}

HANDLE OpenIdentity(const std::string& path) {
    // No access asked for: only the file's identity is read. Folders open only with backup semantics.
    return CreateFileW(Utf8ToWide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
}

// The file system's number of an open file (NTFS's file reference), as NtQueryInformationFile
// gives it for FileInternalInformation.
bool FileNumber(HANDLE file, std::uint64_t& number) {
    IO_STATUS_BLOCK status{};
    FILE_INTERNAL_INFORMATION info{};
    if (NtQueryInformationFile(file, &status, &info, sizeof(info), FileInternalInformation) < 0) return false;
    number = static_cast<std::uint64_t>(info.IndexNumber.QuadPart);
    return true;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return ".\\";
    return path.substr(0, slash + 1);
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::size_t maxBytes) {
    bytes.clear();
    HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) &&
              static_cast<ULONGLONG>(size.QuadPart) <= maxBytes;
    std::string data;
    std::vector<char> chunk(64 * 1024);
    while (ok) {
        DWORD got = 0;
        if (!ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        data.append(chunk.data(), got);
        if (data.size() > maxBytes) ok = false;  // it grew while being read
    }
    CloseHandle(file);
    if (ok) bytes = std::move(data);
    return ok;
}

bool FileExists(const std::string& path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool CreateEmptyFileIfMissing(const std::string& path, mode_t mode) {
    if (FileExists(path)) return true;
    if (!IsWritableDirectory(DirectoryOf(path))) return false;
    const DWORD attributes = (mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW, attributes,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return true;
    }
    return FileExists(path);
}

bool IsWritableDirectory(const std::string& dir) {
    if (dir.empty() || !IsDirectoryAttr(Attributes(dir))) return false;
    // Windows ignores the read-only attribute on folders and access rules are many: the
    // only sure answer is a file created (and at once deleted) there.
    std::string probe = dir;
    if (!IsSeparator(probe.back())) probe += '\\';
    probe += ".vemba-write-probe";
    HANDLE file = CreateFileW(TemporaryName(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

bool MakeDirectories(const std::string& dir, mode_t) {
    if (dir.empty()) return false;
    // The part that names a drive or a share ("C:", "\\server\share") cannot be created.
    std::size_t start = 0;
    if (dir.size() >= 2 && IsSeparator(dir[0]) && IsSeparator(dir[1])) {
        start = dir.find_first_of("\\/", 2);                               // after the server
        if (start != std::string::npos) start = dir.find_first_of("\\/", start + 1);  // after the share
        if (start == std::string::npos) return IsDirectoryAttr(Attributes(dir));
    } else if (dir.size() >= 2 && dir[1] == ':') {
        start = 2;
    }
    std::size_t pos = start;
    while (pos != std::string::npos) {
        pos = dir.find_first_of("\\/", pos + 1);
        const std::string partial = dir.substr(0, pos);
        if (partial.size() <= start || IsSeparator(partial.back())) continue;
        if (!CreateDirectoryW(Utf8ToWide(partial).c_str(), nullptr) && !IsDirectoryAttr(Attributes(partial)))
            return false;
    }
    return IsDirectoryAttr(Attributes(dir));
}

bool CanReplaceFile(const std::string& path) {
    const DWORD attributes = Attributes(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
        // A file the user (or the system) made read-only is not ours to replace.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
        HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        CloseHandle(file);
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return false;
    }
    return IsWritableDirectory(DirectoryOf(path));
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t newFileMode, bool forceMode) {
    if (!CanReplaceFile(path)) return false;
    const DWORD old = Attributes(path);
    const bool exists = old != INVALID_FILE_ATTRIBUTES;
    // An existing file (never a read-only one) stays hidden or a system file as it was. The
    // mode's only meaning here: without any write bit a new file is marked read-only.
    const DWORD kept = exists ? old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED) : 0;
    const bool markReadOnly = (!exists || forceMode) && (newFileMode & 0222) == 0;

    const std::wstring target = Utf8ToWide(path);
    const std::wstring temporary = TemporaryName(path);
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = WriteAll(file, bytes, false) && FlushFileBuffers(file);
    ok = CloseHandle(file) && ok;
    if (ok && kept != 0) ok = SetFileAttributesW(temporary.c_str(), kept) != FALSE;
    ok = ok && MoveIntoPlace(temporary, target, exists);
    if (!ok) {
        SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(temporary.c_str());
        return false;
    }
    if (markReadOnly) SetFileAttributesW(target.c_str(), GetFileAttributesW(target.c_str()) | FILE_ATTRIBUTE_READONLY);
    return true;
}

SharedFile::~SharedFile() {
    Close();
}

bool SharedFile::Open(const std::string& path) {
    Close();
    // A file the user made read-only is left alone, also by a process whose rights would pass
    // over the mark (Wine run by root opens it for writing).
    const DWORD attributes = Attributes(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
    // Shared for reading, writing and deleting: a second copy of the program appends to the
    // same file, and a writer may replace it while it is open here.
    HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    m_handle = file;
    return true;
}

bool SharedFile::TryLock(std::chrono::milliseconds limit) {
    if (m_handle == nullptr) return false;
    if (m_locked) return true;
    // Windows queues no waiter for a lock taken without waiting: short pauses give a writer
    // that waits its turn a fair chance against one that writes line after line.
    constexpr std::chrono::milliseconds kPause{1};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(kLockOffset & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
        if (LockFileEx(m_handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            m_locked = true;
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return false;
        if (std::chrono::steady_clock::now() + kPause > deadline) return false;
        std::this_thread::sleep_for(kPause);
    }
}

bool SharedFile::IsStillAt(const std::string& path) const {
    if (m_handle == nullptr) return false;
    HANDLE named = OpenIdentity(path);
    if (named == INVALID_HANDLE_VALUE) return false;
    // The file system's number of each file. `path` is the path the handle was opened through,
    // so a file now found there lies in the same folder and on the same volume, where that
    // number names one file. (The volume's serial number is not asked for: this runs under
    // the writers' lock, and Wine takes milliseconds to find it.)
    std::uint64_t ours = 0, theirs = 0;
    const bool ok = FileNumber(m_handle, ours) && FileNumber(named, theirs);
    CloseHandle(named);
    return ok && ours == theirs;
}

bool SharedFile::Stat(std::int64_t& size, mode_t& mode) const {
    FILE_STANDARD_INFO standard{};
    FILE_BASIC_INFO basic{};
    if (m_handle == nullptr || !GetFileInformationByHandleEx(m_handle, FileStandardInfo, &standard, sizeof(standard)) ||
        !GetFileInformationByHandleEx(m_handle, FileBasicInfo, &basic, sizeof(basic)))
        return false;
    size = standard.EndOfFile.QuadPart;
    mode = (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0644;
    return true;
}

bool SharedFile::ReadAt(std::int64_t offset, std::size_t length, std::string& out) const {
    out.assign(length, '\0');
    if (m_handle == nullptr) return false;
    std::size_t got = 0;
    while (got < length) {
        const ULONGLONG at64 = static_cast<ULONGLONG>(offset) + got;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(at64 & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(at64 >> 32);
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(length - got, 1u << 30));
        if (!ReadFile(m_handle, out.data() + got, want, &n, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return false;
        }
        if (n == 0) break;
        got += n;
    }
    out.resize(got);
    return true;
}

bool SharedFile::Append(std::string_view bytes, std::int64_t sizeBefore) {
    if (m_handle == nullptr) return false;
    if (WriteAll(m_handle, bytes, true)) return true;
    // Take back a partial line so the file ends as it did before.
    LARGE_INTEGER at{};
    at.QuadPart = sizeBefore;
    if (SetFilePointerEx(m_handle, at, nullptr, FILE_BEGIN)) SetEndOfFile(m_handle);
    return false;
}

bool SharedFile::Close() {
    HANDLE file = m_handle;
    m_handle = nullptr;
    if (file == nullptr) return true;
    if (m_locked) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(kLockOffset & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
        UnlockFileEx(file, 0, 1, 0, &at);
        m_locked = false;
    }
    return CloseHandle(file) != 0;
}


namespace {

// The SID of the account the program runs as; empty when it cannot be read.
std::vector<unsigned char> CurrentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::vector<unsigned char> sid;
    if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        sid.assign(static_cast<unsigned char*>(user), static_cast<unsigned char*>(user) + GetLengthSid(user));
    }
    CloseHandle(token);
    return sid;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    return IsWellKnownSid(sid, type) != FALSE;
}

}  // namespace

bool IsPrivateToUser(const std::string& path) {
    const DWORD attributes = Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    std::vector<unsigned char> user = CurrentUserSid();
    if (user.empty()) return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(Utf8ToWide(path).c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const std::unique_ptr<void, decltype(&LocalFree)> release(descriptor, &LocalFree);
    if (owner == nullptr || !EqualSid(owner, user.data())) return false;
    // No access list at all lets everyone do anything.
    if (dacl == nullptr) return false;
    constexpr ACCESS_MASK kChanges = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                     WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & kChanges) == 0) continue;
        PSID who = const_cast<DWORD*>(&allowed->SidStart);
        if (EqualSid(who, user.data()) || IsWellKnown(who, WinLocalSystemSid) ||
            IsWellKnown(who, WinBuiltinAdministratorsSid) || IsWellKnown(who, WinCreatorOwnerSid)) {
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace vemba
