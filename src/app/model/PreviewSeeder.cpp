/*
 * Fills the application state with sample data for one preview screen, on the state's own thread.
 * seed first lays down what every screen shares: libraries whose folders are made under a private
 * per-user fixture root, first-run drive choices, library statistics, two past import sessions,
 * one detected card, up to twelve scanned files from the demo photos and a calendar. It then picks
 * the section and seeds the phase, run or model the chosen screen needs. Each fixture folder is
 * recorded against the "/media/<user>/<name>" place where a drive of that name would mount, and
 * that map is handed to the registry last. Offline samples point at paths that do not exist, and
 * dates are built by counting calendar days, not by adding hours.
 */
#include "app/model/PreviewSeeder.h"
#include "core/base/CalendarDay.h"

#include "app/model/AppState.h"
#include "core/store/LibrarySidecar.h"
#include "core/insights/DeviceEnvironment.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/insights/DiagnosticsReport.h"
#include "core/insights/Telemetry.h"
#include "core/records/JobStatus.h"
#include "core/records/ScannedFile.h"

#include <QThread>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// Fixed ids let the per-screen cases below name the same libraries again, as in
// chooseLibraries({nvmeID}) and the backup targets.
const Uuid nvmeID = *Uuid::parse("00000000-0000-0000-0000-0000000000A1");
const Uuid t7ID = *Uuid::parse("00000000-0000-0000-0000-0000000000B2");
const Uuid backupID = *Uuid::parse("00000000-0000-0000-0000-0000000000C3");
const Uuid archiveID = *Uuid::parse("00000000-0000-0000-0000-0000000000D4");

// Where the sample libraries point when no safe fixture folder exists: never present.
const std::filesystem::path offlineFixtureBase = "/nonexistent/vesk-preview";

// Where a drive of the given name is mounted for this user ("/media/<user>/<name>"); the sample
// drives, cards and offline libraries live there, as they would on this system.
std::filesystem::path mediaPlace(const std::string& name)
{
    // getpwuid_r fills a caller buffer. When the lookup fails, gives no name, or gives a name
    // holding a slash, "user" is used so the user part stays one path component, as in
    // "/media/user/T7 Touch".
    std::string user;
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        user = found->pw_name;
    if (user.empty() || user.find('/') != std::string::npos) user = "user";
    return std::filesystem::path("/media") / user / name;
}

// Where a sample drive that is not plugged in would be mounted: its own place, a path like the
// user's own drives'. Should a drive of that name be mounted there, a place that is never present
// keeps the sample offline.
std::filesystem::path offlinePlace(const std::string& name)
{
    std::error_code ec;
    const std::filesystem::path place = mediaPlace(name);
    // A stat error (ec set) also falls back to the never-present base, as does a place that
    // already exists.
    if (!std::filesystem::exists(place, ec) && !ec) return place;
    return offlineFixtureBase / name;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, int m, int d)
{
    // Counts from a year that starts in March, so January and February belong to the year before.
    // Tracing 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 +
    // 135080 − 719468 gives 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d)
{
    // Inverse of daysFromCivil: day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence
    // day 1 and month 1; because the month is 2 or less, the year moves forward to 1970.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

// The local start of the calendar day `offset` days after year-month-day (not offset × 24 hours:
// a day with a clock change keeps its place).
std::optional<Date> calendarDay(std::int64_t year, int month, int day, std::int64_t offset)
{
    std::int64_t y = 0;
    int m = 1, d = 1;
    // Adding offset to the day count rolls months and years, so (2026, 1, 31, +1) gives
    // 2026-02-01; a none from localStartOfDay is passed on.
    civilFromDays(daysFromCivil(year, month, day) + offset, y, m, d);
    return dates::localStartOfDay(y, m, d);
}

std::optional<Date> dayBefore(Date dayStart, int days)
{
    // Works from the local date of dayStart, so any time of that day steps back to the start of
    // the earlier day.
    const dates::LocalFields f = dates::localFields(dayStart);
    return calendarDay(f.year, f.month, f.day, -days);
}

// A folder of the fixture root, made through a handle that follows no link; none when it cannot
// be made or is not a real folder.
std::optional<std::filesystem::path> fixtureFolder(const std::optional<std::filesystem::path>& root,
                                                   const std::string& name)
{
    if (!root) return std::nullopt;
    const int rootFd = ::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd < 0) return std::nullopt;
    (void)::mkdirat(rootFd, name.c_str(), 0700);
    // With O_NOFOLLOW and O_DIRECTORY, a symbolic link or a non-folder entry fails here, which
    // gives none.
    const int fd = ::openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(rootFd);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return *root / name;
}

Destination library(const Uuid& id, const std::string& name, const std::filesystem::path& path)
{
    return Destination{id, name, path.string(), std::nullopt};
}

// Sample usage statistics and breadcrumbs, consent given, a backup done and one message queued.
void seedInsights(InsightsModel& insights, bool consentPrompt = false)
{
    // Events are recorded only with consent, so it is given first.
    insights.seedConsent(true);
    // The properties a run on this system records: its own system version and chip.
    Telemetry& telemetry = insights.telemetry();
    const DeviceEnvironment& env = DeviceEnvironment::system();
    // The same card_permission_denied event that grantAccess tracks when the folder chooser is
    // cancelled.
    telemetry.track("error_type", TelemetryKind::error,
                    {TelemetryProperty("kind", "card_permission_denied"), env.osProperty()});
    telemetry.track("feature_used", TelemetryKind::info, {TelemetryProperty("name", "calendar_opened")});
    telemetry.track("import_finished", TelemetryKind::info,
                    {TelemetryProperty("files", TelemetryBucket::fileCount(312)),
                     TelemetryProperty("dur", TelemetryBucket::durationSeconds(95)),
                     TelemetryProperty("media", "raw+jpeg"), TelemetryProperty("dest", "external"),
                     TelemetryProperty("camera", "X-T4"), TelemetryProperty("vesk", env.appVersion()),
                     TelemetryProperty("chip", env.chip())});
    telemetry.track("backup_completed", TelemetryKind::info,
                    {TelemetryProperty("files", "1k–5k"), TelemetryProperty("dur", "372s"),
                     TelemetryProperty("media", "raw+jpeg"), TelemetryProperty("dest", "external"),
                     TelemetryProperty("mirror", "true")});
    DiagnosticsLog& log = insights.diagnostics();
    log.log("card mounted · vol=" + (mediaPlace("Untitled") / "DCIM" / "100MSDCF").string());
    log.log("camera=Fujifilm X-T4 · raw+jpeg · 312 new");
    // A failure this system logs itself (there is no sandbox here to fall back from).
    log.log("ERR card_permission_denied");
    // The log line and the LastBackup record carry the same numbers (2418 files, 2 destinations),
    // and 372 s matches the backup event's duration.
    log.log("backup_ok · 2418 files · 2 dest · sha-256 verified");
    insights.seedLastBackup(DiagnosticsReport::LastBackup{2418, 2, 372, true});
    insights.seedQueuedFeedbackCount(1);
    if (consentPrompt) insights.seedConsentPrompt();
}

} // namespace

std::optional<std::filesystem::path> PreviewSeeder::previewFixtureRoot()
{
    std::filesystem::path root;
    // Prefers the per-user runtime folder. Otherwise it uses the temp folder, or "/tmp" when that
    // cannot be found, with the uid appended, so users sharing a temp folder get separate roots.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        root = std::filesystem::path(runtime) / "vesk-preview";
    } else {
        std::error_code ec;
        std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
        if (ec) tmp = "/tmp";
        root = tmp / ("vesk-preview-" + std::to_string(::getuid()));
    }
    (void)::mkdir(root.c_str(), 0700);
    // Only the user's own real folder, writable by nobody else, holds the sample libraries.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Mode 0755 passes, while 0775 or 0757 fails on a group or other write bit; a folder owned by
    // anyone else fails too, whether it was just made or found.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
                    (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    ::close(fd);
    if (!ok) return std::nullopt;
    return root;
}

std::vector<std::filesystem::path> PreviewSeeder::demoPhotos()
{
    std::error_code ec;
    std::filesystem::path folder;
    // Looked up relative to the working directory, first in it and then one level up.
    for (const char* candidate : {"demo/photos", "../demo/photos"}) {
        if (std::filesystem::is_directory(candidate, ec)) {
            folder = std::filesystem::absolute(candidate, ec).lexically_normal();
            break;
        }
    }
    if (folder.empty()) return {};
    std::vector<std::string> relative;
    std::filesystem::recursive_directory_iterator it(folder, ec), end;
    if (ec) return {};
    // Any error while walking drops the whole list instead of giving a partial set.
    for (; it != end; it.increment(ec)) {
        if (ec) return {};
        if (it->is_directory(ec)) continue;
        std::string rel = it->path().lexically_relative(folder).string();
        std::string lower = rel;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The suffix test ignores case, so "A/IMG_1.JPG" is kept while ".jpeg" files are not.
        if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".jpg") == 0) relative.push_back(std::move(rel));
    }
    // Sorting by relative path gives a fixed order, which the index-based choices in
    // seedScannedFiles and seedCalendar rely on.
    std::sort(relative.begin(), relative.end());
    std::vector<std::filesystem::path> photos;
    photos.reserve(relative.size());
    for (const auto& rel : relative) photos.push_back(folder / rel);
    return photos;
}

PreviewSeeder::PreviewSeeder(AppState& state) : state_(state) {}

void PreviewSeeder::seed(PreviewScreen screen)
{
    assert(QThread::currentThread() == state_.thread());
    state_.previewScreen = screen;

    const std::optional<std::filesystem::path> root = previewFixtureRoot();
    // Without a fixture root every sample folder is a never-present path.
    const std::filesystem::path base = root.value_or(offlineFixtureBase);
    // A sample drive's folder is real, so it counts as mounted, and shown where a drive of its
    // name is mounted.
    std::map<std::string, std::string> shownPaths;
    // With a fixture root the folder is created and its shown place recorded; otherwise the
    // never-present path is returned and nothing is recorded.
    auto folderOf = [&](const std::string& name) {
        const auto folder = fixtureFolder(root, name);
        if (folder) shownPaths[folder->string()] = mediaPlace(name).string();
        return folder.value_or(offlineFixtureBase / name);
    };
    const Destination nvme = library(nvmeID, "NVME internal", folderOf("NVME internal"));
    const Destination backupPlus = library(backupID, "Backup Plus", folderOf("Backup Plus"));
    // offlinePlace creates nothing, so this T7 entry stays unmounted; only the backup screen swaps
    // in a T7 with a real folder.
    const Destination t7Offline = library(t7ID, "T7 Touch", offlinePlace("T7 Touch"));

    // Several screen cases call seedLibraries again and replace this pair.
    state_.registry().seedLibraries({nvme, t7Offline});
    // The first-run setup's drives.
    state_.registry().seedDriveChoices(
        {{"nvme", "NVME internal", mediaPlace("NVME internal"), 470'000'000'000, 1'000'000'000'000},
         {"t7", "T7 Touch", mediaPlace("T7 Touch"), 214'000'000'000, 1'000'000'000'000}});
    state_.cardImport().chooseLibraries({nvmeID});

    using LibraryStat = LibraryRegistry::LibraryStat;
    // The summary's first count is the two libraries' files added up (12030 + 4329 = 16359), and
    // its second equals the T7's count.
    state_.registry().seedStats({{nvmeID, LibraryStat{12030, 920000000000, YearRange{2019, 2026}}},
                          {t7ID, LibraryStat{4329, 310000000000, YearRange{2019, 2023}}}},
                         LibraryRegistry::ProtectionSummary{16359, 4329, false});

    const Date now = state_.now();
    // Times are seconds before now: session 1 started 75600 s (21 hours) ago and ran 600 s, and
    // session 2 started 259200 s (3 days) ago and ran 400 s.
    auto session = [&](std::int64_t id, int startedAgo, int finishedAgo, std::string camera, std::string source,
                       std::int64_t count, std::int64_t bytes) {
        ImportSessionRecord r;
        r.id = id;
        r.startedAt = now - std::chrono::seconds(startedAgo);
        r.finishedAt = now - std::chrono::seconds(finishedAgo);
        r.cameraID = std::move(camera);
        r.sourcePath = std::move(source);
        r.fileCount = count;
        r.totalBytes = bytes;
        r.status = "completed";
        return r;
    };
    state_.importHistory().seed({session(1, 75600, 75000, "Fujifilm", (mediaPlace("Untitled") / "DCIM").string(), 248, 12400000000),
                 session(2, 259200, 258800, "Sony_A7C", (mediaPlace("SONY") / "DCIM").string(), 96, 5100000000)});

    CameraProfile ricoh;
    ricoh.id = "ricoh";
    ricoh.displayName = "Ricoh";
    CardImport::DetectedSource card;
    // The card's folder is never created; the card exists only in the seeded sources, and its id,
    // which chooseSource receives, is this path's string.
    card.volume.url = base / "card";
    card.volume.name = "Untitled";
    card.volume.isRemovable = true;
    card.volume.capacityBytes = 64000000000;
    card.volume.availableBytes = 51000000000;
    card.match = CameraMatch{ricoh, 100};
    card.needsAccess = false;
    state_.cardImport().seedSources({card});
    state_.cardImport().chooseSource(card.id());

    // Scanned files and the calendar are seeded for every screen before the switch picks the
    // section.
    seedScannedFiles(ricoh.displayName);
    seedCalendar();

    switch (screen) {
    case PreviewScreen::home:
    case PreviewScreen::onboarding1:
    case PreviewScreen::onboarding2:
    case PreviewScreen::onboarding3:
        state_.setSection(AppSection::home);
        break;
    case PreviewScreen::importReview:
        state_.setSection(AppSection::importMedia);
        state_.cardImport().seedPhase(CardImport::Phase::readyToImport());
        break;
    case PreviewScreen::importing:
        state_.setSection(AppSection::importMedia);
        state_.cardImport().seedPhase(CardImport::Phase::importing());
        // With twelve scanned files the total is 12; without demo photos it falls back to 58.
        state_.cardImport().seedRun({.fraction = 0.6,
                              .total = state_.cardImport().scannedFiles().empty()
                                           ? 58
                                           : static_cast<int>(state_.cardImport().scannedFiles().size())});
        state_.activity().seedTexts(JobActivity::Job::import, "38.1 MB/s", "about 8 min left");
        state_.registry().seedLibraries({nvme, backupPlus});
        state_.cardImport().chooseLibraries({nvmeID, backupID});
        break;
    case PreviewScreen::safe: {
        state_.setSection(AppSection::importMedia);
        state_.cardImport().seedPhase(CardImport::Phase::finished("made landfall"));
        std::set<std::string> ids;
        // Every scanned file is marked imported, so the finished phase shows the whole card done.
        for (const auto& f : state_.cardImport().scannedFiles()) ids.insert(f.id());
        state_.cardImport().seedRun({.imported = std::move(ids)});
        state_.registry().seedLibraries({nvme, backupPlus});
        state_.cardImport().chooseLibraries({nvmeID, backupID});
        break;
    }
    case PreviewScreen::backup: {
        state_.setSection(AppSection::mirror);
        // Here the T7 gets a real fixture folder through folderOf, so it counts as mounted, and
        // its shown place enters shownPaths before the map is handed over at the end.
        const Destination t7 = library(t7ID, "T7 Touch", folderOf("T7 Touch"));
        const Destination archive = library(archiveID, "Archive 2018", offlinePlace("Archive 2018"));
        state_.registry().seedLibraries({nvme, t7, backupPlus, archive});
        state_.backup().chooseSource(nvmeID);
        state_.backup().chooseTargets({t7ID, backupID});
        state_.backup().seed({.running = true,
                       .paused = false,
                       .fraction = 0.64,
                       // The line a real run shows at this point: the file at hand and its place.
                       .status = JobStatus::file(1348, 2108, "DSC01348.ARW"),
                       .verifies = true});
        break;
    }
    case PreviewScreen::calendar: state_.setSection(AppSection::calendar); break;
    case PreviewScreen::libraries: state_.setSection(AppSection::libraries); break;
    case PreviewScreen::organize:
        state_.setSection(AppSection::organize);
        seedOrganize(nvmeID);
        break;
    case PreviewScreen::history: state_.setSection(AppSection::history); break;
    case PreviewScreen::privacy:
        state_.setSection(AppSection::privacy);
        seedInsights(state_.insights());
        break;
    case PreviewScreen::consent:
        state_.setSection(AppSection::home);
        // The consent screen is the home section with the same insights plus a pending consent
        // prompt.
        seedInsights(state_.insights(), true);
        break;
    case PreviewScreen::feedback:
        state_.setSection(AppSection::helpFeedback);
        seedInsights(state_.insights());
        state_.insights().presentFeedback(FeedbackMessage::Kind::problem);
        break;
    case PreviewScreen::diagnostics:
        state_.setSection(AppSection::helpFeedback);
        seedInsights(state_.insights());
        state_.insights().presentDiagnostics();
        break;
    case PreviewScreen::settings:
        // A library that missed the last layout change, as a relaunch finds it: its files still lie
        // in the layout before, which "Save layout" offers to bring up to the current one.
        state_.setSection(AppSection::settings);
        state_.layoutChange().seedBehind(
            {nvme}, PathTemplate({PathComponent::year, PathComponent::monthNumber, PathComponent::camera}));
        break;
    case PreviewScreen::layoutChange: {
        // A new layout asked for while one library lies in the saved layout and the unplugged one
        // still in an earlier layout.
        state_.setSection(AppSection::settings);
        const PathTemplate earlier({PathComponent::year, PathComponent::monthNumber, PathComponent::camera});
        // Carries a fresh random id, the newly asked layout, both libraries, and the layouts they
        // lie in: the registry's saved template and the earlier one.
        state_.layoutChange().seedPending(LayoutChange::Pending{
            Uuid::random(),
            PathTemplate({PathComponent::year, PathComponent::camera, PathComponent::monthNumberName}),
            {nvme, t7Offline},
            {state_.registry().config().pathTemplate, earlier}});
        break;
    }
    }
    // Handed over after the switch, so a folder made inside a case, such as the backup screen's
    // T7, is included.
    state_.registry().seedShownPaths(std::move(shownPaths));
}

void PreviewSeeder::seedScannedFiles(const std::string& cameraName)
{
    const std::vector<std::filesystem::path> photos = demoPhotos();
    if (photos.empty()) return;
    const Date today = dates::startOfLocalDay(state_.now());
    // If dayBefore fails, yesterday falls back to 24 hours before today's start.
    const Date yesterday = dayBefore(today, 1).value_or(today - std::chrono::hours(24));
    std::vector<ScannedFile> files;
    std::set<std::string> needed;
    const std::size_t count = std::min<std::size_t>(photos.size(), 12);
    for (std::size_t i = 0; i < count; ++i) {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(photos[i], ec);
        ScannedFile f;
        f.sourceURL = photos[i];
        f.fileName = photos[i].filename().string();
        // A size that cannot be read is shown as 8,000,000 bytes.
        f.fileSize = ec ? 8000000 : static_cast<std::int64_t>(size);
        f.mediaType = MediaType::photo;
        // The first six files fall on today and the rest on yesterday, each offset by 1200 s per
        // index, so index 7 is yesterday plus 8400 s (2 h 20 min).
        f.captureDate = (i < 6 ? today : yesterday) + std::chrono::seconds(1200 * static_cast<int>(i));
        f.cameraID = "ricoh";
        f.cameraName = cameraName;
        // The ninth and tenth are already in the libraries.
        if (i != 8 && i != 9) needed.insert(f.id());
        files.push_back(std::move(f));
    }
    state_.cardImport().seedFiles(std::move(files));
    state_.cardImport().seedNeeded(needed, needed);
}

void PreviewSeeder::seedCalendar()
{
    std::map<Date, DayStat> stats;
    // Covers days 0 to 166 counted from 2026-01-01; a day gets a stat only when its value v is 55
    // or more.
    for (std::uint64_t i = 0; i < 167; ++i) {
        // For example, i = 0 gives v = 0 and is skipped, while i = 1 gives 2654435761 % 100 = 61,
        // a day with 8 files.
        const std::uint64_t v = (i * 2654435761ULL) % 100;
        if (v < 55) continue;
        // v from 55 to 74 gives 8 files, 75 to 87 gives 40, 88 to 95 gives 120 and 96 to 99 gives
        // 320; the byte value is n × 9,000,000.
        const std::int64_t n = v < 75 ? 8 : v < 88 ? 40 : v < 96 ? 120 : 320;
        if (auto day = calendarDay(2026, 1, 1, static_cast<std::int64_t>(i))) stats[*day] = DayStat(*day, n, n * 9000000, n);
    }
    const Date today = dates::startOfLocalDay(state_.now());
    const std::optional<Date> yesterday = dayBefore(today, 1);
    const std::optional<Date> twoDaysAgo = dayBefore(today, 2);
    // The last three days are set after the loop, so they overwrite any generated stat falling on
    // the same dates.
    stats[today] = DayStat(today, 124, 1100000000, 124);
    if (yesterday) stats[*yesterday] = DayStat(*yesterday, 58, 520000000, 58);
    if (twoDaysAgo) stats[*twoDaysAgo] = DayStat(*twoDaysAgo, 31, 280000000, 31);
    state_.calendar().seedDayStats(std::move(stats));

    const std::vector<std::filesystem::path> photos = demoPhotos();
    auto slice = [&](std::size_t from, std::size_t to) {
        // Both ends are clamped to the photo count, so with twelve photos today's slice holds
        // photos 10 and 11, and with ten or fewer it is empty.
        from = std::min(from, photos.size());
        to = std::min(to, photos.size());
        return std::vector<std::filesystem::path>(photos.begin() + static_cast<std::ptrdiff_t>(from),
                                                  photos.begin() + static_cast<std::ptrdiff_t>(to));
    };
    std::map<Date, std::vector<std::filesystem::path>> files;
    if (twoDaysAgo) files[*twoDaysAgo] = slice(0, 5);
    if (yesterday) files[*yesterday] = slice(5, 10);
    files[today] = slice(10, 17);
    state_.calendar().seedLoadedDays(std::move(files));
    // The latest seeded day is the one the calendar opens on.
    state_.calendar().selectDay(today);

    // This is the dates library's calendarDay, not this file's offset-based one; the event is
    // seeded only when both days exist.
    const auto start = dates::calendarDay(2026, 3, 14);
    const auto end = dates::calendarDay(2026, 3, 19);
    if (start && end) state_.calendar().seedEvents({LibraryEvent{1, "Goa trip", *start, *end, "#BF6A3A"}});
}

void PreviewSeeder::seedOrganize(const Uuid& libraryID)
{
    // The library's own sidecar in its fixture folder makes it count as mounted, so a plan is shown.
    for (const auto& d : state_.registry().config().destinations) {
        // mediaPlace({}) ends in a separator, "/media/<user>/", so a library placed under the
        // user's media folder is skipped and a sidecar is written only for the matching library
        // elsewhere.
        if (d.id != libraryID || d.path.rfind(mediaPlace({}).string(), 0) == 0) continue;
        // A write that throws, for example at a never-present path, is caught so seeding goes on.
        try {
            LibrarySidecar sidecar;
            sidecar.libraryName = d.name;
            sidecar.write(d.url());
        } catch (const std::exception&) {
            // Without it the screen shows the unmounted library's texts.
        }
    }
    const std::filesystem::path trip = mediaPlace("Backup Plus") / "2019 Trip";
    const std::filesystem::path sd = mediaPlace("Old SD") / "DCIM";
    // Date{} is used when 2019-03-14 has no local start.
    const Date base = dates::localStartOfDay(2019, 3, 14).value_or(Date{});
    std::vector<ScannedFile> files;
    for (int i = 0; i < 18; ++i) {
        char name[32];
        // "%04d" with 4800 + i gives the names DSC04800 to DSC04817.
        std::snprintf(name, sizeof name, "DSC0%04d.ARW", 4800 + i);
        // Every sixth file (indices 0, 6 and 12) gets the "fuji" camera id and the rest "sony";
        // index 3 alone is 41,000,000 bytes.
        const bool fuji = i % 6 == 0;
        files.push_back(ScannedFile{trip / name, name, i == 3 ? 41000000 : 18000000, MediaType::rawPhoto,
                                    base + std::chrono::seconds(i * 800), std::string(fuji ? "fuji" : "sony"),
                                    std::string(fuji ? "Fujifilm" : "Sony_A7R_V"), std::nullopt});
    }
    for (int i = 0; i < 9; ++i) {
        // Nine videos numbered 1000 to 1008, 1200 s apart, with no camera id and the name
        // "Unsorted".
        const std::string name = "XIAOYING_" + std::to_string(1000 + i) + ".mp4";
        files.push_back(ScannedFile{sd / name, name, 90000000, MediaType::video, base + std::chrono::seconds(i * 1200),
                                    std::nullopt, std::string("Unsorted"), std::nullopt});
    }
    // The two sources are the trip folder and the old card's DCIM folder.
    state_.reorganize().seed({{trip, sd}, libraryID, true, std::move(files)});
}

} // namespace vesk
