// The settings file "VembaClientConfig.ini": an ini document read and rewritten as a whole,
// in the text form that wxFileConfig reads and writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemba {

// The document keeps every line of the file as it was read, so entries it does not change,
// comments, groups and lines it cannot parse come back byte for byte and in place. Only
// entries of the root group (the lines before the first "[group]" header) are read or
// written; key names compare without regard to ASCII case, and when a key occurs twice the
// later line counts (as in wxFileConfig).
//
// Values are read exactly as written: references to environment variables ($NAME, ${NAME},
// %NAME%) are NOT expanded, because a password-like user name such as "stu$2024" or a device
// name holding '%' would otherwise change its meaning from one machine to the next.
class IniFile {
public:
    // Reads the file at `path`. False when it cannot be opened or read (the document is then empty).
    bool Load(const std::string& path);
    // Replaces the document by the lines of `bytes` (a UTF-8 byte-order mark is dropped; lines may
    // end in CR LF, LF or CR).
    void Parse(std::string_view bytes);
    // The whole document: UTF-8 without byte-order mark, every line ended by CR LF.
    std::string Serialize() const;
    // Writes the whole document to `path` through a temporary file and a rename; false when the
    // file or its directory is read-only or the write fails (the old file is then untouched).
    bool Save(const std::string& path) const;

    bool HasEntry(std::string_view key) const;
    // The unescaped value of a root entry; bytes that are not UTF-8 become U+FFFD.
    std::optional<std::string> ReadText(std::string_view key) const;
    // A decimal integer (optional sign, blanks around it ignored); empty when the entry is
    // missing, not a decimal number, or beyond the range of long.
    std::optional<long> ReadLong(std::string_view key) const;
    // A number: 0 is false, any other number true; empty when missing or not a number.
    std::optional<bool> ReadBool(std::string_view key) const;

    // Sets a root entry. An entry whose value already equals `value` keeps its line untouched;
    // an existing entry gets its line rewritten in place; a new one goes after the last root entry.
    void WriteText(std::string_view key, std::string_view value);
    void WriteLong(std::string_view key, long value);
    void WriteBool(std::string_view key, bool value);
    // Removes every root line of `key`; true when one was removed.
    bool DeleteEntry(std::string_view key);

    // wxFileConfig value escaping: backslash, LF, CR and tab as \\, \n, \r, \t; a value that
    // begins or ends with white space or begins with a double quote is put between double
    // quotes, and a double quote inside it gets a backslash.
    static std::string EscapeValue(std::string_view value);
    static std::string UnescapeValue(std::string_view raw);

private:
    struct Entry {
        std::size_t line;
        std::string key;          // unescaped name as spelled in the file
        std::string_view raw;     // value text as it stands in the file
    };
    std::vector<Entry> RootEntries() const;
    std::optional<Entry> FindLast(std::string_view key) const;

    std::vector<std::string> m_lines;
};

}  // namespace vemba
