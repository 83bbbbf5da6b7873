// libFuzzer target: the files a user or another program may have left in any state.
// The settings document is read from any bytes, and a value written into it comes back
// unchanged after a save and a new read; the run log takes a line after any content it
// can read, keeps content without a byte-order mark byte for byte, and leaves a file it
// cannot read as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "settings/ini_file.h"
#include "settings/text_bytes.h"
#include "settings/run_log.h"

namespace {

void Require(bool ok) {
    if (!ok) __builtin_trap();
}

const char* const kKeys[] = {"userName", "userAdp", "userReTry", "userTimeout", "isRunLog", "newVersion"};

void CheckSettingsDocument(std::string_view bytes) {
    // The first byte picks the key, the next 32 bytes are a value, the rest is the file.
    if (bytes.empty()) return;
    const char* key = kKeys[static_cast<unsigned char>(bytes[0]) % std::size(kKeys)];
    bytes.remove_prefix(1);
    const std::string_view value = bytes.substr(0, 32);
    bytes.remove_prefix(value.size());

    vemba::IniFile ini;
    ini.Parse(bytes);
    for (const char* k : kKeys) {
        if (auto text = ini.ReadText(k)) Require(vemba::IsValidUtf8(*text));
        ini.ReadLong(k);
        ini.ReadBool(k);
    }

    ini.WriteText(key, value);
    vemba::IniFile again;
    again.Parse(ini.Serialize());
    const auto back = again.ReadText(key);
    Require(back.has_value() && *back == vemba::ToValidUtf8(value));
}

std::string RunLogDir() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/vemba-file-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern.data());
        if (made == nullptr) std::abort();
        return std::string(made) + "/";
    }();
    return dir;
}

void CheckRunLog(std::string_view bytes) {
    const std::string path = RunLogDir() + "RunLog.txt";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string line = "2026-12-16 09:05:07 网络正常\r\n";
    const bool written = vemba::AppendRunLogLine(RunLogDir(), "2026-12-16 ", "09:05:07 ", "网络正常");

    std::ifstream in(path, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!written) {  // a marked file that does not decode is skipped, never replaced
        Require(after == bytes);
        return;
    }
    Require(after.size() >= line.size() && after.compare(after.size() - line.size(), line.size(), line) == 0);
    const bool marked = bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF" ||
                        bytes.substr(0, 3) == "\xEF\xBB\xBF" || bytes.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4);
    if (!marked) Require(after.compare(0, bytes.size(), bytes) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckSettingsDocument(bytes);
    CheckRunLog(bytes);
    return 0;
}
