// Entry of the Windows platform tests. Started with "--echo-args FILE ..." it is instead the
// child that the address-action tests start: it writes the arguments Windows gave it, one per
// line in UTF-8, into FILE, then lingers so that a parent that waited for it would show.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/windows/wide_text.h"

namespace {

int EchoArguments() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args == nullptr || count < 3) return 2;
    const std::wstring file = args[2];
    std::string text;
    for (int i = 3; i < count; ++i) text += vemba::WideToUtf8(args[i]) + "\n";
    LocalFree(args);
    const std::wstring partial = file + L".part";
    {
        std::ofstream out(std::filesystem::path(partial), std::ios::binary);
        out << text;
    }
    MoveFileExW(partial.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
    Sleep(2000);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--echo-args") == 0) return EchoArguments();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
