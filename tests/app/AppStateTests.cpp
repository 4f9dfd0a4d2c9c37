// The model's published state and its start-up: stores and hooks, initial values, the files a
// first launch writes, the legacy folder, damaged configuration, preview launches and lifetime.
#include "ModelFixture.h"

#include "core/insights/Telemetry.h"
#include "core/insights/TelemetryStore.h"
#include "core/store/ImportDatabase.h"
#include "core/store/LibrarySidecar.h"

#include <QSettings>

#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

namespace fs = std::filesystem;

// Builds a library entry with a fresh random id, so libraries made with equal names stay distinct.
Destination library(const std::string& name, const fs::path& path)
{
    Destination d;
    d.id = Uuid::random();
    d.name = name;
    d.path = path.string();
    return d;
}

// Writes a configuration whose libraries are exactly these, as an earlier launch would have left
// it on disk.
void writeConfig(const fs::path& file, const std::vector<Destination>& libraries)
{
    AppConfig config;
    config.destinations = libraries;
    config.save(file);
}

// Reads the appearance from the user-scope INI settings that the appearance hook writes to; an
// absent key gives an empty string.
std::string storedAppearance()
{
    QSettings defaults(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vesk"), QStringLiteral("Vesk"));
    return defaults.value(QStringLiteral("vesk.appearance")).toString().toStdString();
}

// The change signal fires on every setter call, even with an unchanged value: false, false, then
// true gives 3 signals.
TEST(AppStateProperties, EveryStoreSignalsOnceAlsoWhenEqual)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    int signals = 0;
    QObject::connect(model.get(), &AppState::runSetupChanged, [&] { ++signals; });
    model->setRunSetup(false);
    model->setRunSetup(false);
    model->setRunSetup(true);
    EXPECT_EQ(signals, 3);
    EXPECT_TRUE(model->runSetup());
}

// The key-value store is written only by setter calls after start-up, and not while remote prefs
// are applied; each push writes three keys, so the count goes 0, 3, 6, 6, 9.
TEST(AppStateProperties, AppearanceHookWritesTheSettingAndPushesOnlyWhenReadyAndNotApplying)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    EXPECT_EQ(fakes.keyValueStore->setCount, 0) << "start-up pushes nothing";

    model->setAppearance(AppState::Appearance::dark);
    EXPECT_EQ(storedAppearance(), "dark");
    EXPECT_EQ(fakes.keyValueStore->strings.value("vesk.appearance"), "dark");
    const int afterFirst = fakes.keyValueStore->setCount;
    EXPECT_EQ(afterFirst, 3) << "every push writes all three keys";

    model->setAppearance(AppState::Appearance::dark); // equal store: the hook still runs
    EXPECT_EQ(fakes.keyValueStore->setCount, 6);

    // A change made elsewhere is stored here but not pushed back.
    CloudSync::RemotePrefs remote;
    remote.appearance = "light";
    model->applyRemotePrefs(remote);
    EXPECT_EQ(storedAppearance(), "light");
    EXPECT_EQ(fakes.keyValueStore->setCount, 6);

    model->setAppearance(AppState::Appearance::system); // pushes again once the remote change is applied
    EXPECT_EQ(fakes.keyValueStore->setCount, 9);
}

// A setter runs its hook once per call, equal or not, while setting the section runs none.
TEST(AppStateProperties, TwoStoresRunTwoHooks)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    std::vector<std::string> hooks;
    // Records each hook's name as it runs, in order.
    model->probe().hookSpy = [&](std::string_view h) { hooks.emplace_back(h); };
    model->setAppearance(AppState::Appearance::dark);
    model->setAppearance(AppState::Appearance::dark);
    model->setSection(AppSection::calendar); // no hook
    EXPECT_EQ(hooks, (std::vector<std::string>{"appearance", "appearance"}));
    // The card's needed files are worked out again on each file list and library choice.
    const int needed = model->cardImport().neededRequests();
    model->cardImport().seedFiles({});
    model->cardImport().chooseLibraries({});
    // Plus 2: one recompute for the file list and one for the library choice, though both are
    // empty.
    EXPECT_EQ(model->cardImport().neededRequests(), needed + 2);
    // The backup works its plan out again on each choice, equal or not.
    const int before = model->backup().planRequests();
    model->backup().chooseSource(Uuid::random());
    model->backup().chooseTargets({Uuid::random()});
    model->backup().chooseTargets({});
    // Plus 3: one for the source and one for each target choice, the last of them emptying the
    // set.
    EXPECT_EQ(model->backup().planRequests(), before + 3);
}

// Values read from the configuration and settings at start-up arrive without running a store hook
// or pushing a key.
TEST(AppStateProperties, StartUpGivesInitialValuesAndRunsNoHook)
{
    const Destination a = library("A", makeFolder("a"));
    const Destination b = library("B", makeFolder("b"));
    // Both configured libraries end up selected for card import, with nothing chosen by hand.
    writeConfig(AppConfig::defaultURL(), {a, b});
    {
        QSettings defaults(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vesk"), QStringLiteral("Vesk"));
        // The block ends the QSettings, so the value reaches the file before the model reads it.
        defaults.setValue(QStringLiteral("vesk.appearance"), QStringLiteral("dark"));
    }
    FakeServices fakes;
    auto model = fakes.makeModel();
    EXPECT_EQ(model->probe().storeHookRuns(), 0);
    EXPECT_EQ(fakes.keyValueStore->setCount, 0);
    EXPECT_EQ(model->appearance(), AppState::Appearance::dark);
    EXPECT_EQ(model->section(), std::optional<AppSection>(AppSection::home));
    EXPECT_EQ(model->cardImport().selectedDestinationIDs(), (std::set<Uuid>{a.id, b.id}));
    EXPECT_FALSE(model->calendar().libraryID());
    EXPECT_TRUE(model->reorganize().deleteOriginals());
    EXPECT_EQ(model->insights().feedbackDraftKind(), FeedbackMessage::Kind::idea);
    EXPECT_EQ(model->cardImport().phase(), CardImport::Phase::idle());
    EXPECT_NE(CardImport::Phase::finished("a"), CardImport::Phase::finished("b"));
    // Parsing is case-sensitive: a capitalised name gives no appearance, and so does an empty
    // string.
    EXPECT_FALSE(AppState::appearanceFromString("Dark"));
    EXPECT_FALSE(AppState::appearanceFromString(""));
}

// A first launch on an empty home writes the telemetry settings and no configuration file.
TEST(AppStateStartUp, EmptyDiskWritesOnlyUndecidedUsageSettings)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    const fs::path settings = supportFolder() / "telemetry.json";
    ASSERT_TRUE(fs::exists(settings));
    const auto json = Json::parse(readFile(settings));
    EXPECT_EQ(json.at("consent"), "undecided");
    // 36 characters fits a UUID in its hyphenated text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(json.at("installID").get<std::string>().size(), 36u);
    EXPECT_FALSE(fs::exists(AppConfig::defaultURL()));
    EXPECT_TRUE(model->telemetry().recentEvents().empty());
    EXPECT_FALSE(model->insights().consentDecided());
    // The import database opens even though nothing was on disk before.
    EXPECT_NE(model->database(), nullptr);
    EXPECT_FALSE(model->databaseError());
}

TEST(AppStateStartUp, SessionsLeftRunningByAnEarlierProcessAreClosedAsCancelled)
{
    // An earlier process that was killed mid-import: its session is still "running".
    const auto file = support::ensureFolder(support::folder()) / "imports.db";
    // The session is started in a forked child, so the process that opened it has ended before the
    // model starts.
    const pid_t earlier = ::fork();
    if (earlier == 0) {
        ImportDatabase(file).startSession(std::nullopt, "/media/card");
        ::_exit(0);
    }
    ASSERT_GT(earlier, 0);
    int status = 0;
    // Waiting for the child and requiring a clean exit makes sure the session row was written.
    ASSERT_EQ(::waitpid(earlier, &status, 0), earlier);
    ASSERT_EQ(status, 0);
    FakeServices fakes;
    auto model = fakes.makeModel();
    ASSERT_NE(model->database(), nullptr);
    const auto sessions = model->database()->recentSessions(10);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].status, "interrupted"); // never taken for a run the user cancelled
    // Closing it also stamps a finish time.
    EXPECT_TRUE(sessions[0].finishedAt.has_value());
}

TEST(AppStateStartUp, SessionsOfACopyThatStillRunsAreLeftRunning)
{
    // Another copy of the application (here: this process) is importing while a model starts.
    ImportDatabase other(support::ensureFolder(support::folder()) / "imports.db");
    // Unlike the forked case, the process that opened this session is still alive, and other keeps
    // the database open through the check.
    other.startSession(std::nullopt, "/media/card");
    FakeServices fakes;
    auto model = fakes.makeModel();
    ASSERT_NE(model->database(), nullptr);
    const auto sessions = model->database()->recentSessions(10);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].status, "running");
}

TEST(AppStateStartUp, LaunchEventIsRecordedUnderConsent)
{
    {
        // The store is scoped so that it is gone before the model opens the same folder.
        TelemetryStore store(supportFolder());
        store.setConsent(TelemetrySettings::Consent::granted);
    }
    FakeServices fakes;
    auto model = fakes.makeModel();
    EXPECT_TRUE(model->insights().telemetryEnabled());
    EXPECT_TRUE(model->insights().consentDecided());
    const auto events = model->telemetry().recentEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "app_launched");
    ASSERT_EQ(events[0].properties.size(), 3u);
    EXPECT_EQ(events[0].properties[0].key, "vesk");
}

TEST(AppStateStartUp, LegacyFolderMovesBeforeAnyStoreTouchesTheSupportFolder)
{
    // Only the legacy folder holds a configuration; reading both its libraries after start-up
    // shows the move ran before the registry loaded.
    const fs::path legacy = support::applicationSupportRoot() / "Pelorin";
    writeConfig(legacy / "config.json", {library("A", makeFolder("a")), library("B", makeFolder("b"))});
    FakeServices fakes;
    auto model = fakes.makeModel();
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_EQ(model->registry().config().destinations.size(), 2u);
}

TEST(AppStateStartUp, LegacyFolderStaysWhenTheCurrentFolderHasContent)
{
    const fs::path legacy = support::applicationSupportRoot() / "Pelorin";
    writeConfig(legacy / "config.json", {library("A", makeFolder("a"))});
    // Any content in the current folder blocks the move, so the model starts with no libraries and
    // the legacy file stays.
    writeFile(supportFolder() / "note.txt", "mine");
    FakeServices fakes;
    auto model = fakes.makeModel();
    EXPECT_TRUE(fs::exists(legacy / "config.json"));
    EXPECT_TRUE(model->registry().config().destinations.empty());
}

TEST(AppStateStartUp, TruncatedConfigurationIsKeptAsideAndSurvivesAddingALibrary)
{
    writeConfig(AppConfig::defaultURL(), {library("A", makeFolder("a"))});
    const std::string whole = readFile(AppConfig::defaultURL());
    // Keeps the first half of the bytes, say 200 of 400, so the JSON ends mid-document and cannot
    // be parsed.
    writeFile(AppConfig::defaultURL(), whole.substr(0, whole.size() / 2));

    FakeServices fakes;
    auto model = fakes.makeModel();
    EXPECT_TRUE(model->registry().config().destinations.empty());
    // The fake folder chooser answers the next addLibrary call with this folder.
    fakes.folderChooser->answers.push_back({QString::fromStdString(makeFolder("new").string())});
    ASSERT_TRUE(model->registry().addLibrary());

    // Exactly one set-aside copy must exist, holding the truncated bytes unchanged, while the
    // saved configuration now holds the one new library.
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(supportFolder()))
        if (entry.path().filename().string().starts_with("config.json.unreadable-")) {
            ++aside;
            EXPECT_EQ(readFile(entry.path()), whole.substr(0, whole.size() / 2));
        }
    EXPECT_EQ(aside, 1);
    EXPECT_EQ(AppConfig::load(AppConfig::defaultURL()).destinations.size(), 1u);
}

TEST(AppStateStartUp, PreviewLaunchesUseTheirOwnInsightsAndWriteNoSidecar)
{
    const fs::path root = makeFolder("lib");
    // The sidecar's bytes are kept to show at the end that no launch rewrote them.
    writeFile(root / ".vesk" / "library.json", LibrarySidecar{}.toJson().dump());
    const std::string before = readFile(root / ".vesk" / "library.json");
    writeConfig(AppConfig::defaultURL(), {library("A", root)});
    {
        TelemetryStore store(supportFolder());
        store.setConsent(TelemetrySettings::Consent::granted);
    }

    // Preview mode for both launches below, unset again before the real store is checked.
    setenv("VESK_PREVIEW", "", 1);
    FakeServices fakes;
    std::vector<fs::path> folders;
    // Two launches in turn, each model destroyed at its iteration's end, so their folders can be
    // compared and checked for removal.
    for (int i = 0; i < 2; ++i) {
        auto model = fakes.makeModel();
        folders.push_back(model->insights().folder());
        EXPECT_TRUE(fs::path(model->insights().folder()).filename().string().starts_with("vesk-preview-insights-"));
        // The consent granted in the real store does not reach a preview's insights.
        EXPECT_FALSE(model->insights().consentDecided());
        EXPECT_EQ(model->insights().queuedFeedbackCount(), 0);
        EXPECT_EQ(model->registry().config().destinations.size(), 1u) << "configuration is still read";
        model->registry().waitForSidecarWrites();
        // owner_all is 0700: the insights folder is open to its owner only.
        EXPECT_EQ((fs::status(model->insights().folder()).permissions() & fs::perms::all), fs::perms::owner_all);
    }
    unsetenv("VESK_PREVIEW");
    EXPECT_NE(folders[0], folders[1]);
    // Each went with its launch, once its diagnostics log and database had closed.
    for (const auto& folder : folders) EXPECT_FALSE(fs::exists(folder)) << folder;
    EXPECT_EQ(readFile(root / ".vesk" / "library.json"), before);
    TelemetryStore real(supportFolder());
    EXPECT_TRUE(real.recentEvents().empty()) << "no launch event";
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

// With a folder in the database's place, the model runs without a database, logs the error without
// the home path, and still writes sidecars.
TEST(AppStateStartUp, UnopenableDatabaseIsLoggedRedactedAndSidecarsKeepTheirEvents)
{
    namespace fs = std::filesystem;
    fs::create_directories(supportFolder() / "imports.db" / "in-the-way"); // a folder where the file belongs
    const fs::path root = makeFolder("lib");
    LibrarySidecar own;
    own.libraryName = "Old name";
    // The sidecar carries one event of its own and an old name, while the configuration names the
    // library differently.
    own.events = {{"Trip", *dates::localStartOfDay(2024, 1, 1), *dates::localStartOfDay(2024, 1, 2), "#112233"}};
    own.write(root);
    Destination d;
    d.id = Uuid::random();
    d.name = "New name";
    d.path = root.string();
    AppConfig config;
    config.destinations = {d};
    config.save(AppConfig::defaultURL());

    FakeServices fakes;
    auto model = fakes.makeModel();
    EXPECT_EQ(model->database(), nullptr);
    ASSERT_TRUE(model->databaseError());
    // The error text starts with a fixed code, followed by the separator and the detail.
    EXPECT_TRUE(model->databaseError()->starts_with("ERR database_open_failed · "));
    EXPECT_TRUE(model->importHistory().sessions().empty());
    EXPECT_TRUE(model->calendar().events().empty());
    const auto lines = model->diagnostics().recent();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().text.starts_with("ERR database_open_failed"));
    // The HOME path, here the test's own fresh folder, appears nowhere in the logged line.
    EXPECT_EQ(lines.back().text.find(std::getenv("HOME")), std::string::npos);

    // Sidecar writes run in the background, so they are awaited before reading back; the name
    // follows the configuration.
    model->registry().waitForSidecarWrites();
    const auto written = LibrarySidecar::read(root);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->libraryName, "New name");
    EXPECT_EQ(written->events, own.events) << "unknown events never wipe a sidecar's own";
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
