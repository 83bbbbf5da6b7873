// The frame link of a real adapter: libpcap on one capture device.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "auth/frame_link.h"

struct pcap;

namespace vemba {
#if defined(_WIN32)
namespace wpcap {
struct Api;
}
#endif

// Opens the device in promiscuous, immediate mode (a frame is delivered when it
// arrives, not when a buffer block times out) and waits for frames together with a
// wake-up (poll() on Linux, the driver's event on Windows), so a Read never outlasts
// its time-out and Wake() ends it at once.
// One thread reads, sends, opens and closes; Wake() may come from any thread.
class PcapLink : public FrameLink {
public:
    PcapLink();
    ~PcapLink() override;
    PcapLink(const PcapLink&) = delete;
    PcapLink& operator=(const PcapLink&) = delete;

    bool Open(const std::string& device, std::string& error) override;
    bool SetFilter(const std::string& filter) override;
    ReadStatus Read(Bytes& frame, std::chrono::milliseconds timeout) override;
    bool Send(std::span<const std::uint8_t> frame) override;
    void Close() override;
    void Wake() override;

    bool IsOpen() const { return m_handle != nullptr; }
    // The capture library's text for the last failed call on the open handle.
    std::string LastError() const;

private:
    bool TakeWake();

    struct pcap* m_handle = nullptr;
#if defined(_WIN32)
    const wpcap::Api* m_api = nullptr;   // wpcap.dll, loaded at run time
    void* m_frameEvent = nullptr;        // the driver's event for arrived frames; null if it has none
    void* m_wakeEvent = nullptr;         // set by Wake()
#else
    int m_selectableFd = -1;
    int m_wakeFd = -1;                   // eventfd written by Wake(); -1 if none could be made
#endif
    std::atomic<bool> m_wakePending{false};
};

}  // namespace vemba
