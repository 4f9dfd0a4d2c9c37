// Local wall times to instants, as the scan, re-organise and index convert capture dates: dates
// spread over twenty years, converted by four threads at once, in zones with and without summer
// time, against mktime (the system's own conversion, which takes glibc's zone lock) on the same
// wall times. After the table, one "goal:" line per goal.

#include "core/base/Date.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

using namespace vesk;
using Stopwatch = std::chrono::steady_clock;

namespace {

struct Wall {
    int year, month, day, hour, minute;
};

std::vector<Wall> wallTimes(std::size_t count) {
    std::mt19937 random(42);
    std::vector<Wall> out(count);
    for (auto& w : out) {
        w.year = 2005 + static_cast<int>(random() % 20);
        w.month = 1 + static_cast<int>(random() % 12);
        w.day = 1 + static_cast<int>(random() % 28);
        w.hour = static_cast<int>(random() % 24);
        w.minute = static_cast<int>(random() % 60);
    }
    return out;
}

constexpr int kThreads = 4; // a scan's workers convert at once

// Elapsed nanoseconds per conversion while kThreads threads each convert every wall time.
template <class Convert>
double timePer(const std::vector<Wall>& walls, Convert convert) {
    std::atomic<long long> sink{0};
    const auto start = Stopwatch::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            long long local = 0;
            for (const Wall& w : walls) local += convert(w);
            sink += local;
        });
    for (auto& t : threads) t.join();
    const double ns = std::chrono::duration<double, std::nano>(Stopwatch::now() - start).count();
    if (sink == 42) std::puts(""); // keeps the loops
    return ns / static_cast<double>(walls.size() * kThreads);
}

} // namespace

int main() {
    const std::vector<Wall> walls = wallTimes(200000);
    std::printf("%-16s %14s %14s %8s\n", "zone", "ours ns/conv", "mktime ns/conv", "ratio");
    double worst = 0;
    for (const char* zone : {"Europe/Berlin", "Asia/Tokyo", "UTC"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        dates::refreshZone();
        const double ours = timePer(walls, [](const Wall& w) {
            return dates::toUnixMillisFloor(*dates::localDateTime(w.year, w.month, w.day, w.hour, w.minute, 0));
        });
        const double system = timePer(walls, [](const Wall& w) {
            struct tm t {};
            t.tm_year = w.year - 1900;
            t.tm_mon = w.month - 1;
            t.tm_mday = w.day;
            t.tm_hour = w.hour;
            t.tm_min = w.minute;
            t.tm_isdst = -1;
            return static_cast<long long>(mktime(&t));
        });
        std::printf("%-16s %14.0f %14.0f %8.3f\n", zone, ours, system, ours / system);
        if (ours / system > worst) worst = ours / system;
    }
    std::printf("goal: local wall time over 20 years, 4 threads, vs mktime, worst zone = %.3fx (goal <= 0.5x) %s\n", worst,
                worst <= 0.5 ? "ok" : "short");
    return 0;
}
