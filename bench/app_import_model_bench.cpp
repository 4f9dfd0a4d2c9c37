// The import workflow of the application model at scale (run through bench/import_model.sh):
//   recomputeNeeded over 1k/10k/50k scanned files and 1-3 ticked libraries, half of the files
//   present in each library, warm cache;
//   handleVolumeChange with 3 cards of 5k files each and 5 libraries.
#include "app/model/AppState.h"
#include "app/services/Services.h"
#include "app/services/VolumeMonitor.h"
#include "core/platform/FileSystem.h"
#include "core/records/DestinationChecker.h"
#include "core/store/AppConfig.h"
#include "core/store/LibrarySidecar.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace vesk;
namespace stdfs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

// External volumes as the benchmark lists them.
class ListedVolumes final : public VolumeMonitor {
public:
    std::vector<VolumeLister::Volume> externalVolumes() const override { return volumes; }
    std::vector<VolumeLister::Volume> volumes;
};

void useFolder(const stdfs::path& root)
{
    stdfs::create_directories(root / "home");
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "home/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "home/.cache").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("VESK_PREVIEW");
}

stdfs::path libraryRoot(const stdfs::path& root, int i) { return root / ("library-" + std::to_string(i)); }

std::vector<ScannedFile> cardFiles(const stdfs::path& card, int count)
{
    std::vector<ScannedFile> files;
    const Date start = *dates::localStartOfDay(2024, 1, 1);
    for (int i = 0; i < count; ++i) {
        const std::string name = "IMG_" + std::to_string(100000 + i) + ".JPG";
        files.push_back(ScannedFile{card / "DCIM" / "100TEST" / name, name, 1000, MediaType::photo,
                                    start + std::chrono::minutes(7 * i), std::nullopt, std::string("Bench")});
    }
    return files;
}

double millisSince(Steady::time_point t)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

void touch(const stdfs::path& p, std::int64_t size, Date mtime)
{
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(static_cast<std::size_t>(size), 'x');
    fs::setModificationTime(p, mtime);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::puts("run through scripts/bench import_model");
        return 0;
    }
    const stdfs::path root = argv[1];
    stdfs::remove_all(root);
    useFolder(root);
    QApplication app(argc, argv);

    constexpr int libraries = 5;
    AppConfig config;
    for (int i = 0; i < libraries; ++i) {
        stdfs::create_directories(libraryRoot(root, i));
        LibrarySidecar{}.write(libraryRoot(root, i));
        Destination d;
        d.id = Uuid::random();
        d.name = "Library " + std::to_string(i);
        d.path = libraryRoot(root, i).string();
        config.destinations.push_back(d);
    }
    config.save(AppConfig::defaultURL());

    // Half of the largest card's files are present in each of the first three libraries.
    const auto all = cardFiles(root / "card", 50000);
    const DestinationChecker checker(PathTemplate::defaultTemplate());
    for (int l = 0; l < 3; ++l)
        for (std::size_t i = 0; i < all.size(); i += 2)
            touch(checker.pathBuilder.path(all[i], "Bench", libraryRoot(root, l)), 1000, all[i].captureDate);

    // The Linux services, with the volume list the benchmark sets.
    auto services = Services::makeLinux();
    auto volumes = std::make_unique<ListedVolumes>();
    ListedVolumes* listed = volumes.get();
    services->volumeMonitor = std::move(volumes);
    AppState model(*services);
    const auto ids = [&](int n) {
        std::set<Uuid> s;
        for (int i = 0; i < n; ++i) s.insert(model.config().destinations[static_cast<std::size_t>(i)].id);
        return s;
    };

    std::printf("%-28s %10s\n", "recomputeNeeded", "ms");
    double goalMs = 0;
    for (int count : {1000, 10000, 50000}) {
        model.setSelectedDestinationIDs({});
        model.setScannedFiles(std::vector<ScannedFile>(all.begin(), all.begin() + count));
        for (int roots = 1; roots <= 3; ++roots) {
            model.setSelectedDestinationIDs(ids(roots)); // warms the cache
            double best = 1e18;
            for (int run = 0; run < 5; ++run) {
                const auto t = Steady::now();
                model.recomputeNeeded();
                best = std::min(best, millisSince(t));
            }
            std::printf("%6d files x %d roots %17.1f   (%zu needed)\n", count, roots, best, model.neededIDs().size());
            if (count == 1000 && roots == 2) goalMs = best;
        }
    }

    // Three cards of 5k files and five libraries.
    model.setScannedFiles({});
    for (int c = 0; c < 3; ++c) {
        const stdfs::path card = root / ("card-" + std::to_string(c));
        for (const auto& f : cardFiles(card, 5000)) touch(f.sourceURL, 1000, f.captureDate);
        listed->volumes.push_back({card, "CARD" + std::to_string(c), true, 32'000'000'000, 16'000'000'000});
    }
    double volumeBest = 1e18;
    for (int run = 0; run < 5; ++run) {
        const auto t = Steady::now();
        model.handleVolumeChange();
        volumeBest = std::min(volumeBest, millisSince(t));
    }
    std::printf("handleVolumeChange (3 cards x 5k files, 5 libraries) %.1f ms, %zu cards\n", volumeBest,
                model.sources().size());

    std::printf("goal: recomputeNeeded 1k files x 2 roots = %.1f ms (goal <= 16 ms) %s\n", goalMs,
                goalMs <= 16 ? "ok" : "short");
    std::printf("goal: handleVolumeChange = %.1f ms (goal <= 100 ms) %s\n", volumeBest,
                volumeBest <= 100 ? "ok" : "short");
    return 0;
}
