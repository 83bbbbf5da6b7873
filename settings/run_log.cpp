// Appends record lines to RunLog.txt, converting a file with a byte-order mark to plain
// UTF-8 once so that later lines are cheap appends.
#include "settings/run_log.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "platform/app_folder.h"
#include "platform/file_io.h"

namespace vemba {
namespace {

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

enum class Outcome { Written, Failed, Retry };

Outcome AppendOnce(const std::string& path, const std::string& line) {
    SharedFile file;
    if (!file.Open(path)) return Outcome::Failed;
    // A second copy of the program may write the same log: the lock keeps the check of
    // the file's end and the write, or a conversion, in one piece. A lock that someone
    // else holds for long costs this line, never the caller's time.
    if (!file.TryLock(kRunLogLockWait)) return Outcome::Failed;
    if (!file.IsStillAt(path)) return Outcome::Retry;  // another copy has just replaced the file
    std::int64_t size = 0;
    mode_t mode = 0;
    if (!file.Stat(size, mode)) return Outcome::Failed;

    std::string head;
    if (!file.ReadAt(0, 4, head)) return Outcome::Failed;
    std::size_t bomLen = 0;
    const Encoding enc = DetectEncoding(head, bomLen);

    if (enc == Encoding::Utf8) {
        // Plain UTF-8, or content that is no valid text at all: either way the new
        // line is appended to the bytes as they are, which loses nothing.
        std::string out;
        if (size > 0) {
            std::string last;
            if (!file.ReadAt(size - 1, 1, last) || last.size() != 1) return Outcome::Failed;
            if (!EndsWithLineEnd(last)) out = "\r\n";
        }
        out += line;
        if (!file.Append(out, size)) return Outcome::Failed;
        return file.Close() ? Outcome::Written : Outcome::Failed;
    }

    std::string raw;
    if (!file.ReadAt(0, static_cast<std::size_t>(size), raw)) return Outcome::Failed;
    std::string content;
    if (!DecodeToUtf8(std::string_view(raw).substr(bomLen), enc, content))
        return Outcome::Failed;  // leave a file we cannot read untouched
    if (!EndsWithLineEnd(content)) content += "\r\n";
    content += line;
    // The replacement keeps the old file's permission bits; the lock is held until it is in place.
    return WriteFileAtomically(path, content, mode) ? Outcome::Written : Outcome::Failed;
}

}  // namespace

LocalTime ReadLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // The C library's thread-safe form: the worker and the window may both ask.
#ifdef _WIN32
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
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
