// What a login run needs from the program around it: the windows (or a terminal),
// the user's stop requests and the address (DHCP) actions. Texts are UTF-8.
#pragma once

#include <string>

namespace vemba {

class RunHost {
public:
    virtual ~RunHost() = default;

    // One line of the run record; returns once the line has been shown.
    virtual void AppendLog(const std::string& text) = 0;
    // A report with its level (0 progress, 1 notice, 2+ serious); returns once shown
    // (for level 1 and above, once the user has closed the box).
    virtual void ReportMessage(const std::string& text, int level) = 0;
    // Notices that the run does not wait for: a balloon (event 4001), the update
    // notice (event 4002) and the network check (event 4003).
    virtual void PostBalloon(const std::string& text) = 0;
    virtual void PostUpdateCheck(const std::string& text) = 0;
    virtual void PostNetworkCheck() = 0;
    // The result flag of the network check, cleared by the run before each check.
    virtual void ClearNetCheckOk() = 0;
    virtual bool NetCheckOk() = 0;

    // True once the user asked the run to stop (disconnect, close-return, exit).
    virtual bool StopRequested() = 0;
    // True while the user has not yet left the running window after the run stopped.
    virtual bool KeepOpen() = 0;

    virtual void HideMainWindow() = 0;
    virtual void HideRunningWindow() = 0;

    // Starts the host's DHCP release or renewal in the background; never waits.
    virtual void ReleaseAddress() = 0;
    virtual void RenewAddress() = 0;
};

}  // namespace vemba
