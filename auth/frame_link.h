// The login run's view of the network: one capture device, opened per attempt.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vemba {

using Bytes = std::vector<std::uint8_t>;

// Received frames are handed over in a zero-filled buffer of at least this many
// bytes, so offsets up to 63 read as 0 on links (veth) that deliver short frames.
inline constexpr std::size_t kMinReceivedFrame = 64;

class FrameLink {
public:
    enum class ReadStatus { kFrame, kTimeout, kError };

    virtual ~FrameLink() = default;

    // Opens `device` for a new attempt (a handle still open from the last one is
    // closed first). On failure `error` holds the capture library's text.
    virtual bool Open(const std::string& device, std::string& error) = 0;
    // Installs a capture filter in tcpdump syntax on the open device.
    virtual bool SetFilter(const std::string& filter) = 0;
    // Waits up to `timeout` for one frame. On kFrame, `frame` holds the frame as
    // captured, zero-padded to at least kMinReceivedFrame bytes.
    virtual ReadStatus Read(Bytes& frame, std::chrono::milliseconds timeout) = 0;
    // Hands one whole frame to the device; true when it was accepted.
    virtual bool Send(std::span<const std::uint8_t> frame) = 0;
    virtual void Close() = 0;
    // Thread-safe: the Read in progress, or the next one if none is, returns at
    // once with kTimeout. Used to make a stop take effect without waiting.
    virtual void Wake() = 0;
};

}  // namespace vemba
