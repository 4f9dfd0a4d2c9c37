// Home's Protected figure against the drives themselves: a count by SHA-256 of every file each
// library's drive holds, through a re-layout of two libraries on two drives, a backup to a stick,
// a FAT stick read under another zone, the stick pulled and plugged back, and one more backup; and
// a FAT stick served by fusefat, read and never written.
#include "OwnProcess.h"
#include "VolumeFixture.h"
#include "WorkflowFixture.h"
#include "app/screens/backup/BackupTexts.h"
#include "app/screens/backup/MirrorTab.h"
#include "app/screens/home/HomeTab.h"
#include "app/screens/home/HomeTexts.h"
#include "app/screens/home/VeskStatCard.h"
#include "core/engine/FileHashing.h"
#include "core/platform/FileSystem.h"
#include "core/platform/IoFaults.h"
#include "core/store/ImportDatabase.h"
#include "support/FuseDrive.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include <sys/stat.h>

namespace vesk {
// A figure in a failure message.
inline void PrintTo(const ProtectionSummary& s, std::ostream* out)
{
    *out << s.atRiskFiles << " of " << s.totalFiles << " at risk" << (s.singleLibrary ? " (one drive)" : "");
}
} // namespace vesk

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// A file's SHA-256 as two reads in a row agree on it: under others' reads the FAT driver now and
// then answers one read with other bytes.
std::string steadyDigest(const stdfs::path& file)
{
    std::string digest = Hashing::sha256(file);
    for (int read = 0; read < 4; ++read) {
        std::string again = Hashing::sha256(file);
        if (again == digest) break;
        digest = std::move(again);
    }
    return digest;
}

// What Protected should read: every file of every library, at risk unless a file of the same
// content lies on another drive. Folders and files whose names start with "." are the
// application's own, and so is a reservation a kill left (an empty file with its marker): it holds
// no one's file until the next run that looks at its folder clears it. atRiskIn, when given, gets
// the files at risk of each library by its root.
ProtectionSummary digestCount(const std::vector<std::pair<std::string, stdfs::path>>& libraries,
                              std::map<stdfs::path, std::vector<stdfs::path>>* atRiskIn = nullptr)
{
    std::map<std::string, std::set<std::string>> drivesOf;
    struct Counted {
        std::string drive, digest;
        stdfs::path library, file;
    };
    std::vector<Counted> files;
    for (const auto& [drive, root] : libraries)
        for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
            if (it->path().filename().string().starts_with(".")) {
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file() || fs::isReservation(it->path())) continue;
            const std::string digest = steadyDigest(it->path());
            drivesOf[digest].insert(drive);
            files.push_back({drive, digest, root, it->path()});
        }
    // While the application reads the stick too, its driver now and then answers even two reads in
    // a row with the same wrong bytes: a file found at risk is read again, a little later, before
    // it counts so.
    const auto atRisk = [&](const Counted& file) { return drivesOf[file.digest].size() < 2; };
    for (int again = 1; again <= 3 && std::any_of(files.begin(), files.end(), atRisk); ++again) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * again));
        bool changed = false;
        for (Counted& file : files) {
            if (!atRisk(file)) continue;
            std::string digest = steadyDigest(file.file);
            if (digest == file.digest) continue;
            file.digest = std::move(digest);
            changed = true;
        }
        if (!changed) break;
        drivesOf.clear();
        for (const Counted& file : files) drivesOf[file.digest].insert(file.drive);
    }
    ProtectionSummary truth;
    truth.totalFiles = static_cast<std::int64_t>(files.size());
    for (const auto& file : files)
        if (atRisk(file)) {
            ++truth.atRiskFiles;
            if (atRiskIn) (*atRiskIn)[file.library].push_back(file.file);
        }
    std::set<std::string> drives;
    for (const auto& [drive, root] : libraries) drives.insert(drive);
    truth.singleLibrary = drives.size() < 2;
    return truth;
}

// The library's indexed files whose content the index knows.
std::int64_t digestsKnown(AppState& model, const Destination& library)
{
    std::int64_t known = 0;
    for (const auto& file : model.database()->indexedFiles(library.path))
        if (file.sha256) ++known;
    return known;
}

// The model's walks have settled after a change: every library walked again and the figure
// worked out from what they stored.
bool settled(AppState& model)
{
    if (!waitUntil([&] { return !model.calendar().backgroundIndexing(); }, 60000)) return false;
    model.calendar().reindex();
    return waitUntil([&] { return !model.calendar().indexing(); }, 60000) &&
           waitUntil([&] { return model.registry().protectionCurrent(); }, 60000);
}

// Photos with no EXIF, so their day is their time; taken at odd seconds, which a FAT drive
// cannot hold.
void writePhotos(const stdfs::path& folder, const std::string& prefix, int first, int count, Date taken)
{
    for (int i = first; i < first + count; ++i) {
        const stdfs::path file = folder / (prefix + std::to_string(i) + ".JPG");
        writeMedia(file, prefix + " photo " + std::to_string(i) + std::string(static_cast<std::size_t>(100 * i), 'x'));
        fs::setModificationTime(file, taken + std::chrono::seconds(2 * i + 1));
    }
}

// Changes one byte of a file in place, at its size, and puts its modification time back, as an
// editor that keeps file times does; or moves it by shift, as a fix of a camera's clock does.
void editInPlace(const stdfs::path& file, std::chrono::seconds shift = 0s)
{
    const auto before = fs::stat(file);
    ASSERT_TRUE(before && before->modificationTime);
    const char first = readFile(file).at(0);
    // Through an open that reads nothing: fusefat drops a write that follows a read of the same
    // open file.
    std::ofstream(file, std::ios::in | std::ios::out | std::ios::binary).put(static_cast<char>(first ^ 0x20));
    fs::setModificationTime(file, *before->modificationTime + shift);
    ASSERT_EQ(fs::stat(file)->size, before->size);
}

// Waits until the model's Protected figure has settled on truth, and Home shows it.
::testing::AssertionResult homeShows(AppState& model, HomeTab& home, const ProtectionSummary& truth)
{
    if (!waitUntil([&] { return model.registry().protectionCurrent() && model.registry().protection() == truth; }, 60000)) {
        const auto figure = model.registry().protection();
        if (!figure) return ::testing::AssertionFailure() << "no figure";
        return ::testing::AssertionFailure() << figure->atRiskFiles << " of " << figure->totalFiles
                                             << " at risk where the drives hold " << truth.atRiskFiles << " of "
                                             << truth.totalFiles;
    }
    // Every library is mounted: the card says how many photos lie on one drive, or that
    // everything is backed up.
    const auto shown = HomeTexts::protectedCard(HomeTexts::Coverage{truth.totalFiles, truth.atRiskFiles}, false);
    if (!waitUntil([&] {
            return home.statCards().size() > 1 && home.statCards()[1]->value() == shown.value &&
                   home.statCards()[1]->detail() == shown.detail;
        }))
        return ::testing::AssertionFailure() << "Home does not show " << shown.value.toStdString() << " · "
                                             << shown.detail.toStdString();
    return ::testing::AssertionSuccess();
}

// Drives as folders under a test folder, the one at "C" (CCCC-3333) a stick a FUSE driver serves
// (exFAT, or FAT through fusefat) in this thread's private mount namespace, and a model over them
// that files by year and month.
struct StickDrives {
    stdfs::path base;
    std::unique_ptr<FuseDrive> stick;
    VolumeFixture volumes;
    FakeServices fakes;
    std::unique_ptr<AppState> model;

    // Mounts the drives (uuid, folder) and the stick; false, saying why, where this machine cannot.
    bool mount(const std::string& folder, std::vector<std::pair<std::string, std::string>> drives, std::string& why,
               FuseDrive::Driver driver = FuseDrive::Driver::exfat)
    {
        if (!privateMounts(why)) {
            why = "no private mount namespace: " + why;
            return false;
        }
        base = makeFolder(folder);
        stdfs::create_directories(base / "C");
        stick = std::make_unique<FuseDrive>(base / "C", driver);
        if (!stick->mounted()) {
            why = "no FUSE driver here";
            return false;
        }
        volumes.fsTypes["CCCC-3333"] = driver == FuseDrive::Driver::fat ? "fuse.fusefat" : "fuse.exfat";
        drives.emplace_back("CCCC-3333", "C");
        volumes.mountFolders(base, drives, *fakes.services);
        model = fakes.makeModel();
        requestLayout(*model, PathTemplate({PathComponent::year, PathComponent::monthNumber}));
        return true;
    }
    // Backs from up to the targets and waits for the run's end: its outcome, none when it did not end.
    const BackupJob::Outcome* backUp(const Destination& from, const std::vector<Destination>& to)
    {
        std::set<Uuid> ids;
        for (const Destination& d : to) ids.insert(d.id);
        model->backup().chooseSource(from.id);
        model->backup().chooseTargets(ids);
        model->backup().run();
        if (!waitUntil([&] { return !model->backup().running(); }, 60000) || !model->backup().lastOutcome()) return nullptr;
        return &*model->backup().lastOutcome();
    }
    // Waits for the chosen backup's plan; none when it is not made.
    const MirrorPlan* planned()
    {
        if (!waitUntil([&] { return model->backup().planState().kind == BackupJob::PlanState::Kind::ready; }, 60000))
            return nullptr;
        return model->backup().plan() ? &*model->backup().plan() : nullptr;
    }
    // The stick, a library on it at c, pulled, and the figure counted without it.
    void pull(const Destination& c)
    {
        ASSERT_TRUE(stick->unplug());
        volumes.pull("CCCC-3333");
        Q_EMIT fakes.volumeMonitor->unmounted();
        ASSERT_TRUE(waitUntil([&] { return !model->registry().isAvailable(c); }));
        ASSERT_TRUE(waitUntil([&] { return model->registry().protectionCurrent(); }));
    }
    // The stick plugged in again, with its driver and the application in zone (empty: as they
    // run), and the index walked.
    void plug(const Destination& c, const std::string& zone = {})
    {
        if (!zone.empty()) {
            ::setenv("TZ", zone.c_str(), 1);
            ::tzset();
            dates::refreshZone();
        }
        ASSERT_TRUE(stick->plug(zone));
        volumes.plug("CCCC-3333", base / "C");
        Q_EMIT fakes.volumeMonitor->mounted();
        ASSERT_TRUE(waitUntil([&] { return model->registry().isAvailable(c); }));
        ASSERT_TRUE(settled(*model));
    }
};

// A backup copy edited in place at its size with its time put back: the plan offers to check it,
// the run names the conflict, and Home counts both photos at risk as soon as the run has read
// it, after a relaunch and after Refresh Index too; the plan after the run names the conflict
// from what the indexes hold.
TEST(Protection, ABackupCopyEditedInPlaceIsAtRiskOnHomeOnceTheBackupHasReadIt)
{
    const stdfs::path base = makeFolder("edited");
    VolumeFixture volumes;
    FakeServices fakes;
    volumes.mountFolders(base, {{"AAAA-1111", "A"}, {"BBBB-2222", "B"}}, *fakes.services);
    auto model = fakes.makeModel();
    requestLayout(*model, PathTemplate({PathComponent::year, PathComponent::monthNumber}));
    const Date may6 = dates::fromUnixSeconds(1'683'374'400); // 2023-05-06 12:00 UTC
    writePhotos(base / "A/Photos/2023/05", "IMG_", 1, 3, may6);
    const Destination a = addLibraryAt(fakes, *model, base / "A/Photos");
    const Destination b = addLibraryAt(fakes, *model, base / "B/Backup");
    auto home = std::make_unique<HomeTab>(*model);
    home->show();
    ASSERT_TRUE(settled(*model));
    model->backup().chooseSource(a.id);
    model->backup().chooseTargets({b.id});
    model->backup().run();
    ASSERT_TRUE(waitUntil([&] { return !model->backup().running(); }, 60000));
    ASSERT_TRUE(model->backup().lastOutcome());
    ASSERT_EQ(model->backup().lastOutcome()->copied, 3);
    ASSERT_TRUE(settled(*model));
    const std::vector<std::pair<std::string, stdfs::path>> drives{{"A", a.url()}, {"B", b.url()}};
    ASSERT_EQ(digestCount(drives), (ProtectionSummary{6, 0, false}));
    EXPECT_TRUE(homeShows(*model, *home, digestCount(drives)));

    editInPlace(b.url() / "2023/05/IMG_2.JPG");
    const ProtectionSummary edited = digestCount(drives);
    ASSERT_EQ(edited, (ProtectionSummary{6, 2, false}));
    const auto planned = [&] {
        return waitUntil([&] { return model->backup().planState().kind == BackupJob::PlanState::Kind::ready; }, 60000) &&
               model->backup().plan();
    };
    model->backup().recomputePlan();
    ASSERT_TRUE(planned());
    EXPECT_EQ(model->backup().plan()->targets.at(0).filesToCheck, 1);
    EXPECT_TRUE(model->backup().plan()->targets.at(0).conflicts.empty());

    model->backup().run();
    ASSERT_TRUE(waitUntil([&] { return !model->backup().running(); }, 60000));
    ASSERT_TRUE(model->backup().lastOutcome());
    EXPECT_EQ(model->backup().lastOutcome()->conflictPaths,
              std::vector<std::string>{"2023/05/IMG_2.JPG on \u201C" + b.name + "\u201D"});
    EXPECT_TRUE(homeShows(*model, *home, edited)) << "right after the run";
    ASSERT_TRUE(planned());
    EXPECT_EQ(model->backup().plan()->targets.at(0).conflicts, std::vector<std::string>{"2023/05/IMG_2.JPG"});
    EXPECT_EQ(model->backup().plan()->targets.at(0).filesToCheck, 0);

    // Relaunched, and the index refreshed: the same.
    home.reset();
    model->registry().waitForSidecarWrites();
    model = fakes.makeModel();
    home = std::make_unique<HomeTab>(*model);
    home->show();
    EXPECT_TRUE(homeShows(*model, *home, edited)) << "after a relaunch";
    ASSERT_TRUE(settled(*model));
    EXPECT_TRUE(homeShows(*model, *home, edited)) << "after Refresh Index";
    home.reset();
    model->registry().waitForSidecarWrites();
}

// On a FUSE stick a file is told by its path, size and time. Another photo of a source photo's
// path, size and time stands there; the backup names it and its digest is known. Deleted, its
// place takes the source photo's copy: right after "complete" the plan knows the copy by what the
// run proved and is in sync, never "another file stands at the path"; Home agrees with the drives.
TEST(Protection, ThePlanAfterACompleteBackupKnowsACopyThatTookTheDeletedPlaceOfAnotherFile)
{
    StickDrives d;
    if (std::string why; !d.mount("proved", {{"AAAA-1111", "A"}}, why)) GTEST_SKIP() << why;
    const stdfs::path& base = d.base;
    auto& model = d.model;
    const Date may6 = dates::fromUnixSeconds(1'683'374'400); // 2023-05-06 12:00 UTC
    writePhotos(base / "A/Photos/2023/05", "DSC", 1, 3, may6);
    const stdfs::path photo = base / "A/Photos/2023/05/DSC2.JPG";
    const stdfs::path place = base / "C/Backup/2023/05/DSC2.JPG";
    std::string other = readFile(photo);
    other[0] = 'd';
    writeMedia(place, other);
    fs::setModificationTime(place, *fs::stat(photo)->modificationTime);
    const Destination a = addLibraryAt(d.fakes, *model, base / "A/Photos");
    const Destination c = addLibraryAt(d.fakes, *model, base / "C/Backup");
    ASSERT_TRUE(settled(*model));
    const BackupJob::Outcome* outcome = d.backUp(a, {c});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->conflicts, 1);
    ASSERT_TRUE(d.planned());
    ASSERT_EQ(d.planned()->targets.at(0).conflicts, std::vector<std::string>{"2023/05/DSC2.JPG"});

    stdfs::remove(place);
    outcome = d.backUp(a, {c});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->complete());
    EXPECT_EQ(outcome->copied, 1);
    ASSERT_EQ(Hashing::sha256(place), Hashing::sha256(photo));
    ASSERT_TRUE(d.planned());
    EXPECT_TRUE(d.planned()->targets.at(0).conflicts.empty());
    EXPECT_TRUE(d.planned()->nothingToCopy());
    EXPECT_TRUE(model->backup().lastOutcome()) << "the outcome stands above its own plan";
    HomeTab home(*model);
    home.show();
    const std::vector<std::pair<std::string, stdfs::path>> drives{{"A", a.url()}, {"C", c.url()}};
    ASSERT_TRUE(settled(*model));
    EXPECT_TRUE(homeShows(*model, home, digestCount(drives)));
    model->registry().waitForSidecarWrites();
}

TEST(Protection, HomeAgreesWithADigestCountOfTheDrivesThroughARelayoutABackupToAStickAndAReplug)
{
    // The application and the stick's driver run in New York.
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    dates::refreshZone();
    StickDrives d;
    if (std::string why; !d.mount("truth", {{"AAAA-1111", "A"}, {"BBBB-2222", "B"}}, why)) GTEST_SKIP() << why;
    const stdfs::path& base = d.base;
    FakeServices& fakes = d.fakes;
    auto& model = d.model;
    HomeTab home(*model);
    home.show();
    // The model's figure equals the count, and Home's Protected card shows it.
    const auto agrees = [&](const ProtectionSummary& truth) -> ::testing::AssertionResult {
        const std::optional<ProtectionSummary> figure = model->registry().protection();
        if (!figure) return ::testing::AssertionFailure() << "no figure";
        if (*figure != truth)
            return ::testing::AssertionFailure() << figure->atRiskFiles << " of " << figure->totalFiles
                                                 << " at risk where the drives hold " << truth.atRiskFiles << " of "
                                                 << truth.totalFiles;
        const QString shown = HomeTexts::protectedCard(HomeTexts::Coverage{truth.totalFiles, truth.atRiskFiles}).value;
        if (!waitUntil([&] { return home.statCards().size() > 1 && home.statCards()[1]->value() == shown; }))
            return ::testing::AssertionFailure() << "Home does not show " << shown.toStdString();
        return ::testing::AssertionSuccess();
    };
    // Backs a library up to another; the copies the run wrote.
    const auto backUp = [&](const Destination& from, const Destination& to) -> std::int64_t {
        const BackupJob::Outcome* outcome = d.backUp(from, {to});
        return outcome ? outcome->copied : -1;
    };

    // A holds twelve photos of two days; B two of its own, and a backup of A's first ten.
    const Date may6 = dates::fromUnixSeconds(1'683'374'400); // 2023-05-06 12:00 UTC
    writePhotos(base / "A/Photos/2023/05", "IMG_", 1, 8, may6);
    writePhotos(base / "A/Photos/2023/05", "IMG_", 9, 2, may6 + 24h);
    writePhotos(base / "B/Photos/2023/05", "DSC_", 1, 2, may6);
    const Destination a = addLibraryAt(fakes, *model, base / "A/Photos");
    const Destination b = addLibraryAt(fakes, *model, base / "B/Photos");
    ASSERT_TRUE(settled(*model));
    ASSERT_EQ(backUp(a, b), 10);
    writePhotos(base / "A/Photos/2023/05", "IMG_", 11, 2, may6 + 24h);
    ASSERT_TRUE(settled(*model));
    const std::vector<std::pair<std::string, stdfs::path>> twoDrives{{"A", a.url()}, {"B", b.url()}};
    ASSERT_EQ(digestCount(twoDrives), (ProtectionSummary{24, 4, false}));
    EXPECT_TRUE(agrees(digestCount(twoDrives)));

    // Both libraries laid out anew: every file moves, and what is known of it moves along.
    requestLayout(*model, PathTemplate({PathComponent::year, PathComponent::fullDate}));
    ASSERT_TRUE(model->layoutChange().pending());
    model->layoutChange().confirm(true);
    ASSERT_TRUE(waitUntil([&] { return !model->layoutChange().running() && model->layoutChange().message(); }, 60000));
    ASSERT_EQ(model->layoutChange().failureCount(), 0);
    ASSERT_FALSE(stdfs::exists(a.url() / "2023/05"));
    ASSERT_TRUE(settled(*model));
    EXPECT_TRUE(agrees(digestCount(twoDrives))) << "after the re-layout";
    // The files the backup read or wrote keep their digests at their new paths.
    EXPECT_EQ(digestsKnown(*model, a), 10) << "after the re-layout";
    EXPECT_EQ(digestsKnown(*model, b), 10) << "after the re-layout";

    // A backed up to the stick.
    const Destination c = addLibraryAt(fakes, *model, base / "C/Backup");
    ASSERT_TRUE(settled(*model));
    ASSERT_EQ(backUp(a, c), 12);
    ASSERT_TRUE(settled(*model));
    const std::vector<std::pair<std::string, stdfs::path>> threeDrives{{"A", a.url()}, {"B", b.url()}, {"C", c.url()}};
    const ProtectionSummary backedUp = digestCount(threeDrives);
    ASSERT_EQ(backedUp, (ProtectionSummary{36, 2, false}));
    EXPECT_TRUE(agrees(backedUp)) << "after the backup to the stick";
    EXPECT_EQ(digestsKnown(*model, c), 12);

    // The stick pulled: what it holds still counts. Plugged back, its driver numbers its files anew.
    ASSERT_NO_FATAL_FAILURE(d.pull(c));
    EXPECT_TRUE(agrees(backedUp)) << "with the stick pulled";
    ASSERT_NO_FATAL_FAILURE(d.plug(c));
    EXPECT_TRUE(agrees(digestCount(threeDrives))) << "after the replug";
    EXPECT_EQ(digestsKnown(*model, c), 12) << "after the replug";

    // Two more photos of a day the stick holds, backed up into the same day folder.
    ASSERT_TRUE(stdfs::exists(c.url() / "2023/2023-05-07/IMG_9.JPG"));
    writePhotos(a.url() / "2023/2023-05-07", "IMG_", 13, 2, may6 + 24h);
    ASSERT_TRUE(settled(*model));
    ASSERT_EQ(backUp(a, c), 2);
    ASSERT_TRUE(settled(*model));
    EXPECT_TRUE(agrees(digestCount(threeDrives))) << "after the second backup";
    EXPECT_EQ(digestsKnown(*model, c), 14) << "after the second backup";
    model->registry().waitForSidecarWrites();
}

// A FAT stick its fusefat driver serves holds a library of the user's photos, backed up from it
// under New York and read under Auckland, where it reads every photo some 17 hours early (the
// driver converts FAT's local times through its zone): one fact about the stick, which the index
// takes for one because the zone its rows were read in is not the zone it runs in now. Home still
// agrees with the count, plugged in and pulled, and a backup from it adds to what it read.
TEST(Protection, HomeAgreesWithADigestCountOfAFatStickReadInAnotherZone)
{
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    dates::refreshZone();
    StickDrives d;
    if (std::string why; !d.mount("zone", {{"AAAA-1111", "A"}}, why, FuseDrive::Driver::fat)) GTEST_SKIP() << why;
    const stdfs::path& base = d.base;
    auto& model = d.model;
    const Date may6 = dates::fromUnixSeconds(1'683'374'400); // 2023-05-06 12:00 UTC
    writePhotos(base / "C/Photos/2023/05", "IMG_", 1, 10, may6);
    const Destination c = addLibraryAt(d.fakes, *model, base / "C/Photos");
    const Destination a = addLibraryAt(d.fakes, *model, base / "A/Backup");
    ASSERT_TRUE(settled(*model));
    const auto backUp = [&]() -> std::int64_t {
        const BackupJob::Outcome* outcome = d.backUp(c, {a});
        return outcome ? outcome->copied : -1;
    };
    const std::vector<std::pair<std::string, stdfs::path>> drives{{"A", a.url()}, {"C", c.url()}};
    // The figure equals the count of the drives as they were when last plugged in.
    ProtectionSummary truth;
    const auto agrees = [&](const char* when) {
        if (model->registry().isAvailable(c)) truth = digestCount(drives);
        EXPECT_EQ(model->registry().protection(), truth) << when;
    };
    ASSERT_EQ(backUp(), 10);
    writePhotos(base / "C/Photos/2023/05", "IMG_", 11, 1, may6); // on the stick alone
    ASSERT_TRUE(settled(*model));
    ASSERT_EQ(digestCount(drives), (ProtectionSummary{21, 1, false}));
    agrees("backed up under New York");
    // Plugged in where the machine now runs: the application and the stick's driver share its zone.
    ASSERT_NO_FATAL_FAILURE(d.pull(c));
    ASSERT_NO_FATAL_FAILURE(d.plug(c, "Pacific/Auckland"));
    const auto photo = fs::stat(c.url() / "2023/05/IMG_1.JPG");
    ASSERT_TRUE(photo && photo->modificationTime);
    ASSERT_GE(may6 + 3s - *photo->modificationTime, 16h) << "the stick reads in Auckland";
    agrees("read under Auckland");
    EXPECT_EQ(digestsKnown(*model, c), 10);
    ASSERT_NO_FATAL_FAILURE(d.pull(c));
    agrees("pulled after Auckland");

    // Backed up from under Auckland too, and read there again.
    ASSERT_NO_FATAL_FAILURE(d.plug(c, "Pacific/Auckland"));
    ASSERT_EQ(backUp(), 1);
    ASSERT_TRUE(settled(*model));
    agrees("after a backup under Auckland");
    EXPECT_EQ(digestsKnown(*model, c), 11);
    ASSERT_NO_FATAL_FAILURE(d.pull(c));
    agrees("pulled after the backup under Auckland");
    model->registry().waitForSidecarWrites();
}

// What a drive shows: every entry below root with its size, modification time and bytes.
std::map<std::string, std::tuple<bool, std::int64_t, std::int64_t, std::int64_t, std::string>> listing(const stdfs::path& root)
{
    std::map<std::string, std::tuple<bool, std::int64_t, std::int64_t, std::int64_t, std::string>> out;
    for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        out[it->path().lexically_relative(root).string()] = {S_ISDIR(st.st_mode), st.st_size, st.st_mtim.tv_sec,
                                                             st.st_mtim.tv_nsec, S_ISREG(st.st_mode) ? readFile(it->path()) : ""};
    }
    return out;
}

// A library and a backup target on a FAT stick its fusefat driver serves (a driver that writes
// folder entries into files it already stored): the backup to it is refused, its plan and the run
// saying why with the driver's name and what to do; a backup from it runs; the layout change
// fails that library with the same words, and so does its settings file; nothing on the stick
// changes (names, sizes, times, bytes). Its photos are still indexed, shown in the calendar and
// counted on Home.
TEST(Protection, ALibraryAndABackupTargetOnAFuseFatStickAreReadAndNeverWritten)
{
    StickDrives d;
    if (std::string why; !d.mount("refused", {{"AAAA-1111", "A"}, {"BBBB-2222", "B"}}, why, FuseDrive::Driver::fat))
        GTEST_SKIP() << why;
    const stdfs::path& base = d.base;
    auto& model = d.model;
    const Date may6 = dates::fromUnixSeconds(1'683'374'400); // 2023-05-06 12:00 UTC
    writePhotos(base / "A/Photos/2023/05", "IMG_", 1, 3, may6);
    writePhotos(base / "C/Photos/2023/05", "DSC_", 1, 4, may6);
    stdfs::create_directories(base / "C/Backup");
    const auto before = listing(base / "C");
    const Destination a = addLibraryAt(d.fakes, *model, base / "A/Photos");
    const Destination b = addLibraryAt(d.fakes, *model, base / "B/Backup");
    const Destination c = addLibraryAt(d.fakes, *model, base / "C/Photos");
    const Destination target = addLibraryAt(d.fakes, *model, base / "C/Backup");
    ASSERT_TRUE(settled(*model));
    const auto namesTheDriver = [](const std::string& text) {
        return text.find("fusefat") != std::string::npos &&
               text.find("Unmount the drive and plug it in again") != std::string::npos &&
               text.find("the system's FAT driver") != std::string::npos;
    };

    // Read: indexed, in the calendar, and counted on Home.
    HomeTab home(*model);
    home.show();
    EXPECT_TRUE(homeShows(*model, home, digestCount({{"A", a.url()}, {"C", c.url()}}))) << "read from the stick";
    model->calendar().reloadDayStats();
    const auto onCalendar = [&] {
        std::int64_t files = 0;
        for (const auto& [day, stat] : model->calendar().dayStats()) files += stat.fileCount;
        return files;
    };
    EXPECT_TRUE(waitUntil([&] { return onCalendar() == 7; })) << onCalendar() << " photos on the calendar";

    // The backup to it: the plan says why there is none, and a run is refused with the same words.
    model->backup().chooseSource(a.id);
    model->backup().chooseTargets({target.id});
    ASSERT_TRUE(waitUntil([&] { return model->backup().planState().kind == BackupJob::PlanState::Kind::failed; }, 60000));
    ASSERT_TRUE(model->backup().planState().problem);
    EXPECT_TRUE(namesTheDriver(BackupTexts::problem(*model->backup().planState().problem).toStdString()))
        << BackupTexts::problem(*model->backup().planState().problem).toStdString();
    model->backup().run();
    ASSERT_TRUE(waitUntil([&] { return !model->backup().running(); }, 60000));
    ASSERT_TRUE(model->backup().error());
    EXPECT_EQ(model->backup().error()->kind, MirrorProblem::Kind::writesRefused);
    EXPECT_TRUE(namesTheDriver(BackupTexts::problem(*model->backup().error()).toStdString()))
        << BackupTexts::problem(*model->backup().error()).toStdString();
    EXPECT_FALSE(model->backup().lastOutcome());

    // A backup from it runs.
    const BackupJob::Outcome* outcome = d.backUp(c, {b});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->complete());
    EXPECT_EQ(outcome->copied, 4);
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(listing(base / "C"), before) << "the stick changed";

    // A layout change: the stick's library fails with the words, the others move.
    requestLayout(*model, PathTemplate({PathComponent::year, PathComponent::fullDate}));
    ASSERT_TRUE(model->layoutChange().pending());
    model->layoutChange().confirm(true);
    ASSERT_TRUE(waitUntil([&] { return !model->layoutChange().running() && model->layoutChange().message(); }, 60000));
    EXPECT_EQ(model->layoutChange().failureCount(), 1);
    EXPECT_TRUE(namesTheDriver(*model->layoutChange().message())) << *model->layoutChange().message();
    EXPECT_TRUE(stdfs::exists(a.url() / "2023/2023-05-06/IMG_1.JPG"));
    model->registry().waitForSidecarWrites();
    ASSERT_TRUE(model->registry().sidecarError(c.id));
    EXPECT_TRUE(namesTheDriver(*model->registry().sidecarError(c.id))) << *model->registry().sidecarError(c.id);
    // fusefat may hand wrong bytes to two reads of one file that overlap: the stick is read once
    // the application has stopped reading it.
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(listing(base / "C"), before) << "the stick changed";
}

// Holds the model's index walks until let go.
class WalkHold {
public:
    void hold(bool on)
    {
        {
            std::lock_guard lock(mutex_);
            held_ = on;
        }
        changed_.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !held_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
};

// A library is walked as soon as it is added, and a layout change drops the folder times of the
// libraries whose files it moves: until every mounted library's index is walked, Home claims no
// share ("Building the index …") and no "Everything is backed up".
TEST(Protection, HomeClaimsNoShareWhileAMountedLibrarysIndexIsBeingBuilt)
{
    const stdfs::path base = makeFolder("building");
    VolumeFixture volumes;
    FakeServices fakes;
    volumes.mountFolders(base, {{"AAAA-1111", "A"}, {"BBBB-2222", "B"}}, *fakes.services);
    auto model = fakes.makeModel();
    HomeTab home(*model);
    home.show();
    WalkHold walks;
    auto realWalk = model->calendar().indexWorker().walk;
    model->calendar().indexWorker().walk = [&](ImportDatabase& db, const stdfs::path& root, const PathTemplate& layout,
                                               std::stop_token stop, bool everyFile) {
        walks.pass();
        return realWalk(db, root, layout, stop, everyFile);
    };
    const auto protectedCard = [&]() -> std::pair<QString, QString> {
        if (home.statCards().size() < 2) return {};
        return {home.statCards()[1]->value(), home.statCards()[1]->detail()};
    };
    const auto building = [&](int walked, int mounted) {
        const bool landed = waitUntil([&] {
            return model->registry().protectionCurrent() &&
                   model->registry().indexBuild() == LibraryRegistry::IndexBuild{walked, mounted, {}};
        });
        const auto shown = HomeTexts::protectedCard(std::nullopt, false, HomeTexts::IndexBuild{walked, mounted, {}});
        return landed && waitUntil([&] { return protectedCard() == std::pair{shown.value, shown.detail}; });
    };
    const auto counted = [&](std::int64_t total) {
        const bool landed = waitUntil([&] {
            return !model->calendar().backgroundIndexing() && model->registry().protectionCurrent() &&
                   !model->registry().indexBuild();
        });
        const auto shown = HomeTexts::protectedCard(HomeTexts::Coverage{total, 0}, false);
        return landed && model->registry().protection() == ProtectionSummary{total, 0, false} &&
               waitUntil([&] { return protectedCard() == std::pair{shown.value, shown.detail}; });
    };
    requestLayout(*model, PathTemplate({PathComponent::year, PathComponent::monthNumber}));
    const Date may6 = dates::fromUnixSeconds(1'683'374'400);
    writePhotos(base / "A/Photos/2023/05", "IMG_", 1, 3, may6);
    writePhotos(base / "B/Photos/2023/05", "IMG_", 1, 3, may6); // a backup of A
    const auto add = [&](const stdfs::path& folder) {
        fakes.folderChooser->answers.push_back({QString::fromStdString(folder.string())});
        EXPECT_TRUE(model->registry().addLibrary());
        return model->registry().config().destinations.back();
    };

    walks.hold(true);
    const Destination a = add(base / "A/Photos");
    model->registry().refreshLibraryStats();
    EXPECT_TRUE(building(0, 1)) << "A added, its walk under way";
    walks.hold(false);
    ASSERT_TRUE(waitUntil([&] { return model->database()->indexedFiles(a.path).size() == 3; })) << "walked at once";
    ASSERT_TRUE(waitUntil([&] { return !model->registry().indexBuild() && model->registry().protectionCurrent(); }));
    EXPECT_EQ(model->registry().protection(), (ProtectionSummary{3, 3, true}));

    walks.hold(true);
    const Destination b = add(base / "B/Photos");
    model->registry().refreshLibraryStats();
    EXPECT_TRUE(building(1, 2)) << "B added";
    walks.hold(false);
    EXPECT_TRUE(counted(6)) << "both walked";

    // Both laid out anew: Home waits for the walks that find the files at their new places.
    walks.hold(true);
    requestLayout(*model, PathTemplate({PathComponent::year, PathComponent::fullDate}));
    ASSERT_TRUE(model->layoutChange().pending());
    model->layoutChange().confirm(true);
    ASSERT_TRUE(waitUntil([&] { return !model->layoutChange().running() && model->layoutChange().message(); }, 60000));
    ASSERT_FALSE(stdfs::exists(a.url() / "2023/05"));
    EXPECT_TRUE(building(0, 2)) << "after the layout change";
    walks.hold(false);
    EXPECT_TRUE(counted(6)) << "after the walks of the layout change";
    model->registry().waitForSidecarWrites();
}

// A layout change that fails every move of one library still dropped that library's folder
// times: it is walked all the same, and a library whose walk fails is named on Home instead of
// being waited for; Refresh Index then brings the figure.
TEST(Protection, EveryLibraryOfAFinishedLayoutChangeIsWalkedOrNamed)
{
    const stdfs::path base = makeFolder("walkedOrNamed");
    VolumeFixture volumes;
    FakeServices fakes;
    volumes.mountFolders(base, {{"AAAA-1111", "A"}, {"BBBB-2222", "B"}}, *fakes.services);
    auto model = fakes.makeModel();
    HomeTab home(*model);
    home.show();
    requestLayout(*model, PathTemplate({PathComponent::year, PathComponent::monthNumber}));
    const Date may6 = dates::fromUnixSeconds(1'683'374'400);
    writePhotos(base / "A/Photos/2023/05", "IMG_", 1, 3, may6);
    writePhotos(base / "B/Photos/2023/05", "IMG_", 1, 3, may6);
    const Destination a = addLibraryAt(fakes, *model, base / "A/Photos");
    const Destination b = addLibraryAt(fakes, *model, base / "B/Photos");
    ASSERT_TRUE(settled(*model));
    ASSERT_FALSE(model->registry().indexBuild());
    // A file stands where A's photos would go: each of its moves fails. B's walks fail.
    writeFile(a.url() / "2023/2023-05-06", "not a folder");
    auto realWalk = model->calendar().indexWorker().walk;
    std::atomic<bool> failB = true;
    model->calendar().indexWorker().walk = [&](ImportDatabase& db, const stdfs::path& root, const PathTemplate& layout,
                                               std::stop_token stop, bool everyFile) {
        if (failB && root == b.url()) throw std::runtime_error("B unreadable");
        return realWalk(db, root, layout, stop, everyFile);
    };
    requestLayout(*model, PathTemplate({PathComponent::year, PathComponent::fullDate}));
    model->layoutChange().confirm(true);
    ASSERT_TRUE(waitUntil([&] { return !model->layoutChange().running() && model->layoutChange().message(); }, 60000));
    ASSERT_EQ(model->layoutChange().failureCount(), 3);
    ASSERT_TRUE(stdfs::exists(a.url() / "2023/05/IMG_1.JPG"));

    const LibraryRegistry::IndexBuild named{1, 2, {b.name}};
    EXPECT_TRUE(waitUntil([&] {
        return !model->calendar().backgroundIndexing() && model->registry().protectionCurrent() &&
               model->registry().indexBuild() == named;
    })) << "A walked, B named";
    const auto shown = HomeTexts::protectedCard(std::nullopt, false, HomeTexts::IndexBuild{1, 2, {QString::fromStdString(b.name)}});
    EXPECT_EQ(shown.detail, QString::fromStdString("Couldn\u2019t read \u201C" + b.name +
                                                   "\u201D \u2014 Calendar \u25B8 Refresh Index to try again"));
    EXPECT_TRUE(waitUntil([&] {
        return home.statCards().size() > 1 && home.statCards()[1]->value() == shown.value &&
               home.statCards()[1]->detail() == shown.detail;
    }));

    failB = false;
    ASSERT_TRUE(settled(*model));
    EXPECT_FALSE(model->registry().indexBuild());
    EXPECT_EQ(model->registry().protection(), (ProtectionSummary{6, 0, false}));
    model->registry().waitForSidecarWrites();
}

// Every folder below root (and root) last changed an hour ago: a walk trusts their times.
void ageFolders(const stdfs::path& root)
{
    const auto hourAgo = stdfs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& e : stdfs::recursive_directory_iterator(root))
        if (e.is_directory()) stdfs::last_write_time(e.path(), hourAgo);
    stdfs::last_write_time(root, hourAgo);
}

// Files given to a library outside the application reach its index without Refresh Index: at
// the next launch, whose walk lists the changed folders of every mounted library, and after a
// backup that read files of a folder whose time did not move (a copy that keeps folder times).
// Home's count and the backup source's count follow.
TEST(Protection, FilesAddedOutsideTheApplicationReachTheIndexAtLaunchAndAfterABackupReadsThem)
{
    const stdfs::path base = makeFolder("outside");
    VolumeFixture volumes;
    FakeServices fakes;
    volumes.mountFolders(base, {{"AAAA-1111", "A"}, {"BBBB-2222", "B"}}, *fakes.services);
    auto model = fakes.makeModel();
    requestLayout(*model, PathTemplate({PathComponent::year, PathComponent::monthNumber}));
    const Date may6 = dates::fromUnixSeconds(1'683'374'400);
    writePhotos(base / "A/Photos/2023/05", "IMG_", 1, 3, may6);
    stdfs::create_directories(base / "B/Backup");
    ageFolders(base / "A/Photos");
    const Destination a = addLibraryAt(fakes, *model, base / "A/Photos");
    const Destination b = addLibraryAt(fakes, *model, base / "B/Backup");
    ASSERT_TRUE(settled(*model));
    ASSERT_EQ(model->registry().indexedFileCount(a.id), 3);
    // A's count as Home and the backup's source list read it (its library stats).
    const auto counts = [&](std::int64_t files) {
        return waitUntil([&] {
            const auto& stats = model->registry().libraryStats();
            return !model->calendar().backgroundIndexing() && stats.count(a.id) && stats.at(a.id).fileCount == files &&
                   model->registry().indexedFileCount(a.id) == files;
        });
    };

    // Two photos in a new month while the application was not running.
    model->registry().waitForSidecarWrites();
    model.reset();
    writePhotos(base / "A/Photos/2023/06", "IMG_", 4, 2, may6 + 744h);
    model = fakes.makeModel();
    EXPECT_TRUE(counts(5)) << "after the relaunch";

    // Two more copied into May keeping its folder's time: the automatic walk trusts the time.
    const stdfs::path may = base / "A/Photos/2023/05";
    const auto mayTime = stdfs::last_write_time(may);
    writePhotos(may, "IMG_", 6, 2, may6);
    stdfs::last_write_time(may, mayTime);
    model->calendar().autoIndex({a.url()});
    ASSERT_TRUE(counts(5));
    // A backup reads them: their folder is walked when it ends.
    model->backup().chooseSource(a.id);
    model->backup().chooseTargets({b.id});
    model->backup().run();
    ASSERT_TRUE(waitUntil([&] { return !model->backup().running(); }, 60000));
    ASSERT_TRUE(model->backup().lastOutcome());
    EXPECT_EQ(model->backup().lastOutcome()->copied, 7);
    EXPECT_TRUE(counts(7)) << "after the backup";
    model->registry().waitForSidecarWrites();
}

// ---- End to end: one library backed up to a folder drive and to a FAT stick, through what a
// user does to the files and the jobs the user then runs.

const PathTemplate kYearAndDay({PathComponent::year, PathComponent::fullDate});

// The other process of the test below: a launch that changes the layout to year and day, or
// finishes that change, and is killed before the VESK_TEST_KILL_AT_RENAME-th rename into the
// folder VESK_TEST_KILL_INTO (other writes, such as the sidecars', do not count).
TEST(Protection, KilledLayoutChangeChild)
{
    const char* killAt = std::getenv("VESK_TEST_KILL_AT_RENAME");
    const char* into = std::getenv("VESK_TEST_KILL_INTO");
    if (!killAt || !into) GTEST_SKIP() << "run by EndToEndHomeAndEachBackupLineAgreeWithADigestCountOfTheDrives";
    takeParentHome();
    FakeServices fakes;
    VolumeFixture().use(*fakes.services); // the drives the parent's mount table names
    auto model = fakes.makeModel();
    ASSERT_TRUE(waitUntil([&] { return !model->calendar().backgroundIndexing(); }, 60000));
    const auto renames = std::make_shared<std::atomic<long>>(0);
    const long last = std::stol(killAt);
    const std::string folder = std::string(into) + "/";
    for (const io::Op op : {io::Op::rename, io::Op::renameNoReplace})
        io::Faults::onEach(op, [renames, last, folder] {
            if (io::Faults::target().starts_with(folder) && ++*renames == last) ::raise(SIGKILL);
        });
    requestLayout(*model, kYearAndDay);
    ASSERT_TRUE(model->layoutChange().pending());
    model->layoutChange().confirm(true);
    waitUntil([&] { return !model->layoutChange().running() && model->layoutChange().message(); }, 60000);
    io::Faults::reset();
    ADD_FAILURE() << "the layout change ended after " << renames->load() << " renames into " << into;
}

// The other process of the test below, a launch in the zone VESK_TEST_ZONE names after the stick
// was plugged in there: Home equals a count by SHA-256 of the libraries VESK_TEST_LIBRARIES names
// (one "drive:folder" a line).
TEST(Protection, ZoneMoveChild)
{
    const char* named = std::getenv("VESK_TEST_LIBRARIES");
    if (!named || !std::getenv("VESK_TEST_ZONE"))
        GTEST_SKIP() << "run by EndToEndHomeAndEachBackupLineAgreeWithADigestCountOfTheDrives";
    takeParentHome();
    std::vector<std::pair<std::string, stdfs::path>> libraries;
    std::istringstream lines(named);
    for (std::string line; std::getline(lines, line);)
        if (const auto colon = line.find(':'); colon != std::string::npos)
            libraries.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    FakeServices fakes;
    VolumeFixture().use(*fakes.services);
    auto model = fakes.makeModel();
    HomeTab home(*model);
    home.show();
    ASSERT_TRUE(settled(*model));
    const ProtectionSummary truth = digestCount(libraries);
    EXPECT_EQ(truth, (ProtectionSummary{690, 90, false}));
    EXPECT_TRUE(homeShows(*model, home, truth)) << "read under " << std::getenv("VESK_TEST_ZONE");
    model->registry().waitForSidecarWrites();
}

// After each of: a photo edited in place at its size with its time put back (also before any
// backup, right after Refresh Index), and put back again;
// a backup copy grown in place, and put back; a library of 300 photos added and backed up; a
// layout change killed twice and finished; and every photo on the stick and 30 copies on the
// folder drive rewritten at their size and re-dated an hour later in the zone they were written
// in (no zone change, also before any backup, right after Refresh Index), followed by what a user
// runs (Refresh Index, and each backup whose plan has files to copy or check), Home's Protected
// card equals a count by SHA-256 of every file of every drive, and each backup's line says
// "In sync" exactly when none of its libraries' files is at risk. Last, the stick and the
// application move to another zone, and Home still equals the count.
TEST(Protection, EndToEndHomeAndEachBackupLineAgreeWithADigestCountOfTheDrives)
{
    StickDrives d;
    if (std::string why; !d.mount("end-to-end", {{"AAAA-1111", "A"}, {"BBBB-2222", "B"}}, why)) GTEST_SKIP() << why;
    auto& model = d.model;
    writePhotos(d.base / "A/Photos/2023/05", "IMG_", 1, 30, kMay2023);
    const Destination photos = addLibraryAt(d.fakes, *model, d.base / "A/Photos");
    const Destination backup = addLibraryAt(d.fakes, *model, d.base / "B/Backup");
    const Destination stick = addLibraryAt(d.fakes, *model, d.base / "C/Backup");
    std::vector<std::pair<std::string, stdfs::path>> libraries{
        {"A", photos.url()}, {"B", backup.url()}, {"C", stick.url()}};
    struct Backup {
        Destination source;
        std::vector<Destination> targets;
    };
    std::vector<Backup> backups{{photos, {backup, stick}}};

    std::unique_ptr<HomeTab> home;
    std::unique_ptr<MirrorTab> mirror;
    const auto launch = [&] {
        if (!model) model = d.fakes.makeModel();
        home = std::make_unique<HomeTab>(*model);
        home->show();
        mirror = std::make_unique<MirrorTab>(*model, 62, 14, 2);
        mirror->show();
    };
    const auto quit = [&] {
        home.reset();
        mirror.reset();
        model->registry().waitForSidecarWrites();
        model.reset();
    };
    const auto choose = [&](const Backup& b) {
        std::set<Uuid> ids;
        for (const Destination& t : b.targets) ids.insert(t.id);
        model->backup().chooseSource(b.source.id);
        model->backup().chooseTargets(ids);
        return d.planned();
    };
    // Refresh Index, then each backup whose plan has files to copy or to check.
    const auto catchUp = [&] {
        ASSERT_TRUE(settled(*model));
        for (const Backup& b : backups) {
            const MirrorPlan* plan = choose(b);
            ASSERT_TRUE(plan);
            const bool work = std::any_of(plan->targets.begin(), plan->targets.end(),
                                          [](const auto& t) { return t.filesToCopy > 0 || t.filesToCheck > 0; });
            if (work) {
                ASSERT_TRUE(d.backUp(b.source, b.targets)) << b.source.name;
            }
        }
    };
    // Home shows the count, and each backup's line claims "In sync" exactly when none of the files
    // of its libraries is at risk. Returns the count.
    const auto agrees = [&](const std::string& when) {
        std::map<stdfs::path, std::vector<stdfs::path>> atRiskIn;
        const ProtectionSummary truth = digestCount(libraries, &atRiskIn);
        std::string named;
        for (const auto& [library, files] : atRiskIn)
            for (const stdfs::path& file : files) named += " " + file.string();
        EXPECT_TRUE(homeShows(*model, *home, truth)) << when << "; at risk:" << named;
        for (const Backup& b : backups) {
            EXPECT_TRUE(choose(b)) << when;
            std::size_t atRisk = atRiskIn[b.source.url()].size();
            for (const Destination& t : b.targets) atRisk += atRiskIn[t.url()].size();
            const auto inSync = [&] {
                const QStringList texts = mirror->texts();
                return std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith("In sync"); });
            };
            EXPECT_TRUE(waitUntil([&] { return inSync() == (atRisk == 0); }))
                << when << ": " << b.source.name << "'s line reads " << mirror->texts().join(" | ").toStdString()
                << " where " << atRisk << " of its files are at risk";
        }
        return truth;
    };
    launch();
    ASSERT_NO_FATAL_FAILURE(catchUp());
    EXPECT_EQ(agrees("backed up"), (ProtectionSummary{90, 0, false}));

    // A photo edited in place, then Refresh Index before any backup: its digest is dropped, so it
    // is at risk at once, never matched with its old copies by name, size and time, and the
    // plan's line says so too. Then the run finds its copies differ and keeps them.
    const stdfs::path edited = photos.url() / "2023/05/IMG_7.JPG";
    ASSERT_NO_FATAL_FAILURE(editInPlace(edited));
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(agrees("a photo edited in place, then Refresh Index"), (ProtectionSummary{90, 1, false}));
    ASSERT_NO_FATAL_FAILURE(catchUp());
    EXPECT_EQ(agrees("a photo edited in place"), (ProtectionSummary{90, 1, false}));
    ASSERT_NO_FATAL_FAILURE(editInPlace(edited));
    ASSERT_NO_FATAL_FAILURE(catchUp());
    EXPECT_EQ(agrees("the edit undone"), (ProtectionSummary{90, 0, false}));

    // A copy on the folder drive grown in place, at a new time.
    const stdfs::path grown = backup.url() / "2023/05/IMG_12.JPG";
    const std::string was = readFile(grown);
    const Date wasTime = *fs::stat(grown)->modificationTime;
    std::ofstream(grown, std::ios::app | std::ios::binary) << "grown";
    ASSERT_NO_FATAL_FAILURE(catchUp());
    EXPECT_EQ(agrees("a copy grown in place"), (ProtectionSummary{90, 1, false}));
    writeFile(grown, was);
    fs::setModificationTime(grown, wasTime);
    ASSERT_NO_FATAL_FAILURE(catchUp());
    EXPECT_EQ(agrees("the copy as it was"), (ProtectionSummary{90, 0, false}));

    // A library of 300 photos added: counted by its own walk, then backed up to the folder drive.
    for (int i = 1; i <= 300; ++i)
        writeMedia(d.base / "A/Trip/2023/06" / ("TRIP_" + std::to_string(i) + ".JPG"), "trip photo " + std::to_string(i),
                   kMay2023 + 720h + std::chrono::seconds(2 * i + 1));
    const Destination trip = addLibraryAt(d.fakes, *model, d.base / "A/Trip");
    libraries.emplace_back("A", trip.url());
    EXPECT_TRUE(homeShows(*model, *home, digestCount(libraries))) << "the library added";
    EXPECT_EQ(digestCount(libraries), (ProtectionSummary{390, 300, false}));
    const Destination tripBackup = addLibraryAt(d.fakes, *model, d.base / "B/Trip");
    libraries.emplace_back("B", tripBackup.url());
    backups.push_back({trip, {tripBackup}});
    ASSERT_NO_FATAL_FAILURE(catchUp());
    EXPECT_EQ(agrees("the new library backed up"), (ProtectionSummary{690, 0, false}));

    // A layout change killed twice part-way, the application launched again after each kill, and
    // the change finished.
    quit();
    // The first kill comes while the stick's photos move, the second while the added library's do.
    const auto filesIn = [](const stdfs::path& folder) {
        return stdfs::exists(folder) ? std::distance(stdfs::directory_iterator(folder), stdfs::directory_iterator()) : 0;
    };
    struct Kill {
        long rename;
        stdfs::path from, to; // a folder of the old layout and its folder in the new
    };
    // The stick has neither RENAME_NOREPLACE nor hard links: each photo's move there is a refused
    // rename, then a rename over a reservation of its new name; the 16th leaves the 8th photo's
    // reservation standing beside it.
    for (const Kill& kill : {Kill{16, stick.url() / "2023/05", stick.url() / "2023/2023-05-06"},
                             Kill{100, trip.url() / "2023/06", trip.url() / "2023/2023-06-05"}}) {
        const int status = runTestInChild("Protection.KilledLayoutChangeChild",
                                          {"VESK_TEST_KILL_AT_RENAME=" + std::to_string(kill.rename),
                                           "VESK_TEST_KILL_INTO=" + kill.to.string()});
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
        EXPECT_TRUE(filesIn(kill.from) > 0 && filesIn(kill.to) > 0) << kill.from << " part-way";
        launch();
        EXPECT_FALSE(model->layoutChange().librariesBehind().empty()) << "killed at rename " << kill.rename;
        EXPECT_EQ(digestCount(libraries), (ProtectionSummary{690, 0, false})) << "killed at rename " << kill.rename;
        EXPECT_TRUE(homeShows(*model, *home, digestCount(libraries))) << "killed at rename " << kill.rename;
        quit();
    }
    launch();
    // The change finishes only on the drives the launch has found mounted: all of them.
    ASSERT_TRUE(waitUntil([&] {
        const auto& all = model->registry().config().destinations;
        return std::all_of(all.begin(), all.end(), [&](const Destination& l) { return model->registry().isAvailable(l); });
    }));
    requestLayout(*model, kYearAndDay);
    ASSERT_TRUE(model->layoutChange().pending());
    model->layoutChange().confirm(true);
    ASSERT_TRUE(waitUntil([&] { return !model->layoutChange().running() && model->layoutChange().message(); }, 60000));
    EXPECT_EQ(model->layoutChange().failureCount(), 0);
    EXPECT_TRUE(model->layoutChange().librariesBehind().empty());
    // Every file of the stick in its new place, and nothing the kills left (the library's own
    // folder apart).
    std::vector<std::string> stickFiles;
    for (auto it = stdfs::recursive_directory_iterator(stick.url()); it != stdfs::recursive_directory_iterator(); ++it)
        if (it->path() == stick.url() / ".vesk") it.disable_recursion_pending();
        else if (!it->is_directory()) stickFiles.push_back(stdfs::relative(it->path(), stick.url()).string());
    std::sort(stickFiles.begin(), stickFiles.end());
    std::vector<std::string> laidOut;
    for (int i = 1; i <= 30; ++i) laidOut.push_back("2023/2023-05-06/IMG_" + std::to_string(i) + ".JPG");
    std::sort(laidOut.begin(), laidOut.end());
    ASSERT_EQ(stickFiles, laidOut);
    EXPECT_TRUE(homeShows(*model, *home, digestCount(libraries))) << "the layout change finished";
    EXPECT_EQ(digestCount(libraries), (ProtectionSummary{690, 0, false}));
    ASSERT_NO_FATAL_FAILURE(catchUp());
    EXPECT_EQ(agrees("after the layout change"), (ProtectionSummary{690, 0, false}));

    // Every photo on the stick, and 30 of the added library's copies on the folder drive, rewritten
    // at their size and re-dated an hour later in the zone they were written in (no zone change).
    // Refresh Index before any backup: each is at risk at once, and so is each of the added
    // library's photos whose one copy changed; no line says "In sync" beside files to check.
    const auto photosIn = [](const stdfs::path& root) {
        std::vector<stdfs::path> found;
        for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it)
            if (it->path().filename().string().starts_with(".")) {
                if (it->is_directory()) it.disable_recursion_pending();
            } else if (it->is_regular_file()) {
                found.push_back(it->path());
            }
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<stdfs::path> onStick = photosIn(stick.url());
    ASSERT_EQ(onStick.size(), 30u);
    std::vector<stdfs::path> redated = photosIn(tripBackup.url());
    ASSERT_EQ(redated.size(), 300u);
    redated.resize(30);
    redated.insert(redated.end(), onStick.begin(), onStick.end());
    for (const stdfs::path& file : redated) ASSERT_NO_FATAL_FAILURE(editInPlace(file, 1h));
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(agrees("60 copies re-dated, then Refresh Index"), (ProtectionSummary{690, 90, false}));
    ASSERT_NO_FATAL_FAILURE(catchUp());
    EXPECT_EQ(agrees("60 copies re-dated"), (ProtectionSummary{690, 90, false}));
    quit();

    // The stick plugged in where the machine has moved to, and the application launched there:
    // Home still equals the count.
    ASSERT_TRUE(d.stick->unplug());
    ASSERT_TRUE(d.stick->plug("Europe/Berlin"));
    std::string named;
    for (const auto& [drive, root] : libraries) named += drive + ":" + root.string() + "\n";
    const int status = runTestInChild("Protection.ZoneMoveChild",
                                      {"VESK_TEST_ZONE=Europe/Berlin", "VESK_TEST_LIBRARIES=" + named});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
