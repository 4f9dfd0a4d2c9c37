// The usage-statistics store and service.
#include "core/insights/Telemetry.h"
#include "core/insights/TelemetryStore.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace vesk;
using namespace std::chrono_literals;
using Consent = TelemetrySettings::Consent;

namespace {

// Every timestamp in these tests is seconds since 2001, the same form the Fixture clock starts
// from.
Date at(double secondsSince2001) { return dates::fromSecondsSince2001(secondsSince2001); }

struct RecordingSink final : TelemetrySink {
    std::mutex lock; // the service calls its sink on each tracking thread
    std::vector<std::pair<std::string, std::string>> sent; // event name, install identifier
    void send(const TelemetryEvent& event, const std::string& installID) override {
        std::lock_guard guard(lock);
        sent.emplace_back(event.name, installID);
    }
};

struct Fixture {
    test::TempDir dir;
    // A manual clock moves only on advance(), so retention boundaries can be hit to the second.
    ManualClock clock{at(800'000'000)};
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();

    std::filesystem::path settingsFile() const { return dir.path() / "telemetry.json"; }
    std::filesystem::path logFile() const { return dir.path() / "telemetry-log.json"; }
    // Each open builds a new store over the folder, so a second open reads what the first one
    // wrote, as a restart would.
    Telemetry open(const std::filesystem::path& folder) {
        return Telemetry(std::make_shared<TelemetryStore>(folder, clock), sink);
    }
    Telemetry open() { return open(dir.path()); }
    Json settingsOnDisk() const { return json::parse(test::readFile(settingsFile())); }
    std::vector<std::string> namesOnDisk() const {
        std::vector<std::string> names;
        for (const Json& e : json::parse(test::readFile(logFile()))) names.push_back(TelemetryEvent::fromJson(e).name);
        return names;
    }
};

std::vector<std::string> names(const std::vector<TelemetryEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.name);
    return out;
}

} // namespace

TEST(TelemetryStore, FirstStartWritesFreshSettingsAndNoLog) {
    Fixture f;
    // The folder is two levels deep and does not exist yet; opening creates it and writes the
    // settings.
    auto t = f.open(f.dir.path() / "new" / "support");
    EXPECT_EQ(t.settings().consent, Consent::undecided);
    ASSERT_TRUE(Uuid::parse(t.installID()));
    EXPECT_EQ(Uuid::parse(t.installID())->toString(), t.installID());
    const auto folder = f.dir.path() / "new" / "support";
    // The settings file is pretty-printed with a two-space indent.
    EXPECT_EQ(test::readFile(folder / "telemetry.json"),
              "{\n  \"consent\": \"undecided\",\n  \"installID\": \"" + t.installID() + "\"\n}");
    // No log file is written until the first event is recorded.
    EXPECT_FALSE(std::filesystem::exists(folder / "telemetry-log.json"));

    // The identifier survives a restart.
    EXPECT_EQ(f.open(folder).installID(), t.installID());
}

TEST(TelemetryStore, SettingsFilesAreCompletedOrReplaced) {
    {
        Fixture f;
        // A settings file with consent but no installID is completed with a new identifier in
        // place, and no copy is set aside.
        test::writeFile(f.settingsFile(), R"({"consent":"granted"})");
        auto t = f.open();
        EXPECT_EQ(t.settings().consent, Consent::granted);
        EXPECT_EQ(f.settingsOnDisk(), (Json{{"consent", "granted"}, {"installID", t.installID()}}));
        EXPECT_EQ(test::listNames(f.dir.path()).size(), 1u);
    }
    // Both invalid JSON and an unknown consent value make the settings unreadable: the file is
    // kept aside unchanged and fresh defaults replace it, dropping even the KEEP identifier.
    for (const char* bad : {"not json", R"({"consent":"maybe","installID":"KEEP"})"}) {
        Fixture f;
        test::writeFile(f.settingsFile(), bad);
        auto t = f.open();
        EXPECT_EQ(t.settings().consent, Consent::undecided) << bad;
        EXPECT_NE(t.installID(), "KEEP");
        EXPECT_EQ(f.settingsOnDisk()["installID"], t.installID());
        const auto listed = test::listNames(f.dir.path());
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(test::readFile(f.dir.path() / listed[1]), bad); // telemetry.json.unreadable-…
    }
}

TEST(TelemetryStore, UndecodableLogIsKeptAsideAndReplacedByTheNextEvent) {
    Fixture f;
    const std::string bad = R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"a","kind":"info","timestamp":1,)"
                            R"("properties":[]},{"name":"b"}])";
    test::writeFile(f.logFile(), bad);
    auto t = f.open();
    EXPECT_TRUE(t.recentEvents().empty());
    EXPECT_FALSE(std::filesystem::exists(f.logFile())); // renamed aside
    t.setConsent(true);
    t.track("app_launched", TelemetryKind::info, {});
    EXPECT_EQ(f.namesOnDisk(), std::vector<std::string>{"app_launched"});
    const auto listed = test::listNames(f.dir.path());
    // Three files now: the new log, the aside copy and the settings.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1].rfind("telemetry-log.json.unreadable-", 0), 0u);
    EXPECT_EQ(test::readFile(f.dir.path() / listed[1]), bad);
}

// Undecided and denied consent both drop events: nothing is sent and no log file appears.
TEST(Telemetry, TracksOnlyWithConsentAndStoresBeforeSending) {
    Fixture f;
    auto t = f.open();
    t.track("ignored", TelemetryKind::info, {});
    t.setConsent(false);
    t.track("ignored", TelemetryKind::info, {});
    EXPECT_TRUE(f.sink->sent.empty());
    EXPECT_FALSE(std::filesystem::exists(f.logFile()));
    EXPECT_EQ(f.settingsOnDisk()["consent"], "denied");

    t.setConsent(true);
    t.track("app_launched", TelemetryKind::info, {{"vesk", "dev"}});
    f.clock.advance(1s);
    t.track("error_type", TelemetryKind::error, {{"kind", "disk"}});
    t.track("feedback_sent", TelemetryKind::info, {});
    // Each event goes to the sink with the install identifier, in the order tracked.
    EXPECT_EQ(f.sink->sent, (std::vector<std::pair<std::string, std::string>>{
                                {"app_launched", t.installID()}, {"error_type", t.installID()},
                                {"feedback_sent", t.installID()}}));
    EXPECT_EQ(f.namesOnDisk(), (std::vector<std::string>{"app_launched", "error_type", "feedback_sent"}));
    // Newest first; equal times keep their stored order.
    const auto recent = t.recentEvents();
    // app_launched is one second older; the other two share a timestamp and keep their stored
    // order.
    EXPECT_EQ(names(recent), (std::vector<std::string>{"error_type", "feedback_sent", "app_launched"}));
    EXPECT_EQ(recent[0].kind, TelemetryKind::error);
    EXPECT_EQ(recent[0].timestamp, at(800'000'001));
    EXPECT_NE(recent[0].id, recent[1].id);
}

TEST(Telemetry, SevenDayRetention) {
    Fixture f;
    auto t = f.open();
    t.setConsent(true);
    t.track("old", TelemetryKind::info, {});
    // 604800 s is seven days; the window includes its edge, so an event exactly that old is still
    // listed.
    f.clock.advance(604800s);
    EXPECT_EQ(names(t.recentEvents()), std::vector<std::string>{"old"}); // exactly 7 days: still recent
    f.clock.advance(1s);
    EXPECT_TRUE(t.recentEvents().empty());
    EXPECT_EQ(t.exportLog().find("old"), std::string::npos);
    // Views and the export leave out expired events, but the file is pruned only when the next
    // append rewrites it.
    EXPECT_EQ(f.namesOnDisk(), std::vector<std::string>{"old"}); // until the next append
    t.track("new", TelemetryKind::info, {});
    EXPECT_EQ(f.namesOnDisk(), std::vector<std::string>{"new"});
}

TEST(Telemetry, The201stEventDropsTheOldest) {
    Fixture f;
    Json stored = Json::array();
    // Timestamps run from 200 s to 1 s before the clock's start, all within retention, with e0 the
    // oldest.
    for (int i = 0; i < 200; ++i)
        stored.push_back(TelemetryEvent{Uuid::random(), "e" + std::to_string(i), TelemetryKind::info,
                                        at(800'000'000 - 200 + i), {}}.toJson());
    test::writeFile(f.logFile(), stored.dump());
    test::writeFile(f.settingsFile(), R"({"consent":"granted"})");
    auto t = f.open();
    EXPECT_EQ(t.recentEvents().size(), 200u);
    t.track("e200", TelemetryKind::info, {});
    const auto recent = t.recentEvents();
    ASSERT_EQ(recent.size(), 200u);
    // Adding e200 drops e0, keeping 200 events in memory and on disk; the file stays oldest first.
    EXPECT_EQ(recent.front().name, "e200");
    EXPECT_EQ(recent.back().name, "e1");
    EXPECT_EQ(f.namesOnDisk().size(), 200u);
    EXPECT_EQ(f.namesOnDisk().front(), "e1");
}

TEST(Telemetry, FailedWritesKeepTheStateInMemory) {
    Fixture f;
    // A plain file stands where the store folder would go, so every write to disk fails.
    test::writeFile(f.dir.path() / "blocker", "not a folder");
    auto t = f.open(f.dir.path() / "blocker");
    t.setConsent(true);
    // The failed writes do not stop consent, recent events or sending from working in memory.
    EXPECT_TRUE(t.settings().isEnabled());
    t.track("a", TelemetryKind::info, {});
    EXPECT_EQ(names(t.recentEvents()), std::vector<std::string>{"a"});
    EXPECT_EQ(f.sink->sent.size(), 1u);
}

TEST(Telemetry, DeleteAllDataAndStop) {
    Fixture f;
    auto t = f.open();
    const auto id = t.installID();
    t.setConsent(true);
    t.track("a", TelemetryKind::info, {});
    t.deleteAllDataAndStop();
    // Deleting writes an empty log array and denied consent to disk and keeps the same install
    // identifier.
    EXPECT_EQ(test::readFile(f.logFile()), "[]");
    EXPECT_EQ(f.settingsOnDisk(), (Json{{"consent", "denied"}, {"installID", id}}));
    EXPECT_TRUE(t.recentEvents().empty());
    // After the delete consent is denied, so this event is neither sent nor stored.
    t.track("b", TelemetryKind::info, {});
    EXPECT_EQ(f.sink->sent.size(), 1u);
    EXPECT_EQ(test::readFile(f.logFile()), "[]");

    // Recording re-checks the consent in the same hold of the lock as the append.
    TelemetryEvent e{Uuid::random(), "late", TelemetryKind::info, f.clock.now(), {}};
    // appendIfEnabled returns nothing while consent is denied and the install identifier once it
    // is granted.
    EXPECT_FALSE(t.store()->appendIfEnabled(e));
    t.setConsent(true);
    EXPECT_EQ(t.store()->appendIfEnabled(e), id);
}

TEST(Telemetry, ConcurrentTrackingKeepsEveryEvent) {
    Fixture f;
    auto t = f.open();
    t.setConsent(true);
    std::vector<std::thread> threads;
    // Four threads track ten events each; all 40 must reach memory, the file and the sink, within
    // both the retention window and the 200-event cap.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 10; ++k) t.track("e", TelemetryKind::info, {});
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(t.recentEvents().size(), 40u);
    EXPECT_EQ(f.namesOnDisk().size(), 40u);
    EXPECT_EQ(f.sink->sent.size(), 40u);
}

TEST(Telemetry, ShortInstallIdentifier) {
    struct Case { const char* id; const char* shortForm; };
    // The short form lowercases and removes dashes; up to seven characters stay whole, longer ones
    // become the first four, "…" and the last three, counted in characters, not bytes, as the
    // accented case shows.
    const Case cases[] = {{"0F8FAD5B-D9CB-469F-A165-70867728950E", "0f8f…50e"}, {"AB-C", "abc"}, {"", ""},
                          {"ABCD-EFG", "abcdefg"}, {"ABCD-EFGH", "abcd…fgh"}, {"ÀÉÎÕÜ-ÇÑØ", "àéîõ…çñø"}};
    for (const auto& c : cases) {
        Fixture f;
        // The settings hold only an installID, which the store keeps as it is.
        test::writeFile(f.settingsFile(), Json{{"installID", c.id}}.dump());
        EXPECT_EQ(f.open().installIDShort(), c.shortForm) << c.id;
    }
}

TEST(Telemetry, ExportedLog) {
    // The export writes a header with the install identifier and the clock's time in the local
    // zone, then one line per event, newest first: time, two spaces, name, two spaces and its
    // properties, so an event without properties ends in two spaces.
    test::ScopedTimeZone zone("EST5"); // local time, five hours behind UTC
    Fixture f;
    test::writeFile(f.settingsFile(), R"({"consent":"granted","installID":"ID-1"})");
    auto t = f.open();
    EXPECT_EQ(t.exportLog(), "Vesk — anonymous usage log\ninstall_id: ID-1\nexported: 2026-05-09 01:13:20\n\n");

    t.track("feature_used", TelemetryKind::info, {{"name", "import_started"}});
    f.clock.advance(61s);
    t.track("app_launched", TelemetryKind::info, {});
    EXPECT_EQ(t.exportLog(), "Vesk — anonymous usage log\ninstall_id: ID-1\nexported: 2026-05-09 01:14:21\n\n"
                             "2026-05-09 01:14:21  app_launched  \n"
                             "2026-05-09 01:13:20  feature_used  name:import_started\n");
}
