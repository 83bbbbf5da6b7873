// Typed reads and writes of the settings file's entries, each with its default and range.
#include "settings/settings_table.h"

#include "settings/ini_file.h"

namespace vemba {

// Each setting kind turns an IniFile read into its own value: a missing text reads as empty, a
// flag or number that is missing or not a number takes its fallback, and an index must also lie
// within lowest..highest.
std::string TextSetting::Read(const IniFile& ini) const {
    return ini.ReadText(key).value_or("");
}

// Unlike Read, this keeps a missing entry apart from one written as empty.
std::optional<std::string> TextSetting::ReadStored(const IniFile& ini) const {
    return ini.ReadText(key);
}

void TextSetting::Write(IniFile& ini, const std::string& value) const {
    ini.WriteText(key, value);
}

bool FlagSetting::Read(const IniFile& ini) const {
    return ini.ReadBool(key).value_or(fallback);
}

void FlagSetting::Write(IniFile& ini, bool value) const {
    ini.WriteBool(key, value);
}

int IndexSetting::Read(const IniFile& ini) const {
    return ReadStored(ini).value_or(fallback);
}

std::optional<int> IndexSetting::ReadStored(const IniFile& ini) const {
    const auto value = ini.ReadLong(key);
    // With kUserReTry (0..10), a stored "12" fails Allows, so Read gives 3. Checking the range
    // first also keeps the cast to int in range.
    if (!value || !Allows(*value)) return std::nullopt;
    return static_cast<int>(*value);
}

void IndexSetting::Write(IniFile& ini, int value) const {
    ini.WriteLong(key, value);
}

long NumberSetting::Read(const IniFile& ini) const {
    return ini.ReadLong(key).value_or(fallback);
}

void NumberSetting::Write(IniFile& ini, long value) const {
    ini.WriteLong(key, value);
}

}  // namespace vemba
