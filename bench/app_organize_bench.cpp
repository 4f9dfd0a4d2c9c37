// The organise screen at scale (offscreen, window 1190×672): one refresh of the plan layout with
// 100,000 scanned files in 20 folders, after a new file list (every folder's figures worked out
// again) and after an unrelated change (the figures come from the cache). Median of 15 refreshes,
// each laid out and painted.
#include "AppBenchSupport.h"

#include "app/model/AppState.h"
#include "app/screens/organize/OrganizeTab.h"
#include "app/services/Services.h"
#include "core/records/ScannedFile.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace vesk;

namespace {

// With 20 folders, file i goes to folder i % 20, so each folder holds 5,000 of the 100,000 files.
constexpr int kFolders = 20;
constexpr int kFiles = 100'000;

// Builds every file as a 24 MB RAW photo captured one minute after the previous one, starting at
// 12:00 local time, with the camera cycling over three names; for example, i = 42 lands in folder
// 2 as DSC100042.ARW, camera index 0, captured 42 minutes after the start.
std::vector<ScannedFile> folderFiles(const std::vector<std::filesystem::path>& folders)
{
    std::vector<ScannedFile> files;
    files.reserve(kFiles);
    const Date start = *dates::localDateTime(2019, 6, 1, 12);
    static const char* cameras[] = {"Sony_A7R_V", "Fujifilm", "Ricoh"};
    for (int i = 0; i < kFiles; ++i) {
        ScannedFile f;
        f.fileName = "DSC" + std::to_string(100000 + i) + ".ARW";
        f.sourceURL = folders[std::size_t(i % kFolders)] / "DCIM" / f.fileName;
        f.fileSize = 24'000'000;
        f.mediaType = MediaType::rawPhoto;
        f.captureDate = start + std::chrono::minutes(i);
        f.cameraID = cameras[i % 3];
        f.cameraName = cameras[i % 3];
        files.push_back(std::move(f));
    }
    return files;
}

// Takes the vector by value so that sorting leaves the caller's data alone; it expects at least
// one entry, and with 15 runs it returns index 7, the eighth smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void goal(const char* what, double ms, double limit)
{
    std::printf("goal: %s = %.1f ms (goal <= %.0f ms) %s\n", what, ms, limit, ms <= limit ? "ok" : "short");
}

} // namespace

int main(int argc, char** argv)
{
    useFreshBenchHome(std::filesystem::temp_directory_path() / "vesk-organize-bench");
    QApplication app(argc, argv);
    auto services = Services::makeLinux();
    AppState model(*services);

    std::vector<std::filesystem::path> folders;
    for (int i = 0; i < kFolders; ++i) folders.push_back("/media/bench/Archive/Folder " + std::to_string(i));
    const std::vector<ScannedFile> files = folderFiles(folders);
    // The model holds the plan's folders and files before the tab is built, so the tab's first
    // layout already shows them.
    model.reorganize().seed({folders, std::nullopt, true, files});

    OrganizeTab tab(model);
    tab.resize(1190, 672);
    tab.show();
    // Lets the first show and layout finish before any timing starts.
    QApplication::processEvents();

    // The change runs outside the timer; each timed run covers the refresh, a synchronous repaint
    // and the events these posted, and the result is the median of the 15 runs.
    auto refreshMs = [&](const std::function<void()>& change) {
        std::vector<double> times;
        for (int run = 0; run < 15; ++run) {
            change();
            QElapsedTimer t;
            t.start();
            tab.refresh();
            tab.repaint();
            QApplication::processEvents();
            times.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        return median(times);
    };
    const double fresh = refreshMs([&] { model.reorganize().seed({folders, std::nullopt, true, files}); });
    // Flipping the delete-originals choice alternates between true and false on each run and
    // leaves the file list as it was.
    const double unchanged = refreshMs([&] { model.reorganize().chooseDeleteOriginals(!model.reorganize().deleteOriginals()); });

    std::printf("\n| %-52s | %8s |\n", "measure (100,000 files in 20 folders)", "ms");
    std::printf("|%s|%s|\n", std::string(54, '-').c_str(), std::string(10, '-').c_str());
    std::printf("| %-52s | %8.1f |\n", "refresh after a new file list", fresh);
    std::printf("| %-52s | %8.1f |\n", "refresh after an unrelated change", unchanged);
    std::printf("\n");
    // The second limit, 16 ms, is about one frame at 60 Hz.
    goal("Organize refresh, 100k files in 20 folders, new list", fresh, 100);
    goal("Organize refresh, 100k files, unchanged list", unchanged, 16);
    return 0;
}
