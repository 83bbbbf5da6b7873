// The settings file "VembaClientConfig.ini": an ini document read and rewritten as a whole,
// in the text form that wxFileConfig reads and writes.
#include "settings/ini_file.h"

#include <charconv>
#include <climits>

#include "platform/file_io.h"
#include "settings/text_bytes.h"

namespace vemba {
namespace {

// White space as wxFileConfig sees it (isspace in the C locale).
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Keys compare without regard to ASCII case, so 'Port' and 'PORT' name the same entry. Bytes
// outside A-Z, UTF-8 included, must match exactly.
bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

std::string_view SkipSpace(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) ++i;
    return s.substr(i);
}

std::string_view TrimBlanks(std::string_view s) {
    s = SkipSpace(s);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Splits "key = value" the way wxFileConfig does: the key runs to the first '=' that a
// backslash does not escape; blanks around the key and before the value are dropped.
bool SplitEntry(std::string_view line, std::string& key, std::string_view& raw) {
    // The scan steps over each backslash pair and stops at the first bare '='. For 'a\=b = c' it
    // gives key 'a=b' and raw 'c'. A line with no bare '=' is not an entry.
    std::size_t end = 0;
    while (end < line.size() && line[end] != '=') {
        if (line[end] == '\\' && end + 1 < line.size()) ++end;
        ++end;
    }
    if (end >= line.size()) return false;
    const std::string_view name = TrimBlanks(line.substr(0, end));
    key.clear();
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\') {
            if (++i == name.size()) break;
        }
        key += name[i];
    }
    raw = SkipSpace(line.substr(end + 1));
    return true;
}

}  // namespace

bool IniFile::Load(const std::string& path) {
    m_lines.clear();
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    Parse(bytes);
    return true;
}

// Lines end at CR LF, a lone CR or a lone LF, and no line keeps its terminator. A final line end
// adds no empty line: 'a=1' followed by CR LF gives one line, which Serialize writes back as the
// same bytes.
void IniFile::Parse(std::string_view bytes) {
    m_lines.clear();
    // The file is written without a byte-order mark; one (or a doubled one) in front is dropped.
    while (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            m_lines.emplace_back(bytes.substr(start));
            break;
        }
        m_lines.emplace_back(bytes.substr(start, end - start));
        if (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ++end;
        start = end + 1;
    }
}

// Every line, the last one included, ends with CR LF, whatever line ends the file had when read.
std::string IniFile::Serialize() const {
    std::string out;
    for (const auto& line : m_lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

bool IniFile::Save(const std::string& path) const {
    return WriteFileAtomically(path, Serialize());
}

// Each Entry keeps the index of its line in m_lines, which WriteText and DeleteEntry use to change
// that line in place. Comment lines and lines without an entry are skipped, and lines below the
// first group header are never looked at.
std::vector<IniFile::Entry> IniFile::RootEntries() const {
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const std::string_view line = SkipSpace(m_lines[i]);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') break;  // the root group ends at the first group header
        Entry e{i, {}, {}};
        if (SplitEntry(line, e.key, e.raw)) entries.push_back(std::move(e));
    }
    return entries;
}

// When a key appears more than once, the last line wins, because each later match overwrites the
// earlier one.
std::optional<IniFile::Entry> IniFile::FindLast(std::string_view key) const {
    std::optional<Entry> found;
    for (auto& e : RootEntries())
        if (SameKey(e.key, key)) found = std::move(e);
    return found;
}

bool IniFile::HasEntry(std::string_view key) const {
    return FindLast(key).has_value();
}

std::optional<std::string> IniFile::ReadText(std::string_view key) const {
    const auto e = FindLast(key);
    if (!e) return std::nullopt;
    return ToValidUtf8(UnescapeValue(e->raw));
}

std::optional<long> IniFile::ReadLong(std::string_view key) const {
    const auto text = ReadText(key);
    if (!text) return std::nullopt;
    std::string_view digits = TrimBlanks(*text);
    // from_chars takes a leading '-' but not '+', so one '+' is stripped here. After that, '+-5'
    // would pass as -5, hence the check. Overflow, no digits or trailing text such as '12abc' give
    // no value, while ' +42 ' gives 42.
    if (!digits.empty() && digits[0] == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits[0] == '-') return std::nullopt;
    }
    if (digits.empty()) return std::nullopt;
    long value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    if (ec != std::errc{} || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<bool> IniFile::ReadBool(std::string_view key) const {
    const auto text = ReadText(key);
    if (!text) return std::nullopt;
    // Any number, however large, that is not zero counts as true.
    std::string_view digits = TrimBlanks(*text);
    // One sign is allowed and ignored, so '-0' and '000' are false, '007' is true, and 'yes' or
    // '1.5' give no value.
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return digits.find_first_not_of('0') != std::string_view::npos;
}

void IniFile::WriteText(std::string_view key, std::string_view value) {
    const std::string clean = ToValidUtf8(value);
    // Only the last matching entry is changed, since that is the one the readers see. It keeps the
    // key as spelled in the file and is written with no blanks around '='.
    const auto entries = RootEntries();
    const Entry* last = nullptr;
    for (const auto& e : entries)
        if (SameKey(e.key, key)) last = &e;
    if (last != nullptr) {
        if (UnescapeValue(last->raw) == clean) return;  // unchanged: keep the line as the user wrote it
        m_lines[last->line] = last->key + "=" + EscapeValue(clean);
        return;
    }
    std::string line = std::string(key) + "=" + EscapeValue(clean);
    // A new key goes after the last root entry. With no root entries, it goes before the first
    // group header so that it stays in the root group; with no header either, it goes at the end.
    std::size_t at = m_lines.size();
    if (!entries.empty()) {
        at = entries.back().line + 1;
    } else {
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            if (SkipSpace(m_lines[i]).starts_with('[')) {
                at = i;
                break;
            }
        }
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void IniFile::WriteLong(std::string_view key, long value) {
    WriteText(key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view key, bool value) {
    WriteText(key, value ? "1" : "0");
}

bool IniFile::DeleteEntry(std::string_view key) {
    bool removed = false;
    const auto entries = RootEntries();
    // Lines are erased from the highest index down so that the indices still to be used do not
    // shift. Every matching line is removed, not only the last.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (!SameKey(it->key, key)) continue;
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(it->line));
        removed = true;
    }
    return removed;
}

std::string IniFile::EscapeValue(std::string_view value) {
    if (value.empty()) return {};
    // A value is quoted when it starts or ends with a blank, since SplitEntry would drop a leading
    // blank, or when it starts with a quote: ' a' is written as '" a"'. A quote inside an unquoted
    // value is written bare.
    const bool quote = IsSpace(value.front()) || IsSpace(value.back()) || value.front() == '"';
    std::string out;
    out.reserve(value.size() + 2);
    if (quote) out += '"';
    for (const char c : value) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            case '"':
                if (quote) out += '\\';
                out += '"';
                break;
            default: out += c;
        }
    }
    if (quote) out += '"';
    return out;
}

std::string IniFile::UnescapeValue(std::string_view raw) {
    std::string out;
    if (raw.empty()) return out;
    out.reserve(raw.size());
    std::size_t i = 0;
    // Only a leading quote makes a value quoted. In a quoted value, unescaped quotes are dropped;
    // in an unquoted one they are kept, so a"b reads back as a"b.
    const bool quoted = raw[0] == '"';
    if (quoted) ++i;
    for (; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\\') {
            if (++i == raw.size()) break;  // a trailing backslash is dropped
            switch (raw[i]) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case '\\': out += '\\'; break;
                case '"': out += '"'; break;
                default: break;  // unknown escapes vanish, as in wxFileConfig
            }
        } else if (c != '"' || !quoted) {
            out += c;
        }
        // else: a quote inside a quoted value; the closing one, or a stray one that wx drops too
    }
    return out;
}

}  // namespace vemba
