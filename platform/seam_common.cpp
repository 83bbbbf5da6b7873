// The platform-neutral parts of the seams, the same on every system: reading a command
// line from the settings file into arguments, and the message of a failed MAC read.
#include "platform/adapters.h"
#include "platform/address_action.h"

namespace vemba {

const char* MacFailureMessage(MacQueryFailure failure) {
    switch (failure) {
        case MacQueryFailure::None: return "";
        case MacQueryFailure::OpenFailed: return kMsgAdapterOpenFailed;
        case MacQueryFailure::NoMemory: return kMsgNoMemory;
        case MacQueryFailure::QueryFailed: return kMsgMacQueryFailed;
    }
    return "";
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
                current += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == '"') {
            quoted = true;
            inArgument = true;
        } else if (c == ' ' || c == '\t') {
            if (inArgument) arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) arguments.push_back(std::move(current));
    return arguments;
}

}  // namespace vemba
