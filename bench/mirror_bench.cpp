// Mirror speed and memory, for bench/mirror.sh to compare with rsync.
//   mirror_bench make LIBRARY FILES                          write a library of FILES small media files
//   mirror_bench plan SOURCE TARGET [--db INDEX]             time MirrorEngine::plan
//   mirror_bench run SOURCE TARGET [--fast] [--db INDEX]     time MirrorEngine::run (verified unless --fast)
// With --db, plan and run go as the backup model makes them: the digests the index database holds
// for both libraries are read beside the walk and given to the engine, and a run's digests are
// recorded there in batches as it goes (a database without them makes the first run over a
// backup, which reads every same-size file on both sides once). plan and run print
// "seconds=<s> peak_rss_kib=<k> files=<n> check=<c>" on one line (files: files to copy for plan,
// copies made for run; check: files the plan leaves to check, files the run read to compare).
#include "core/engine/MirrorEngine.h"
#include "core/records/ImportRecords.h"
#include "core/store/ImportDatabase.h"
#include "TestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// The digests the index holds for a library, read as the backup model reads them: beside the walk.
MirrorEngine::DigestLoad knownDigests(ImportDatabase& db) {
    return [&db](const std::filesystem::path& root) { return db.knownDigests(IndexedFile::rootKey(root.string())); };
}

int usage() {
    std::fprintf(stderr, "usage: mirror_bench make LIBRARY FILES | plan SOURCE TARGET [--db INDEX] | "
                         "run SOURCE TARGET [--fast] [--db INDEX]\n");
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
        const std::filesystem::path source = argv[2], target = argv[3];
        bool fast = false;
        std::unique_ptr<ImportDatabase> db;
        for (int i = 4; i < argc; ++i) {
            if (std::strcmp(argv[i], "--fast") == 0) fast = true;
            else if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc) db = std::make_unique<ImportDatabase>(argv[++i]);
            else return usage();
        }
        const auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
        long long files = 0, check = 0;
        if (mode == "plan") {
            MirrorEngine engine(true);
            if (db) engine.setKnownDigests(knownDigests(*db));
            const auto plan = engine.plan(source, {target});
            files = plan.targets.front().filesToCopy;
            check = plan.targets.front().filesToCheck;
        } else if (mode == "run") {
            MirrorEngine engine(!fast);
            if (db) engine.setKnownDigests(knownDigests(*db));
            long long targetDigests = 0; // copies published and files read on the target
            engine.setRecordHandler([&](const std::string& root, std::vector<FileDigest> digests,
                                        std::vector<std::string> settled) {
                if (root == target.string()) targetDigests += static_cast<long long>(digests.size());
                if (db) db->recordDigests(IndexedFile::rootKey(root), digests, {}, settled);
            });
            const auto result = engine.run(source, {target});
            if (!result.failures.empty()) {
                std::fprintf(stderr, "%zu failures, first: %s\n", result.failures.size(), result.failures.front().c_str());
                return 1;
            }
            files = result.copied;
            check = targetDigests - files;
        } else {
            return usage();
        }
        std::printf("seconds=%.4f peak_rss_kib=%ld files=%lld check=%lld\n", elapsed(), peakRssKib(), files, check);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mirror_bench: %s\n", e.what());
        return 1;
    }
}
