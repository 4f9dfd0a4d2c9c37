// The import workflow of the application model at scale (run through bench/import_model.sh):
//   recomputeNeeded over 1k/10k/50k scanned files and 1-3 ticked libraries, half of the files
//   present in each library, warm cache;
//   handleVolumeChange with 3 cards of 5k files each and 5 libraries;
//   a progress storm (500 progress reports and 2,000 file completions a second for 10 s) through
//   the model's throttled channels, measuring the GUI event loop's worst latency;
//   cancel of a 2 GiB file on /dev/shm; a 512 MiB card on /dev/shm through the model against
//   ImportEngine::run alone.
#include "AppBenchSupport.h"

#include "app/model/AppState.h"
#include "app/model/JobRunner.h"
#include "core/engine/ImportEngine.h"
#include "core/store/ImportDatabase.h"
#include "app/services/Services.h"
#include "app/services/VolumeMonitor.h"
#include "core/platform/FileSystem.h"
#include "core/engine/DestinationChecker.h"
#include "core/platform/VolumeLister.h"
#include "core/records/ScannedFile.h"
#include "core/store/AppConfig.h"
#include "core/store/LibrarySidecar.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

void useFolder(const stdfs::path& root) { useBenchHome(root / "home"); }

stdfs::path libraryRoot(const stdfs::path& root, int i) { return root / ("library-" + std::to_string(i)); }

std::vector<ScannedFile> cardFiles(const stdfs::path& card, int count)
{
    std::vector<ScannedFile> files;
    const Date start = *dates::localStartOfDay(2024, 1, 1);
    for (int i = 0; i < count; ++i) {
        const std::string name = "IMG_" + std::to_string(100000 + i) + ".JPG";
        files.push_back(ScannedFile{card / "DCIM" / "100TEST" / name, name, 1000, MediaType::photo,
                                    start + std::chrono::minutes(7 * i), std::nullopt, std::string("Bench"), std::nullopt});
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

// Runs the event loop until done() or the bound passes; false on timeout.
bool spinUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(600))
{
    // Sleeps between events as the application's own loop does: a busy spin here would take a
    // core from the import it waits for. The timer bounds each wait.
    QTimer tick;
    tick.start(5);
    const auto end = Steady::now() + bound;
    while (!done()) {
        if (Steady::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Fills a folder with count files of size bytes each, dated a minute apart.
void makeCard(const stdfs::path& folder, int count, std::int64_t size)
{
    std::string bytes(static_cast<std::size_t>(size), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    const Date start = *dates::localStartOfDay(2024, 3, 1);
    stdfs::create_directories(folder / "DCIM" / "100TEST");
    for (int i = 0; i < count; ++i) {
        bytes[0] = static_cast<char>(i);
        const auto p = folder / "DCIM" / "100TEST" / ("SHM_" + std::to_string(1000 + i) + ".MOV");
        std::ofstream(p, std::ios::binary) << bytes;
        fs::setModificationTime(p, start + std::chrono::minutes(i));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::puts("run through scripts/bench import_model");
        return 0;
    }
    const stdfs::path root = argv[1];
    removeBenchFolder(root);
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
        for (int i = 0; i < n; ++i) s.insert(model.registry().config().destinations[static_cast<std::size_t>(i)].id);
        return s;
    };

    std::printf("%-28s %10s\n", "recomputeNeeded", "ms");
    double goalMs = 0;
    for (int count : {1000, 10000, 50000}) {
        model.cardImport().chooseLibraries({});
        model.cardImport().seedFiles(std::vector<ScannedFile>(all.begin(), all.begin() + count));
        for (int roots = 1; roots <= 3; ++roots) {
            model.cardImport().chooseLibraries(ids(roots)); // warms the cache
            double best = 1e18;
            for (int run = 0; run < 5; ++run) {
                const auto t = Steady::now();
                model.cardImport().recomputeNeeded(); // answered on the job runtime: timed until published
                while (model.cardImport().neededChecking()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                best = std::min(best, millisSince(t));
            }
            std::printf("%6d files x %d roots %17.1f   (%zu needed)\n", count, roots, best, model.cardImport().neededIDs().size());
            if (count == 1000 && roots == 2) goalMs = best;
        }
    }

    // Three cards of 5k files and five libraries.
    model.cardImport().seedFiles({});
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
                model.cardImport().sources().size());

    // Progress storm: a synthetic engine thread feeding the model's channels as the import run does.
    double worstLatency = 0;
    double fractionSignalsPerSecond = 0;
    {
        model.cardImport().seedFiles({});
        int fractionSignals = 0;
        CardImport& cards = model.cardImport();
        double lastFraction = -1;
        const auto counter = QObject::connect(&cards, &CardImport::changed, [&](CardImport::Changes what) {
            if (!(what & CardImport::Change::progress) || cards.fractionComplete() == lastFraction) return;
            lastFraction = cards.fractionComplete();
            ++fractionSignals;
        });
        auto progress = LatestValue<double>::create(&cards, [&](const double& f) { cards.seedProgress(f); });
        auto handled = Batcher<std::string>::create(&cards, [&](std::vector<std::string> ids) { cards.seedImported(ids); });
        constexpr int seconds = 10;
        std::atomic<bool> done = false;
        std::thread engine([&] {
            const auto start = Steady::now();
            int file = 0;
            for (int tick = 0; tick < seconds * 2000; ++tick) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(500) * tick);
                handled->add("/card/DCIM/100TEST/IMG_" + std::to_string(file++) + ".JPG");
                if (tick % 4 == 0) progress->publish(static_cast<double>(tick) / (seconds * 2000));
            }
            progress->flush();
            handled->flush();
            done = true;
        });
        // A 5 ms timer: how late it fires is the event loop's latency.
        auto last = Steady::now();
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const auto now = Steady::now();
            worstLatency = std::max(worstLatency, std::chrono::duration<double, std::milli>(now - last).count() - 5.0);
            last = now;
        });
        probe.start(5);
        spinUntil([&] { return done.load(); });
        probe.stop();
        engine.join();
        spinUntil([&] { return model.cardImport().importedIDs().size() == seconds * 2000u; }, std::chrono::seconds(10));
        QObject::disconnect(counter);
        fractionSignalsPerSecond = static_cast<double>(fractionSignals) / seconds;
        std::printf("progress storm: %d fraction signals, %zu files handled, worst latency %.1f ms\n", fractionSignals,
                    model.cardImport().importedIDs().size(), worstLatency);
    }

    // Cancel of a 2 GiB file, and a 512 MiB card through the model against the bare engine, all on
    // /dev/shm so the drive does not dominate.
    // A folder of this run's own, so two runs side by side never clear each other's files.
    char shmTemplate[] = "/dev/shm/vesk-bench-import-model-XXXXXX";
    if (!mkdtemp(shmTemplate)) {
        std::perror("mkdtemp in /dev/shm");
        return 1;
    }
    const stdfs::path shm = shmTemplate;
    const auto importThroughModel = [&](const stdfs::path& card, const stdfs::path& library,
                                        const std::function<void()>& whileRunning) {
        stdfs::create_directories(library);
        LibrarySidecar{}.write(library);
        Destination d;
        d.id = Uuid::random();
        d.name = library.filename().string();
        d.path = library.string();
        model.registry().seedConfig([&](AppConfig& c) { c.destinations.push_back(d); });
        model.cardImport().chooseLibraries({d.id});
        listed->volumes = {{card, card.filename().string(), true, 32'000'000'000, 16'000'000'000}};
        model.handleVolumeChange();
        model.cardImport().chooseSource(card.string());
        model.cardImport().scan();
        // Ready once the scan is in and the needed files are worked out.
        if (!spinUntil([&] { return model.cardImport().phase().kind == CardImport::Phase::Kind::readyToImport && !model.cardImport().neededChecking(); },
                       std::chrono::seconds(120))) {
            std::printf("scan of %s did not finish: %s\n", card.c_str(), (model.cardImport().error() ? model.cardImport().error()->detail : std::string()).c_str());
            std::exit(1);
        }
        const auto t = Steady::now();
        model.cardImport().runImport();
        if (whileRunning) whileRunning();
        spinUntil([&] { return model.cardImport().phase().kind != CardImport::Phase::Kind::importing; });
        return millisSince(t);
    };

    double cancelMs = -1;
    {
        makeCard(shm / "BIGCARD", 1, std::int64_t(2) << 30);
        importThroughModel(shm / "BIGCARD", shm / "lib-cancel", [&] {
            spinUntil([&] { return model.cardImport().fractionComplete() > 0.1; });
            const auto t = Steady::now();
            model.cardImport().cancel();
            spinUntil([&] { return model.cardImport().phase().kind == CardImport::Phase::Kind::finished; });
            cancelMs = millisSince(t);
        });
        std::printf("cancel of a 2 GiB file: %.1f ms (%s)\n", cancelMs, model.cardImport().phase().summary.c_str());
        removeBenchFolder(shm / "BIGCARD");
        removeBenchFolder(shm / "lib-cancel");
    }

    // Five pairs, ours and the bare engine's run one after the other; the goal takes the median
    // of the pairs' ratios and quotes their range.
    std::vector<double> ratios;
    {
        makeCard(shm / "CARD512", 64, std::int64_t(8) << 20);
        for (int run = 0; run < 5; ++run) {
            const auto library = shm / ("lib-model-" + std::to_string(run));
            const double modelMs = importThroughModel(shm / "CARD512", library, {});
            std::printf("model run %d: %.0f ms (%s)\n", run, modelMs, model.cardImport().phase().summary.c_str());
            removeBenchFolder(library);

            const auto bare = shm / ("lib-engine-" + std::to_string(run));
            stdfs::create_directories(bare);
            LibrarySidecar{}.write(bare);
            std::vector<ScannedFile> files;
            // Its history sits where the model's does (the bench home), so both pay the same
            // database writes; only the copies are in memory.
            ImportDatabase db(root / ("engine-" + std::to_string(run) + ".db"));
            const Date start = *dates::localStartOfDay(2024, 3, 1);
            for (int i = 0; i < 64; ++i) {
                const auto name = "SHM_" + std::to_string(1000 + i) + ".MOV";
                files.push_back(ScannedFile{shm / "CARD512" / "DCIM" / "100TEST" / name, name, std::int64_t(8) << 20,
                                            MediaType::video, start + std::chrono::minutes(i), std::nullopt, std::nullopt, std::nullopt});
            }
            const auto t = Steady::now();
            const auto summary = ImportEngine(db, PathTemplate::defaultTemplate(), !model.fastCopy()).run(files, std::nullopt, {bare});
            const double engineMs = millisSince(t);
            std::printf("bare engine run %d: %.0f ms, %zu copied\n", run, engineMs, summary.copied().size());
            removeBenchFolder(bare);
            ratios.push_back(modelMs / engineMs);
        }
    }
    removeBenchFolder(shm);
    std::sort(ratios.begin(), ratios.end());
    const double ratio = ratios[ratios.size() / 2];

    std::printf("goal: recomputeNeeded 1k files x 2 roots = %.1f ms (goal <= 16 ms) %s\n", goalMs,
                goalMs <= 16 ? "ok" : "short");
    std::printf("goal: handleVolumeChange = %.1f ms (goal <= 100 ms) %s\n", volumeBest,
                volumeBest <= 100 ? "ok" : "short");
    std::printf("goal: max GUI event-loop latency = %.1f ms (goal < 50 ms) %s\n", worstLatency,
                worstLatency < 50 ? "ok" : "short");
    std::printf("goal: fraction signals per second = %.1f (goal <= 10) %s\n", fractionSignalsPerSecond,
                fractionSignalsPerSecond <= 10 ? "ok" : "short");
    std::printf("goal: cancel to completion applied = %.1f ms (goal <= 500 ms) %s\n", cancelMs,
                cancelMs >= 0 && cancelMs <= 500 ? "ok" : "short");
    std::printf("goal: model import / bare engine = %.3f [%.3f-%.3f] (median of 5 pairs; goal <= 1.05) %s\n", ratio,
                ratios.front(), ratios.back(), ratio <= 1.05 ? "ok" : "short");
    return 0;
}
