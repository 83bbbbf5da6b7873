// The update check: posts build, adapter MAC and system description to the maker's
// update service and reads the announced build (newVersion) and address (updateUrl).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "build_config.h"
#include "net/http_client.h"

namespace vemba {

inline constexpr int kUpdateCheckBuild = build::kBuildNumber;   // the build number the check reports
inline constexpr const char* kUpdatePath = "tovu/8021x/check-update.php";
// The maker's server; the settings may name another, and an empty host turns the
// check off.
inline constexpr const char* kDefaultUpdateHost = build::kHomepageHost;

// "v=374&" + eventText + "&os=" + osDescription, nothing encoded. eventText is the
// worker's "a=<MAC>&c=ok".
std::string BuildUpdateForm(std::string_view eventText, std::string_view osDescription);

// The system and its version in one line (platform/os_description.h): "Linux
// 6.1.0-18-amd64 x86_64" on Linux, "Windows NT 10.0 (build 19045)" on Windows.
std::string SystemDescription();

// A build number as strtol with base 0 reads it (leading blanks, sign, 0x hex,
// leading-0 octal, stops at the first unfitting character), clamped to the 32-bit
// range; no digits give 0.
std::int32_t ParseBuildNumber(std::string_view text);

struct UpdateAnswer {
    bool ok = false;               // false: no check (empty host), a failed exchange or an
                                   // answer without an HTTP status line
    std::int32_t newVersion = 0;   // header newVersion; 0 when absent
    std::string updateUrl;         // header updateUrl; empty when absent
    std::string body;              // the answer's body (read, then of no further use)
    HttpFailure failure = HttpFailure::None;
};

// POST of form to "/" + kUpdatePath on host; the announcement is read from the final
// answer, after any interim 1xx ones. Only a successful answer should be stored by the
// caller; a failed one leaves the stored announcement as it was.
UpdateAnswer RunUpdateCheck(const std::string& host, const std::string& form,
                            const HttpOptions& options = UpdateCheckOptions());

}  // namespace vemba
