// Re-organise speed, for bench/reorganize.sh to compare with exiftool re-filing.
//   reorganize_bench make FOLDER FILES     write FILES small JPEGs with capture dates over years
//   reorganize_bench move FOLDER LIBRARY   file FOLDER into LIBRARY (year/date folders), moving
// move prints "seconds=<s> peak_rss_kib=<k> files=<n>" (n: files relocated).
#include "core/engine/ReorganizeEngine.h"
#include "MediaFixtures.h"
#include "TestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace vesk;

namespace {

long peakRssKib() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A card dump: files in folders of 1,000, dates spread over fifteen years and across the day.
void makeFolder(const std::filesystem::path& root, int files) {
    std::vector<std::string> blobs;
    for (int i = 0; i < 997; ++i) { // a prime count: file i and its date pair up differently each round
        char date[32];
        std::snprintf(date, sizeof date, "%04d:%02d:%02d %02d:%02d:%02d", 2010 + i % 15, 1 + i % 12, 1 + i % 28,
                      i % 24, i % 60, (i * 7) % 60);
        blobs.push_back(test::jpegWithExif({.dateTimeOriginal = date, .make = "Canon", .model = "Canon EOS R6"}));
    }
    for (int i = 0; i < files; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%03dCANON/IMG_%05d.JPG", 100 + i / 1000, i);
        test::writeFile(root / name, blobs[static_cast<std::size_t>(i) % blobs.size()]);
    }
}

int usage() {
    std::fprintf(stderr, "usage: reorganize_bench make FOLDER FILES | move FOLDER LIBRARY\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::string mode = argv[1];
    try {
        if (mode == "make") {
            makeFolder(argv[2], std::atoi(argv[3]));
            return 0;
        }
        if (mode != "move") return usage();
        const auto start = std::chrono::steady_clock::now();
        const ReorganizeEngine engine(PathTemplate({PathComponent::year, PathComponent::fullDate}),
                                      CameraIdentifier(CameraProfile::builtIn()));
        const auto result = engine.run(std::filesystem::path(argv[2]), argv[3], true);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result.failures.empty()) {
            std::fprintf(stderr, "%zu failures, first: %s\n", result.failures.size(), result.failures.front().c_str());
            return 1;
        }
        std::printf("seconds=%.4f peak_rss_kib=%ld files=%lld\n", seconds, peakRssKib(),
                    static_cast<long long>(result.relocated));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reorganize_bench: %s\n", e.what());
        return 1;
    }
}
