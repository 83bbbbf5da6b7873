// ui/run_log.cpp: appends record lines to RunLog.txt, converting a file with a
// byte-order mark to plain UTF-8 once so that later lines are cheap appends.
#include "settings/run_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

namespace vemba {
namespace {

// Closes the descriptor it holds; the lock taken with flock goes with it.
class FileHandle {
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return m_fd; }
    bool Close() {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads up to len bytes at offset; returns the count read, or -1 on an error.
ssize_t ReadAt(int fd, char* buf, std::size_t len, off_t offset) {
    std::size_t got = 0;
    while (got < len) {
        const ssize_t n = ::pread(fd, buf + got, len - got, offset + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Utf32Le, Utf32Be };

// The byte-order mark decides the encoding; FF FE 00 00 is read as UTF-32LE.
Encoding DetectEncoding(std::string_view head, std::size_t& bomLen) {
    auto starts = [&](std::string_view bom) { return head.substr(0, bom.size()) == bom; };
    using namespace std::string_view_literals;
    struct Mark { std::string_view bytes; Encoding encoding; };
    const Mark marks[] = {
        {"\xFF\xFE\x00\x00"sv, Encoding::Utf32Le}, {"\x00\x00\xFE\xFF"sv, Encoding::Utf32Be},
        {"\xEF\xBB\xBF"sv, Encoding::Utf8Bom},     {"\xFF\xFE"sv, Encoding::Utf16Le},
        {"\xFE\xFF"sv, Encoding::Utf16Be},
    };
    for (const auto& m : marks) {
        if (starts(m.bytes)) {
            bomLen = m.bytes.size();
            return m.encoding;
        }
    }
    bomLen = 0;
    return Encoding::Utf8;
}

void PutUtf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::uint32_t Unit(std::string_view s, std::size_t at, std::size_t width, bool bigEndian) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const auto b = static_cast<std::uint8_t>(s[at + (bigEndian ? i : width - 1 - i)]);
        v = (v << 8) | b;
    }
    return v;
}

// Transcodes the body after the mark to UTF-8. Line ends are code points like any
// other, so every line keeps its own line end. Fails on a broken body (odd length,
// lone surrogate, value beyond U+10FFFF) rather than guess at its content.
bool DecodeToUtf8(std::string_view body, Encoding enc, std::string& out) {
    if (enc == Encoding::Utf8 || enc == Encoding::Utf8Bom) {
        out.assign(body);
        return true;
    }
    const bool big = enc == Encoding::Utf16Be || enc == Encoding::Utf32Be;
    const std::size_t width = (enc == Encoding::Utf16Le || enc == Encoding::Utf16Be) ? 2 : 4;
    if (body.size() % width != 0) return false;
    out.clear();
    out.reserve(body.size() * 3 / 2);
    for (std::size_t at = 0; at < body.size(); at += width) {
        std::uint32_t cp = Unit(body, at, width, big);
        if (width == 2 && cp >= 0xD800 && cp <= 0xDBFF) {
            if (at + 2 >= body.size()) return false;
            const std::uint32_t low = Unit(body, at + 2, 2, big);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            return false;
        }
        PutUtf8(cp, out);
    }
    return true;
}

bool EndsWithLineEnd(std::string_view s) {
    return s.empty() || s.back() == '\n' || s.back() == '\r';
}

// Writes content to a new file beside path and moves it over path, so that the file
// on disk is always the old or the new complete version. The new file keeps the
// old file's permission bits.
bool ReplaceFile(const std::string& path, std::string_view content, mode_t mode) {
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    FileHandle out(::mkstemp(name.data()));
    if (out.Get() < 0) return false;
    temp.assign(name.data());
    const bool written = ::fchmod(out.Get(), mode & 07777) == 0 && WriteAll(out.Get(), content) &&
                         ::fsync(out.Get()) == 0;
    if (!out.Close() || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

enum class Outcome { Written, Failed, Retry };

Outcome AppendOnce(const std::string& path, const std::string& line) {
    FileHandle file(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (file.Get() < 0) return Outcome::Failed;
    // A second copy of the program may write the same log: the lock keeps the
    // check of the file's end and the write, or a conversion, in one piece.
    while (::flock(file.Get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat opened {}, named {};
    if (::fstat(file.Get(), &opened) != 0) return Outcome::Failed;
    if (::stat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino ||
        named.st_dev != opened.st_dev)
        return Outcome::Retry;  // another copy has just replaced the file

    char head[4] = {};
    const ssize_t headLen = ReadAt(file.Get(), head, sizeof head, 0);
    if (headLen < 0) return Outcome::Failed;
    std::size_t bomLen = 0;
    const Encoding enc =
        DetectEncoding(std::string_view(head, static_cast<std::size_t>(headLen)), bomLen);

    if (enc == Encoding::Utf8) {
        // Plain UTF-8, or content that is no valid text at all: either way the new
        // line is appended to the bytes as they are, which loses nothing.
        std::string out;
        if (opened.st_size > 0) {
            char last = 0;
            if (ReadAt(file.Get(), &last, 1, opened.st_size - 1) != 1) return Outcome::Failed;
            if (!EndsWithLineEnd(std::string_view(&last, 1))) out = "\r\n";
        }
        out += line;
        if (!WriteAll(file.Get(), out)) {
            // Take back a partial line so the file ends as it did before.
            if (::ftruncate(file.Get(), opened.st_size) != 0) return Outcome::Failed;
            return Outcome::Failed;
        }
        return file.Close() ? Outcome::Written : Outcome::Failed;
    }

    std::string raw(static_cast<std::size_t>(opened.st_size), '\0');
    const ssize_t got = ReadAt(file.Get(), raw.data(), raw.size(), 0);
    if (got < 0) return Outcome::Failed;
    raw.resize(static_cast<std::size_t>(got));
    std::string content;
    if (!DecodeToUtf8(std::string_view(raw).substr(bomLen), enc, content))
        return Outcome::Failed;  // leave a file we cannot read untouched
    if (!EndsWithLineEnd(content)) content += "\r\n";
    content += line;
    return ReplaceFile(path, content, opened.st_mode) ? Outcome::Written : Outcome::Failed;
}

}  // namespace

LocalTime ReadLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

std::string FormatDateStamp(const LocalTime& t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%i-%02i-%02i ", t.year, t.month, t.day);
    return buf;
}

std::string FormatTimeStamp(const LocalTime& t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02i:%02i:%02i ", t.hour, t.minute, t.second);
    return buf;
}

std::string ChooseRunLogDir(const std::string& exePath) {
    const std::size_t slash = exePath.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : exePath.substr(0, slash + 1);
    if (dir.empty() || dir == "/") dir = "./";  // a program in the root directory logs here
    if (::access(dir.c_str(), W_OK | X_OK) == 0) return dir;

    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.config";
    }
    if (base.back() != '/') base += '/';
    return base + "Vemba8021xClient/";
}

bool EnsureRunLogDir(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string path;
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t next = dir.find('/', at + 1);
        path = dir.substr(0, next);
        if (!path.empty() && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        at = next;
    }
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool AppendRunLogLine(const std::string& dir, const std::string& dateStamp,
                      const std::string& timeStamp, const std::string& text) {
    const std::string path = dir + kRunLogFileName;
    const std::string line = dateStamp + timeStamp + text + "\r\n";
    for (int attempt = 0; attempt < 8; ++attempt) {
        const Outcome outcome = AppendOnce(path, line);
        if (outcome != Outcome::Retry) return outcome == Outcome::Written;
    }
    return false;
}

}  // namespace vemba
