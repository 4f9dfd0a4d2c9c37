// The protection count Home shows, at scale: 100,000 indexed files in three libraries on two
// drives, read from the index database and counted per file, as the registry's background refresh
// does. Prints the median of ten refreshes and one "goal:" line.

#include "core/records/ProtectionSummary.h"
#include "core/store/ImportDatabase.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace vesk;
namespace fsys = std::filesystem;
using Stopwatch = std::chrono::steady_clock;

namespace {

// The calling thread's CPU time in milliseconds: what the refresh costs whatever else the machine
// runs meanwhile.
double threadCpuMillis()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

const Date kFirstDay = dates::fromUnixSeconds(1640995200); // 2022-01-01 00:00 UTC

// Files numbered from..to-1 of a library: 100 photos a day five minutes apart, sizes varying with
// the number.
std::vector<IndexedFile> files(const std::string& root, int from, int to)
{
    std::vector<IndexedFile> out;
    out.reserve(static_cast<std::size_t>(to - from));
    for (int i = from; i < to; ++i) {
        const Date day = kFirstDay + std::chrono::hours(24) * (i / 100);
        out.emplace_back(root, "2022/" + std::to_string(i / 100) + "/IMG_" + std::to_string(i) + ".JPG", day,
                         2'000'000 + i % 977, std::nullopt, std::nullopt, day + std::chrono::minutes(5 * (i % 100)));
    }
    return out;
}

} // namespace

int main()
{
    std::string pattern = (fsys::temp_directory_path() / "vesk-protection-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fsys::path dir(pattern);
    int rc = 0;
    {
        ImportDatabase db(dir / "imports.db");
        // Drive A: the main library (60,000) and an older one (10,000); drive B: a backup holding
        // the first 30,000 of the main library.
        const std::vector<std::pair<std::string, std::string>> libraries{
            {"/media/a/Photos", "uuid:a"}, {"/media/a/Old", "uuid:a"}, {"/media/b/Backup", "uuid:b"}};
        db.replaceFiles(libraries[0].first, files(libraries[0].first, 0, 60'000));
        db.replaceFiles(libraries[1].first, files(libraries[1].first, 100'000, 110'000));
        db.replaceFiles(libraries[2].first, files(libraries[2].first, 0, 30'000));

        std::vector<double> ms;
        std::vector<double> cpu;
        std::optional<ProtectionSummary> summary;
        for (int run = 0; run < 10; ++run) {
            const auto start = Stopwatch::now();
            const double cpuStart = threadCpuMillis();
            std::vector<ProtectionSummary::Library> input;
            for (const auto& [root, drive] : libraries) input.push_back({drive, db.protectionFiles(root)});
            summary = ProtectionSummary::of(input);
            ms.push_back(std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count());
            cpu.push_back(threadCpuMillis() - cpuStart);
        }
        std::sort(ms.begin(), ms.end());
        std::sort(cpu.begin(), cpu.end());
        const double median = (ms[4] + ms[5]) / 2;
        if (!summary || summary->totalFiles != 100'000 || summary->atRiskFiles != 40'000) {
            std::fprintf(stderr, "wrong count\n");
            rc = 1;
        }
        std::printf("protection refresh  files=100000 libraries=3 drives=2  median=%.1f ms  range=%.1f-%.1f ms  "
                    "cpu median=%.1f ms\n",
                    median, ms.front(), ms.back(), (cpu[4] + cpu[5]) / 2);
        std::printf("goal: protection refresh, 100,000 files in 3 libraries on 2 drives (ms) = %.1f (goal <= 100) %s\n",
                    median, median <= 100 ? "ok" : "short");
    }
    std::error_code ec;
    fsys::remove_all(dir, ec);
    return rc;
}
