// The system description from RtlGetVersion, which reports the version the system runs
// (GetVersionEx reports the one named in the program's manifest).
#include "platform/os_description.h"

#include <windows.h>

namespace vemba {
namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

// Converts a zero-terminated wide string to UTF-8, or gives an empty string when there is nothing
// to convert.
std::string Utf8(const wchar_t* text) {
    // With a length of -1 the byte count includes the terminating zero, so an empty input gives 1
    // and a failed conversion gives 0.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return std::string();
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.pop_back();   // the terminating zero
    return out;
}

}  // namespace

// Known major/minor pairs get a name, any other pair falls back to its numbers; e.g. 6, 1, 7601,
// "Service Pack 1" gives "Windows NT 6.1 (build 7601, Service Pack 1)".
std::string WindowsDescription(unsigned major, unsigned minor, unsigned build, std::string_view servicePack) {
    std::string name;
    if (major == 5 && minor == 0) name = "Windows 2000";
    else if (major == 5 && minor == 1) name = "Windows XP";
    else if (major == 5 && minor == 2) name = "Windows Server 2003";
    else if (major == 6 && minor == 0) name = "Windows Vista";
    else name = "Windows NT " + std::to_string(major) + "." + std::to_string(minor);
    std::string text = name + " (build " + std::to_string(build);
    if (!servicePack.empty()) text += ", " + std::string(servicePack);
    return text + ")";
}

std::string OsDescription() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto get = ntdll == nullptr ? nullptr
                                      : reinterpret_cast<RtlGetVersionFunction>(
                                            reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
    // Without ntdll, without RtlGetVersion, or on a nonzero status, only "Windows" is reported.
    if (get == nullptr || get(&info) != 0) return "Windows";
    // Zeroing the last element of the buffer ensures Utf8 always finds a terminator.
    info.szCSDVersion[sizeof info.szCSDVersion / sizeof info.szCSDVersion[0] - 1] = L'\0';
    return WindowsDescription(info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, Utf8(info.szCSDVersion));
}

}  // namespace vemba
