// PcapLink without a device: failures are reported, never crash, and Wake() works unopened.
#include "platform/pcap_link.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

namespace vemba {
namespace {

using namespace std::chrono_literals;

TEST(PcapLink, OpeningAMissingDeviceFailsWithTheLibraryText) {
    PcapLink link;
    std::string error;
    EXPECT_FALSE(link.Open("vemba-no-such0", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.Open("", error));
    EXPECT_FALSE(error.empty());
}

TEST(PcapLink, CallsOnAClosedLinkFail) {
    PcapLink link;
    const std::array<std::uint8_t, 18> frame{};
    Bytes received;
    EXPECT_FALSE(link.SetFilter("ether proto 0x888e"));
    EXPECT_FALSE(link.Send(frame));
    EXPECT_EQ(link.Read(received, 10ms), FrameLink::ReadStatus::kError);
    link.Close();
    link.Close();
}

TEST(PcapLink, WakeIsStickyUntilOneReadTakesIt) {
    PcapLink link;
    Bytes received;
    link.Wake();
    link.Wake();
    EXPECT_EQ(link.Read(received, 10s), FrameLink::ReadStatus::kTimeout);
    // Taken: the next read on the closed link reports its error instead.
    EXPECT_EQ(link.Read(received, 10ms), FrameLink::ReadStatus::kError);
}

}  // namespace
}  // namespace vemba
