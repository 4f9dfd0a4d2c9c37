// Mirror speed and memory, for bench/mirror.sh to compare with rsync.
//   mirror_bench make LIBRARY FILES          write a library of FILES small media files
//   mirror_bench plan SOURCE TARGET          time MirrorEngine::plan
//   mirror_bench run SOURCE TARGET [--fast]  time MirrorEngine::run (verified unless --fast)
// plan and run print "seconds=<s> peak_rss_kib=<k> files=<n>" on one line (files: files to copy
// for plan, copies made for run).
#include "core/engine/MirrorEngine.h"
#include "TestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>

using namespace vesk;

namespace {

long peakRssKib() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A library laid out by day, about 100 files a day: photos of 1 to 8 KiB, a raw file now and then.
void makeLibrary(const std::filesystem::path& root, int files) {
    const std::string noise = test::randomBytes(8192, 7);
    for (int i = 0; i < files; ++i) {
        const int day = i / 100;
        char name[96];
        std::snprintf(name, sizeof name, "%04d/%02d-%02d/IMG_%05d.%s", 2015 + day / 336, 1 + day / 28 % 12,
                      1 + day % 28, i, i % 10 == 0 ? "CR3" : "JPG");
        test::writeFile(root / name, noise.substr(0, 1024 + static_cast<std::size_t>(i % 8) * 1024));
    }
}

int usage() {
    std::fprintf(stderr, "usage: mirror_bench make LIBRARY FILES | plan SOURCE TARGET | run SOURCE TARGET [--fast]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::string mode = argv[1];
    try {
        if (mode == "make") {
            makeLibrary(argv[2], std::atoi(argv[3]));
            return 0;
        }
        const auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
        long long files = 0;
        if (mode == "plan") {
            const auto plan = MirrorEngine(true).plan(argv[2], {argv[3]});
            files = plan.targets.front().filesToCopy;
        } else if (mode == "run") {
            const bool fast = argc > 4 && std::strcmp(argv[4], "--fast") == 0;
            const auto result = MirrorEngine(!fast).run(argv[2], {argv[3]});
            if (!result.failures.empty()) {
                std::fprintf(stderr, "%zu failures, first: %s\n", result.failures.size(), result.failures.front().c_str());
                return 1;
            }
            files = result.copied;
        } else {
            return usage();
        }
        std::printf("seconds=%.4f peak_rss_kib=%ld files=%lld\n", elapsed(), peakRssKib(), files);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mirror_bench: %s\n", e.what());
        return 1;
    }
}
