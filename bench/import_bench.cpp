// Import and hashing speed, for bench/import.sh to compare with its peers.
//   import_bench hash FILE                        time Hashing::sha256 of FILE
//   import_bench import SOURCE DB ROOT... [--fast] [--expect-skipped]
//                                                 import every file below SOURCE into the ROOTs;
//                                                 with --expect-skipped every file must be found
//                                                 in every ROOT already
// Prints "seconds=<s> peak_rss_kib=<k> files=<n> bytes=<b>" on one line.
#include "core/base/Hashing.h"
#include "core/store/ImportDatabase.h"
#include "core/engine/FileHashing.h"
#include "core/engine/ImportEngine.h"
#include "core/records/MediaType.h"
#include "core/platform/FileSystem.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace vesk;

namespace {

// Reads the process's peak resident memory so far, which Linux reports in kilobytes, so the value
// printed at the end covers the walk, the database and the whole import.
long peakRssKib() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void report(double seconds, std::size_t files, std::int64_t bytes) {
    std::printf("seconds=%.3f peak_rss_kib=%ld files=%zu bytes=%lld\n", seconds, peakRssKib(), files,
                static_cast<long long>(bytes));
}

// Exit code 2 marks bad arguments, apart from the 1 returned for failed imports and exceptions.
int usage() {
    std::fprintf(stderr, "usage: import_bench hash FILE | import SOURCE DB ROOT... [--fast] [--expect-skipped]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Both modes need a mode and at least one argument; import's stricter count is checked after
    // the hash branch.
    if (argc < 3) return usage();
    const std::string mode = argv[1];
    const auto start = std::chrono::steady_clock::now();
    // Timing starts before the walk and the database opening, so the import's seconds include
    // both.
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    try {
        if (mode == "hash") {
            // The best of three runs (the file is in the page cache after the first).
            double best = 1e9;
            // The first run always replaces the starting value of 1e9, so best ends as the
            // shortest of the three times.
            for (int i = 0; i < 3; ++i) {
                const auto t = std::chrono::steady_clock::now();
                Hashing::sha256(argv[2]);
                best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
            }
            report(best, 1, fs::stat(argv[2])->size);
            return 0;
        }
        if (mode != "import" || argc < 5) return usage();
        bool verify = true;
        bool expectSkipped = false;
        std::vector<std::filesystem::path> roots;
        // Flags may sit anywhere after DB; every other argument becomes a root.
        for (int i = 4; i < argc; ++i) {
            if (std::strcmp(argv[i], "--fast") == 0) verify = false;
            else if (std::strcmp(argv[i], "--expect-skipped") == 0) expectSkipped = true;
            else roots.emplace_back(argv[i]);
        }
        std::vector<ScannedFile> files;
        std::int64_t bytes = 0;
        // Entries that are not regular files are passed over, and returning true keeps the walk
        // going.
        fs::walk(argv[2], [&](const fs::WalkEntry& e) {
            if (!e.isRegular) return true;
            const auto facts = fs::stat(e.path);
            const std::string name = e.path.filename().string();
            // An unknown extension is imported as a photo, and a file without a modification time
            // gets a default Date.
            files.push_back({e.path, name, facts->size,
                             mediaTypeFromExtension(fs::pathExtension(std::string_view(name))).value_or(MediaType::photo),
                             facts->modificationTime.value_or(Date{}), std::nullopt, std::nullopt});
            // Counts every file's size, whether the engine later imports or skips it.
            bytes += facts->size;
            return true;
        });
        ImportDatabase db(argv[3]);
        const auto summary = ImportEngine(db, PathTemplate::defaultTemplate(), verify).run(files, std::nullopt, roots);
        const double s = elapsed();
        if (!summary.failed().empty()) {
            std::fprintf(stderr, "%zu files failed, first: %s\n", summary.failed().size(),
                         summary.failed().front().error->c_str());
            return 1;
        }
        // Every listed file must come back skipped. For example, 498 skipped of 500 prints "2 of
        // 500 files" and exits with 1.
        if (expectSkipped && summary.skipped().size() != files.size()) {
            std::fprintf(stderr, "%zu of %zu files were not found in every library\n",
                         files.size() - summary.skipped().size(), files.size());
            return 1;
        }
        report(s, files.size(), bytes);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "import_bench: %s\n", e.what());
        return 1;
    }
}
