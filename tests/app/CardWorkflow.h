#pragma once
// A model over fake services with camera cards and libraries in the test's temporary folder.
#include "ModelFixture.h"

#include "core/platform/FileSystem.h"
#include "core/engine/DestinationChecker.h"
#include "core/records/RiderPlacement.h"

namespace vesk::test {

struct CardWorkflow {
    FakeServices fakes;
    std::unique_ptr<AppState> model;

    explicit CardWorkflow(const Clock* clock = nullptr)
    {
        if (clock) fakes.services->clock = clock;
        model = fakes.makeModel();
    }

    FakeEjector& ejector() { return static_cast<FakeEjector&>(*fakes.services->ejector); }
    FakePowerInhibitor& inhibitor() { return static_cast<FakePowerInhibitor&>(*fakes.services->powerInhibitor); }

    // A mounted volume; with dcim, a camera card with files (name -> bytes) in DCIM/100TEST.
    std::filesystem::path mount(const std::string& name, bool dcim = true,
                                const std::vector<std::pair<std::string, std::string>>& files = {})
    {
        const auto root = makeFolder("media/" + name);
        if (dcim) std::filesystem::create_directories(root / "DCIM" / "100TEST");
        for (const auto& [file, bytes] : files) writeFile(root / "DCIM" / "100TEST" / file, bytes);
        if (!dcim) writeFile(root / "photos" / "a.jpg", "x");
        fakes.volumeMonitor->volumes.push_back({root, name, true, 1'000'000'000, 500'000'000});
        return root;
    }
    void unmount(const std::filesystem::path& root)
    {
        auto& v = fakes.volumeMonitor->volumes;
        std::erase_if(v, [&](const VolumeLister::Volume& x) { return x.url == root; });
    }

    // A library added through the folder panel, its sidecar written: a test that then moves or
    // removes the folder does not race the writer.
    // Adds the folder of that name as a library, unless a model made earlier in the test stored it
    // (a folder is never added twice).
    std::filesystem::path addLibrary(const std::string& name)
    {
        const auto folder = makeFolder(name);
        for (const auto& d : model->registry().config().destinations)
            if (d.url() == folder) return folder;
        fakes.folderChooser->answers.push_back({QString::fromStdString(folder.string())});
        EXPECT_TRUE(model->registry().addLibrary());
        model->registry().waitForSidecarWrites();
        return folder;
    }
    Uuid libraryID(const std::filesystem::path& folder) const
    {
        for (const auto& d : model->registry().config().destinations)
            if (d.path == folder.string()) return d.id;
        ADD_FAILURE() << "no library at " << folder;
        return {};
    }

    // Scans the selected card and waits for the review.
    void scanAndWait()
    {
        model->cardImport().scan();
        ASSERT_TRUE(waitUntil([&] { return model->cardImport().phase().kind != CardImport::Phase::Kind::scanning; }));
        ASSERT_EQ(model->cardImport().phase().kind, CardImport::Phase::Kind::readyToImport) << importErrorText(model->cardImport()).value_or("");
        settleNeeded();
    }

    // Waits until the needed-file check asked for last has answered.
    void settleNeeded()
    {
        ASSERT_TRUE(waitUntil([&] { return !model->cardImport().neededChecking(); }));
    }

    const ScannedFile& scanned(const std::string& name) const
    {
        for (const auto& f : model->cardImport().scannedFiles())
            if (f.fileName == name) return f;
        throw std::runtime_error("not scanned: " + name);
    }

    // Where an import puts a scanned file in a library (a sidecar beside its photo).
    std::filesystem::path placeOf(const ScannedFile& f, const std::filesystem::path& library) const
    {
        const DestinationChecker checker(model->registry().config().pathTemplate);
        std::optional<CameraProfile> camera;
        if (auto source = model->cardImport().selectedSource(); source && source->match) camera = source->match->profile;
        const ScannedFile placed = RiderPlacement(model->cardImport().scannedFiles()).placed(f);
        return checker.pathBuilder.path(placed, DestinationPathBuilder::cameraName(placed, camera), library);
    }

    // Puts an earlier copy of a scanned file at its place in a library.
    void placeCopy(const ScannedFile& f, const std::filesystem::path& library) const
    {
        const auto target = placeOf(f, library);
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(f.sourceURL, target);
        vesk::fs::setModificationTime(target, f.captureDate);
    }

    std::set<std::string> names(const std::set<std::string>& ids) const
    {
        std::set<std::string> out;
        for (const auto& id : ids) out.insert(std::filesystem::path(id).filename().string());
        return out;
    }
};

} // namespace vesk::test
