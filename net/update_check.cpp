// The update check's form text, exchange and answer reading.
#include "net/update_check.h"

#include <cstdlib>
#include <limits>

#include "platform/os_description.h"

namespace vemba {

std::string BuildUpdateForm(std::string_view eventText, std::string_view osDescription) {
    std::string form = "v=" + std::to_string(kUpdateCheckBuild) + "&";
    form += eventText;
    form += "&os=";
    form += osDescription;
    return form;
}

std::string SystemDescription() {
    return OsDescription();
}

std::int32_t ParseBuildNumber(std::string_view text) {
    std::string s(text);   // strtoll needs the terminating zero
    long long v = std::strtoll(s.c_str(), nullptr, 0);
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

UpdateAnswer RunUpdateCheck(const std::string& host, const std::string& form, const HttpOptions& options) {
    UpdateAnswer answer;
    if (host.empty()) return answer;
    HttpResult r = PostUpdateCheck(host, kUpdatePath, form, options);
    answer.failure = r.failure;
    if (!r.ok) return answer;
    // Whatever answers without a status line is not the update service speaking (a
    // captive portal, a proxy's error text): no announcement, nothing to store.
    if (!r.hasStatusLine) {
        answer.failure = HttpFailure::Status;
        return answer;
    }
    answer.ok = true;
    answer.newVersion = ParseBuildNumber(r.headers.Get("newVersion"));
    answer.updateUrl = r.headers.Get("updateUrl");
    answer.body = std::move(r.body);
    return answer;
}

}  // namespace vemba
