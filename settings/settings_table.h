// The one table of the settings file's keys: each option's ini key with its default and,
// for the option choices, the lowest and highest index. The settings file, the main window
// and the command-line client all read their keys, defaults and ranges from here.
#pragma once

#include <optional>
#include <string>

namespace vemba {

class IniFile;

// A text entry; missing means empty.
struct TextSetting {
    const char* key;

    std::string Read(const IniFile& ini) const;
    // The stored text, or nothing when the entry is missing.
    std::optional<std::string> ReadStored(const IniFile& ini) const;
    void Write(IniFile& ini, const std::string& value) const;
};

// A switch stored as "1" or "0"; a missing entry or one that is not a number takes `fallback`.
struct FlagSetting {
    const char* key;
    bool fallback;

    bool Read(const IniFile& ini) const;
    void Write(IniFile& ini, bool value) const;
};

// The index of an option choice. A missing entry, one that is not a decimal number or one
// outside lowest..highest takes `fallback`.
struct IndexSetting {
    const char* key;
    int fallback;
    int lowest;
    int highest;

    constexpr bool Allows(long value) const { return value >= lowest && value <= highest; }
    // Items of the choice that shows the option.
    constexpr int Count() const { return highest - lowest + 1; }

    int Read(const IniFile& ini) const;
    // The stored index, or nothing when the entry is missing, not a number or out of range.
    std::optional<int> ReadStored(const IniFile& ini) const;
    void Write(IniFile& ini, int value) const;
};

// A whole number without a range; a missing entry or one that is not a number takes `fallback`.
struct NumberSetting {
    const char* key;
    long fallback;

    long Read(const IniFile& ini) const;
    void Write(IniFile& ini, long value) const;
};

// The settings record's entries; a first save writes the first nine in this order.
inline constexpr TextSetting kUserName{"userName"};
inline constexpr TextSetting kUserAdp{"userAdp"};           // capture device name of the adapter
inline constexpr FlagSetting kUserIsRmPw{"userIsRmPw", false};
inline constexpr FlagSetting kUserIsAutoRun{"userIsAutoRun", false};
inline constexpr FlagSetting kUserIsAutoLnk{"userIsAutoLnk", false};
// Retries of a failed login: "0".."10".
inline constexpr IndexSetting kUserReTry{"userReTry", 3, 0, 10};
// Reconnections in a row after a lost line: "0".."10".
inline constexpr IndexSetting kUserReLnk{"userReLnk", 3, 0, 10};
// Wait between retries, 5 * index seconds: "0秒".."30秒".
inline constexpr IndexSetting kUserRetryWait{"userRetryWait", 3, 0, 6};
// On-line time-out, index minutes: "无限制" (0), "1分钟".."9分钟".
inline constexpr IndexSetting kUserTimeout{"userTimeout", 5, 0, 9};
// Write the run log; only ever set by hand, never written by the program.
inline constexpr FlagSetting kIsRunLog{"isRunLog", false};

// The update service's announcement, written by the update check.
inline constexpr NumberSetting kNewVersion{"newVersion", 0};
inline constexpr TextSetting kUpdateUrl{"updateUrl"};

// A plain password in the file (left there by hand or by an old copy): only ever read, and
// removed by the next save, which keeps the password in the protected store instead.
inline constexpr TextSetting kUserPw{"userPw"};

// Command lines (program and arguments, "{interface}" for the adapter) that replace the
// search for a DHCP client tool when the address is released or renewed. Set by hand only.
inline constexpr TextSetting kDhcpReleaseCommand{"dhcpReleaseCommand"};
inline constexpr TextSetting kDhcpRenewCommand{"dhcpRenewCommand"};

// Not stored: every login run from the window begins in mode 1 of the two login modes; the
// command-line client may begin in either.
inline constexpr int kLoginModeCount = 2;
inline constexpr int kFirstLoginMode = 1;

}  // namespace vemba
