// Test bed helpers for the bed tests: make and remove a namespace with a veth pair,
// run peers inside it and wait for what they write.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "auth/mac_address.h"

namespace vemba::bed {

// Empty when a bed can be made here; otherwise why not (for GTEST_SKIP).
std::string SkipReason();
// Empty when `program` can be found on PATH (or the system sbin directories).
std::string MissingTool(const std::string& program);

// Runs argv, waits, returns the exit status (-1 when it could not run).
int Run(const std::vector<std::string>& argv);

// One bed, named after this process; removed by the destructor together with
// every peer started in it.
class Bed {
public:
    Bed();
    ~Bed();
    Bed(const Bed&) = delete;
    Bed& operator=(const Bed&) = delete;

    bool Up();
    void Down();

    const std::string& Name() const { return m_name; }
    std::string Namespace() const { return "vemba-" + m_name; }
    std::string OuterIf() const { return "vb-" + m_name; }
    std::string InnerIf() const { return "vbp-" + m_name; }
    MacAddress OuterMac() const;
    MacAddress InnerMac() const;
    // A scratch directory for configurations, logs and captures.
    const std::string& Dir() const { return m_dir; }

    // Starts argv inside the namespace with stdout and stderr going to `output`.
    pid_t StartInside(const std::vector<std::string>& argv, const std::string& output);
    // Starts argv in the root namespace likewise.
    pid_t Start(const std::vector<std::string>& argv, const std::string& output);
    // SIGTERM, then SIGKILL after `grace`; returns the exit status or -1.
    int Stop(pid_t pid, std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
    // Writes the hostapd configuration for this bed and starts hostapd; true once it
    // reports its port enabled.
    bool StartHostapd(bool groupAddress);

private:
    std::string m_name;
    std::string m_dir;
    std::vector<pid_t> m_children;
    bool m_up = false;
};

// Waits until `file` contains `text`; true when it did within `timeout`.
bool WaitForText(const std::string& file, const std::string& text, std::chrono::milliseconds timeout);
std::string ReadFile(const std::string& file);
std::string BedScript();

}  // namespace vemba::bed
