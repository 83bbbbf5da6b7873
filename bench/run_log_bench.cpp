// Run-log append cost against file size: one line at an empty file and at a 10 MB
// file, measured side by side in alternating rounds; prints both and their ratio.
#include "platform/app_folder.h"
#include "settings/run_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLinesPerRound = 2000;
constexpr int kRounds = 7;
constexpr std::uintmax_t kBigSize = 10u * 1024 * 1024;
const std::string kText = "收到服务器的保持连接请求, 已经回应";

void MakeFile(const fs::path& file, std::uintmax_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::string line = "2013-05-06 09:05:07 " + kText + "\r\n";
    for (std::uintmax_t written = 0; written < size; written += line.size()) out << line;
}

// Microseconds per line for kLinesPerRound lines appended to a file of the given size.
double MicrosPerLine(const std::string& dir, std::uintmax_t startSize) {
    const fs::path file = fs::path(dir) / vemba::kRunLogFileName;
    fs::remove(file);
    if (startSize > 0) MakeFile(file, startSize);
    const auto start = Clock::now();
    for (int i = 0; i < kLinesPerRound; ++i)
        if (!vemba::AppendRunLogLine(dir, "2013-05-06 ", "09:05:07 ", kText)) {
            std::fprintf(stderr, "append failed in %s\n", dir.c_str());
            std::exit(1);
        }
    const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
    return spent.count() / kLinesPerRound;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Optional argument: the directory to measure in (a disk, not only tmpfs).
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    std::string tmpl = (base / "runlog_bench.XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl + "/";

    std::vector<double> empty, big;
    for (int round = 0; round < kRounds; ++round) {
        empty.push_back(MicrosPerLine(dir, 0));
        big.push_back(MicrosPerLine(dir, kBigSize));
    }
    fs::remove_all(tmpl);

    const double e = Median(empty), b = Median(big);
    std::printf("run-log append, median of %d rounds x %d lines in %s\n", kRounds, kLinesPerRound,
                base.c_str());
    std::printf("  empty file : %8.2f us/line\n", e);
    std::printf("  10 MB file : %8.2f us/line\n", b);
    std::printf("run-log append cost ratio 10 MB / empty: %.2f (target <= 2.00) %s\n", b / e,
                b / e <= 2.0 ? "OK" : "OVER");
    return 0;
}
