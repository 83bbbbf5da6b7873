// The windows as the host of a login run: record lines and reports go to the GUI thread
// and the worker waits for them; notices are posted and nobody waits for them.
#pragma once

#include <string>
#include <vector>

#include "auth/run_host.h"
#include "ui/window_life.h"

class RunningDlgEx;
class Vemba8021xClientFrame;

class WindowRunHost : public vemba::RunHost {
public:
    // Built on the worker thread before the run; `ownerLife` was taken on the GUI thread.
    WindowRunHost(Vemba8021xClientFrame& owner, WindowLife::Ref ownerLife, const std::string& device);

    void AppendLog(const std::string& text) override;
    void ReportMessage(const std::string& text, int level) override;
    void PostBalloon(const std::string& text) override;
    void PostUpdateCheck(const std::string& text) override;
    void PostNetworkCheck() override;
    void ClearNetCheckOk() override;
    bool NetCheckOk() override;
    bool StopRequested() override;
    bool KeepOpen() override;
    void HideMainWindow() override;
    void HideRunningWindow() override;
    void ReleaseAddress() override;
    void RenewAddress() override;

private:
    void Post(int id, const std::string& text);

    Vemba8021xClientFrame& m_owner;
    WindowLife::Ref m_ownerLife;
    RunningDlgEx& m_dialog;  // lives until the teardown, which comes after the run
    std::string m_device;
    std::vector<std::string> m_releaseCommand;  // empty: the first DHCP tool found
    std::vector<std::string> m_renewCommand;
};
