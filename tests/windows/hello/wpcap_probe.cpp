// Loads wpcap.dll at run time, as the client will, and lists the capture devices it reports.
#include <windows.h>

#include <cstdio>

namespace {
// The documented layout of pcap_if_t; only the fields read here are named.
struct PcapInterface {
  PcapInterface* next;
  char* name;
  char* description;
  void* addresses;
  unsigned int flags;
};
using FindAllDevs = int(__cdecl*)(PcapInterface**, char*);
using FreeAllDevs = void(__cdecl*)(PcapInterface*);
using LibVersion = const char*(__cdecl*)();
}  // namespace

int main() {
  HMODULE wpcap = LoadLibraryW(L"wpcap.dll");
  if (!wpcap) {
    std::printf("LoadLibraryW(wpcap.dll) failed: error %lu\n", GetLastError());
    return 2;
  }
  auto find = reinterpret_cast<FindAllDevs>(GetProcAddress(wpcap, "pcap_findalldevs"));
  auto release = reinterpret_cast<FreeAllDevs>(GetProcAddress(wpcap, "pcap_freealldevs"));
  auto version = reinterpret_cast<LibVersion>(GetProcAddress(wpcap, "pcap_lib_version"));
  if (!find || !release) {
    std::printf("wpcap.dll lacks pcap_findalldevs or pcap_freealldevs\n");
    return 3;
  }
  if (version) std::printf("version: %s\n", version());
  char error[256] = {};
  PcapInterface* devices = nullptr;
  if (find(&devices, error) != 0) {
    std::printf("pcap_findalldevs failed: %s\n", error);
    return 4;
  }
  int count = 0;
  for (PcapInterface* d = devices; d; d = d->next, ++count)
    std::printf("device: %s | %s\n", d->name, d->description ? d->description : "(no description)");
  release(devices);
  std::printf("devices: %d\n", count);
  return count > 0 ? 0 : 5;
}
