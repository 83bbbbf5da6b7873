// The windows as the host of a login run: record lines and reports go to the GUI thread
// and the worker waits for them; notices are posted and nobody waits for them. The host
// holds copies and shared flags only: a window is touched on the GUI thread, and only
// while it lives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "auth/run_host.h"
#include "ui/running_dlg.h"
#include "ui/window_life.h"

class Vemba8021xClientFrame;
struct MainWindowFlags;

// What the worker of a run holds of the windows, taken on the GUI thread before it starts.
struct RunWindows {
    Vemba8021xClientFrame* owner = nullptr;  // only on the GUI thread, while ownerLife lives
    WindowLife::Ref ownerLife;
    std::shared_ptr<MainWindowFlags> ownerFlags;
    std::shared_ptr<RunningWindowFlags> dialogFlags;
    RunRecordWriter record;
    std::vector<std::string> releaseCommand;  // empty: the first DHCP tool found
    std::vector<std::string> renewCommand;
};

// GUI thread, once the running window of the run exists.
RunWindows TakeRunWindows(Vemba8021xClientFrame& owner);

class WindowRunHost : public vemba::RunHost {
public:
    WindowRunHost(RunWindows windows, std::string device);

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

    const RunWindows m_windows;
    const std::string m_device;
};
