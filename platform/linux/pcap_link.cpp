// libpcap frame link: open with pcap_create/pcap_activate, poll-based reads with a wake-up.
#include "platform/pcap_link.h"

#include <pcap/pcap.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/capture_settings.h"

namespace vemba {

namespace {

// Only used when no eventfd could be made: how often a waiting Read looks for a Wake().
constexpr std::chrono::milliseconds kWakePollSlice{50};

}  // namespace

PcapLink::PcapLink() { m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

PcapLink::~PcapLink() {
    Close();
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

bool PcapLink::Open(const std::string& device, std::string& error) {
    Close();
    error.clear();
    if (device.empty()) {
        error = "no capture device given";
        return false;
    }
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_create(device.c_str(), errbuf);
    if (handle == nullptr) {
        error = errbuf;
        return false;
    }
    pcap_set_snaplen(handle, capture::kSnapLen);
    pcap_set_buffer_size(handle, capture::kBufferBytes);
    pcap_set_promisc(handle, 1);
    pcap_set_timeout(handle, capture::kBufferTimeoutMs);
    pcap_set_immediate_mode(handle, 1);
    const int status = pcap_activate(handle);
    if (status < 0) {
        // PCAP_ERROR carries its text in the handle; the other codes only have a status text.
        const char* text = pcap_geterr(handle);
        error = (status == PCAP_ERROR && text != nullptr && *text != '\0') ? text : pcap_statustostr(status);
        if (status != PCAP_ERROR && text != nullptr && *text != '\0') error += std::string(": ") + text;
        pcap_close(handle);
        return false;
    }
    // Non-blocking: pcap_next_ex returns at once and poll() does all the waiting.
    if (pcap_setnonblock(handle, 1, errbuf) == -1) {
        error = errbuf;
        pcap_close(handle);
        return false;
    }
    m_handle = handle;
    m_selectableFd = pcap_get_selectable_fd(handle);
    return true;
}

bool PcapLink::SetFilter(const std::string& filter) {
    if (m_handle == nullptr) return false;
    bpf_program program{};
    if (pcap_compile(m_handle, &program, filter.c_str(), 1, capture::kFilterNetmask) == -1) return false;
    const bool installed = pcap_setfilter(m_handle, &program) != -1;
    pcap_freecode(&program);
    return installed;
}

bool PcapLink::TakeWake() { return m_wakePending.exchange(false); }

FrameLink::ReadStatus PcapLink::Read(Bytes& frame, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds{0});
    if (TakeWake()) return ReadStatus::kTimeout;
    if (m_handle == nullptr) return ReadStatus::kError;

    bool deviceReportedError = false;
    for (;;) {
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        const int got = pcap_next_ex(m_handle, &header, &data);
        if (got == 1) {
            const std::size_t captured = header->caplen;
            frame.assign(std::max(captured, kMinReceivedFrame), 0);
            std::memcpy(frame.data(), data, captured);
            return ReadStatus::kFrame;
        }
        // 0: nothing buffered; -1: device error (e.g. interface gone); -2: breakloop.
        if (got != 0) return ReadStatus::kError;
        // poll() said the device had something, yet libpcap delivered neither a frame
        // nor an error: treat a reported error condition as an error rather than spin.
        if (deviceReportedError) return ReadStatus::kError;

        const auto now = Clock::now();
        if (now >= deadline) return ReadStatus::kTimeout;
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (m_wakeFd < 0) wait = std::min(wait, kWakePollSlice);
        if (m_selectableFd < 0) wait = std::min(wait, kWakePollSlice);

        pollfd fds[2] = {};
        nfds_t count = 0;
        if (m_selectableFd >= 0) fds[count++] = {m_selectableFd, POLLIN, 0};
        const nfds_t wakeIndex = count;
        if (m_wakeFd >= 0) fds[count++] = {m_wakeFd, POLLIN, 0};
        const int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(wait.count(), INT_MAX)));
        if (ready < 0 && errno != EINTR) return ReadStatus::kError;
        if (ready > 0 && m_wakeFd >= 0 && (fds[wakeIndex].revents & POLLIN) != 0) {
            // The flag is the wake-up itself; the counter only interrupts poll(), and
            // is drained here so that a flag already taken cannot leave it set.
            eventfd_t drained = 0;
            eventfd_read(m_wakeFd, &drained);
        }
        if (TakeWake()) return ReadStatus::kTimeout;
        if (ready <= 0) continue;
        if (m_selectableFd >= 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) deviceReportedError = true;
    }
}

bool PcapLink::Send(std::span<const std::uint8_t> frame) {
    if (m_handle == nullptr || frame.empty() || frame.size() > static_cast<std::size_t>(INT_MAX)) return false;
    return pcap_sendpacket(m_handle, frame.data(), static_cast<int>(frame.size())) == 0;
}

void PcapLink::Close() {
    if (m_handle != nullptr) pcap_close(m_handle);
    m_handle = nullptr;
    m_selectableFd = -1;
}

void PcapLink::Wake() {
    m_wakePending.store(true);
    if (m_wakeFd >= 0) eventfd_write(m_wakeFd, 1);
}

std::string PcapLink::LastError() const { return m_handle != nullptr ? pcap_geterr(m_handle) : std::string(); }

}  // namespace vemba
