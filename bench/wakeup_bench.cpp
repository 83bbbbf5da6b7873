// The machine's own wake-up latency, as a reference for latency figures taken on a
// shared machine: sleeps to absolute deadlines and records how late each wake-up is.
//
//   wakeup_bench SECONDS [PERIOD_MS]
//
// Prints one line "wakeup-late-ms n p50 p90 p99 max" (nearest-rank percentiles).
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

long long Nanos(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

timespec FromNanos(long long ns) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1'000'000'000LL);
    t.tv_nsec = static_cast<long>(ns % 1'000'000'000LL);
    return t;
}

double Rank(const std::vector<double>& sorted, double percent) {
    const double exact = percent * static_cast<double>(sorted.size()) / 100.0;
    std::size_t k = static_cast<std::size_t>(std::ceil(exact));
    k = std::clamp<std::size_t>(k, 1, sorted.size());
    return sorted[k - 1];
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const double periodMs = argc > 2 ? std::atof(argv[2]) : 7.0;
    if (!(seconds > 0) || !(periodMs > 0)) {
        std::fprintf(stderr, "usage: wakeup_bench SECONDS [PERIOD_MS]\n");
        return 2;
    }
    const auto period = static_cast<long long>(periodMs * 1e6);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long end = Nanos(now) + static_cast<long long>(seconds * 1e9);
    std::vector<double> late;
    for (long long due = Nanos(now) + period; due < end; due += period) {
        const timespec at = FromNanos(due);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        clock_gettime(CLOCK_MONOTONIC, &now);
        late.push_back(static_cast<double>(Nanos(now) - due) / 1e6);
        // A wake-up later than a whole period skips the deadlines it missed.
        while (due + period <= Nanos(now)) due += period;
    }
    if (late.empty()) return 1;
    std::sort(late.begin(), late.end());
    const double median = late.size() % 2 ? late[late.size() / 2]
                                          : (late[late.size() / 2 - 1] + late[late.size() / 2]) / 2;
    std::printf("wakeup-late-ms %zu %.3f %.3f %.3f %.3f\n", late.size(), median, Rank(late, 90), Rank(late, 99),
                late.back());
    return 0;
}
