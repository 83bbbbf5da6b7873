// Frame link over wpcap.dll: opened with pcap_create/pcap_activate, non-blocking reads that
// wait on the driver's event (Npcap) or in short slices (Wine's libpcap bridge), together
// with a wake-up event.
#include "platform/pcap_link.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/capture_settings.h"
#include "platform/windows/wpcap_api.h"

namespace vemba {

namespace {

// Where the library cannot deliver frames as they arrive (no pcap_set_immediate_mode, as
// in Wine's wpcap.dll), the buffer time-out is how late a frame may come: kept short. The
// same slice bounds each wait when the library has no event to wait on.
constexpr int kSliceMs = 15;

}  // namespace

PcapLink::PcapLink() { m_wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr); }

PcapLink::~PcapLink() {
    Close();
    if (m_wakeEvent != nullptr) CloseHandle(m_wakeEvent);
}

bool PcapLink::Open(const std::string& device, std::string& error) {
    Close();
    error.clear();
    if (device.empty()) {
        error = "no capture device given";
        return false;
    }
    const wpcap::Api* api = wpcap::Library(error);
    if (api == nullptr) return false;

    char errbuf[wpcap::kErrbufSize] = {};
    wpcap::Handle* handle = api->create(device.c_str(), errbuf);
    if (handle == nullptr) {
        error = wpcap::LibraryText(*api, errbuf);
        if (error.empty()) error = "pcap_create failed";
        return false;
    }
    api->setSnaplen(handle, capture::kSnapLen);
    if (api->setBufferSize != nullptr) api->setBufferSize(handle, capture::kBufferBytes);
    api->setPromisc(handle, 1);
    if (api->setImmediateMode != nullptr) {
        api->setTimeout(handle, capture::kBufferTimeoutMs);
        api->setImmediateMode(handle, 1);
    } else {
        api->setTimeout(handle, kSliceMs);
    }
    const int status = api->activate(handle);
    if (status < 0) {
        // PCAP_ERROR carries its text in the handle; the other codes only have a status text.
        const std::string text = wpcap::LibraryText(*api, api->geterr(handle));
        const std::string statusText = api->statustostr != nullptr ? api->statustostr(status)
                                                                  : "error " + std::to_string(status);
        error = status == wpcap::kError && !text.empty() ? text : statusText;
        if (status != wpcap::kError && !text.empty()) error += ": " + text;
        api->close(handle);
        return false;
    }
    // Non-blocking: pcap_next_ex returns at once and Read does all the waiting.
    if (api->setnonblock(handle, 1, errbuf) == -1) {
        error = wpcap::LibraryText(*api, errbuf);
        api->close(handle);
        return false;
    }
    m_api = api;
    m_handle = handle;
    m_frameEvent = api->usableEvent ? api->getevent(handle) : nullptr;
    return true;
}

bool PcapLink::SetFilter(const std::string& filter) {
    if (m_handle == nullptr) return false;
    wpcap::FilterProgram program{};
    if (m_api->compile(m_handle, &program, filter.c_str(), 1, capture::kFilterNetmask) == -1) return false;
    const bool installed = m_api->setfilter(m_handle, &program) != -1;
    m_api->freecode(&program);
    return installed;
}

bool PcapLink::TakeWake() { return m_wakePending.exchange(false); }

FrameLink::ReadStatus PcapLink::Read(Bytes& frame, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds{0});
    if (TakeWake()) return ReadStatus::kTimeout;
    if (m_handle == nullptr) return ReadStatus::kError;

    bool signalledEmpty = false;
    for (;;) {
        wpcap::PacketHeader* header = nullptr;
        const unsigned char* data = nullptr;
        const int got = m_api->nextEx(m_handle, &header, &data);
        if (got == 1) {
            const std::size_t captured = header->caplen;
            frame.assign(std::max(captured, kMinReceivedFrame), 0);
            std::memcpy(frame.data(), data, captured);
            return ReadStatus::kFrame;
        }
        // 0: nothing buffered; -1: device error (e.g. adapter gone); -2: breakloop.
        if (got != 0) return ReadStatus::kError;
        // The driver's event said frames had come, yet none was there: do not spin on it.
        if (signalledEmpty) ::Sleep(1);

        const auto now = Clock::now();
        if (now >= deadline) return ReadStatus::kTimeout;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        DWORD wait = static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
        HANDLE events[2];
        DWORD count = 0;
        if (m_wakeEvent != nullptr) events[count++] = m_wakeEvent;
        if (m_frameEvent != nullptr) events[count++] = m_frameEvent;
        else wait = std::min<DWORD>(wait, kSliceMs);
        DWORD result = WAIT_TIMEOUT;
        if (count > 0) result = WaitForMultipleObjects(count, events, FALSE, wait);
        else ::Sleep(wait);
        if (result == WAIT_FAILED) return ReadStatus::kError;
        if (TakeWake()) return ReadStatus::kTimeout;
        signalledEmpty = m_frameEvent != nullptr && result == WAIT_OBJECT_0 + count - 1;
    }
}

bool PcapLink::Send(std::span<const std::uint8_t> frame) {
    if (m_handle == nullptr || frame.empty() || frame.size() > static_cast<std::size_t>(INT_MAX)) return false;
    return m_api->sendpacket(m_handle, frame.data(), static_cast<int>(frame.size())) == 0;
}

void PcapLink::Close() {
    if (m_handle != nullptr) m_api->close(m_handle);
    m_handle = nullptr;
    m_frameEvent = nullptr;  // belongs to the handle
}

void PcapLink::Wake() {
    m_wakePending.store(true);
    if (m_wakeEvent != nullptr) SetEvent(m_wakeEvent);
}

std::string PcapLink::LastError() const {
    return m_handle != nullptr ? wpcap::LibraryText(*m_api, m_api->geterr(m_handle)) : std::string();
}

}  // namespace vemba
