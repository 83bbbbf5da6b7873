// How both platforms' frame links open their capture device.
#pragma once

#include <cstdint>

namespace vemba::capture {

// libpcap's ring in immediate mode (TPACKET_V2 on Linux) holds one frame per slot, each
// slot sized after the snapshot length and rounded up to whole pages. On adapters with
// offloads (veth, most NICs) a 64 KiB snapshot gives one slot per 128 KiB block, and
// libpcap's default 2 MiB buffer a 4 MiB ring of 32 slots. An EAPOL frame fits an
// Ethernet frame (1514 bytes, 4 more with a VLAN tag): with a 1600-byte snapshot two
// slots share a page, and a 64 KiB buffer gives 40 slots in an 80 KiB ring, more than
// the few frames a login or a keep-alive brings at once. A longer frame arrives cut short.
inline constexpr int kSnapLen = 1600;
inline constexpr int kBufferBytes = 64 * 1024;
// How long the library may hold arrived frames back where it cannot deliver each one as
// it arrives (immediate mode is asked for wherever the library offers it).
inline constexpr int kBufferTimeoutMs = 1000;
// The netmask handed to the filter compiler. The filter has no broadcast terms, so the
// value does not change the compiled program; 0xFF is the client's customary value.
inline constexpr std::uint32_t kFilterNetmask = 0xFF;

}  // namespace vemba::capture
