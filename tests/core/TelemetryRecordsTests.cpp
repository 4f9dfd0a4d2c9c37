// Usage-statistics records, buckets, the device description and the volume kind of a folder.
#include "core/insights/DeviceEnvironment.h"
#include "core/insights/TelemetryRecords.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;

TEST(TelemetryBuckets, FileCounts) {
    struct Case { std::int64_t count; const char* label; };
    // Each upper edge belongs to the lower bucket (10 → "1–10", 11 → "11–100"), and negative
    // counts fall into "0".
    const Case cases[] = {{-3, "0"}, {0, "0"}, {1, "1–10"}, {10, "1–10"}, {11, "11–100"}, {100, "11–100"},
                          {101, "100–1k"}, {1000, "100–1k"}, {1001, "1k–5k"}, {5000, "1k–5k"},
                          {5001, "5k–20k"}, {20000, "5k–20k"}, {20001, "20k–100k"}, {100000, "20k–100k"},
                          {100001, "100k+"}};
    for (const auto& c : cases) EXPECT_EQ(TelemetryBucket::fileCount(c.count), c.label) << c.count;
}

TEST(TelemetryBuckets, DurationsAndMediaMixes) {
    struct Duration { double seconds; const char* label; };
    // Seconds are rounded to the nearest whole second with halves going up (0.5 → 1s, 2.5 → 3s),
    // negatives clamp to 0s, and there is no minute unit (61.4 → 61s).
    for (const auto& c : {Duration{-4, "0s"}, Duration{-2.5, "0s"}, Duration{0, "0s"}, Duration{0.49, "0s"},
                          Duration{0.5, "1s"}, Duration{2.5, "3s"}, Duration{61.4, "61s"}})
        EXPECT_EQ(TelemetryBucket::durationSeconds(c.seconds), c.label) << c.seconds;

    using M = MediaType;
    struct Mix { std::set<MediaType> types; const char* label; };
    // A sidecar counts only when nothing else is present; the other parts join with "+" in the
    // fixed order raw, jpeg, video, whatever order the set holds.
    const Mix mixes[] = {{{}, "other"}, {{M::sidecar}, "other"}, {{M::sidecar, M::video}, "video"},
                         {{M::photo}, "jpeg"}, {{M::rawPhoto}, "raw"}, {{M::rawPhoto, M::photo}, "raw+jpeg"},
                         {{M::rawPhoto, M::photo, M::video, M::sidecar}, "raw+jpeg+video"},
                         {{M::rawPhoto, M::video}, "raw+video"}, {{M::photo, M::video}, "jpeg+video"}};
    for (const auto& c : mixes) EXPECT_EQ(TelemetryBucket::mediaMix(c.types), c.label) << c.label;
}

TEST(TelemetryBuckets, DestinationTypes) {
    using F = VolumeLister::VolumeKind;
    // /gone maps to nullopt, as if the volume kind could not be read at all.
    const std::map<std::string, std::optional<F>> facts{
        {"/int", F{true, true}},    {"/int2", F{true, std::nullopt}}, {"/usb", F{false, true}},
        {"/nas", F{false, false}},  {"/unknown", F{}},                {"/gone", std::nullopt},
        {"/odd", F{true, false}}};
    // map::at throws for a path it does not list, so every folder queried below must appear in
    // facts.
    const VolumeKindReader read = [&](const std::filesystem::path& p) { return facts.at(p.string()); };
    struct Case { const char* folder; const char* label; };
    // A true first flag gives "internal" whatever the second (/odd); false with true gives
    // "external", false with false "network", and an unknown or unreadable kind falls back to
    // "external".
    for (const auto& c : {Case{"/int", "internal"}, Case{"/odd", "internal"}, Case{"/usb", "external"},
                          Case{"/nas", "network"}, Case{"/unknown", "external"}, Case{"/gone", "external"}})
        EXPECT_EQ(TelemetryBucket::destinationType(std::filesystem::path(c.folder), read), c.label) << c.folder;

    using Paths = std::vector<std::filesystem::path>;
    // A list gives "mixed" when empty or when its folders differ, and otherwise the label they
    // share; /int2's unknown second flag still counts as internal.
    EXPECT_EQ(TelemetryBucket::destinationType(Paths{}, read), "mixed");
    EXPECT_EQ(TelemetryBucket::destinationType(Paths{"/int", "/int2"}, read), "internal");
    EXPECT_EQ(TelemetryBucket::destinationType(Paths{"/usb", "/gone"}, read), "external");
    EXPECT_EQ(TelemetryBucket::destinationType(Paths{"/int", "/usb"}, read), "mixed");
}

TEST(TelemetryEvents, SummaryPayloadAndJson) {
    // The properties repeat the key "files" on purpose, to show how summary and payload each treat
    // duplicates.
    TelemetryEvent e{Uuid::random(), "import_finished", TelemetryKind::info, dates::fromSecondsSince2001(800000000.5),
                     {{"files", "1–10"}, {"camera", ""}, {"files", "11–100"}}};
    // The summary keeps every property in order, writes key:value, leaves the bare key when the
    // value is empty, and joins them with " · ".
    EXPECT_EQ(e.summary(), "files:1–10 · camera · files:11–100");
    // The payload is a map, so the later "files" value wins.
    EXPECT_EQ(e.payload(), (std::map<std::string, std::string>{{"files", "11–100"}, {"camera", ""}}));
    EXPECT_EQ(TelemetryEvent{}.summary(), "");

    const Json j = e.toJson();
    EXPECT_EQ(j["id"], e.id.toString());
    EXPECT_EQ(j["kind"], "info");
    EXPECT_EQ(j["timestamp"], 800000000.5);
    EXPECT_EQ(TelemetryEvent::fromJson(j), e);

    // An unknown field such as "extra" is ignored, and a lowercase id is accepted and written back
    // in uppercase.
    const char* good = R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"n","kind":"error","timestamp":1,
                           "properties":[],"extra":true})";
    EXPECT_EQ(TelemetryEvent::fromJson(json::parse(good)).id.toString(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(TelemetryEvent::fromJson(json::parse(good)).kind, TelemetryKind::error);
    // Rejected in turn: missing kind, unknown kind "warn", an id that is not a UUID, a string
    // timestamp, missing properties, and a property with no value.
    for (const char* bad : {
             R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"n","timestamp":1,"properties":[]})",
             R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"n","kind":"warn","timestamp":1,"properties":[]})",
             R"({"id":"not-a-uuid","name":"n","kind":"info","timestamp":1,"properties":[]})",
             R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"n","kind":"info","timestamp":"1","properties":[]})",
             R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"n","kind":"info","timestamp":1})",
             R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"n","kind":"info","timestamp":1,"properties":[{"key":"k"}]})"})
        EXPECT_THROW(TelemetryEvent::fromJson(json::parse(bad)), JsonDecodeError) << bad;
}

TEST(TelemetrySettingsJson, DefaultsAndStrictness) {
    // Missing fields take defaults: consent undecided and a freshly generated UUID in canonical
    // form, different on every decode.
    const auto empty = TelemetrySettings::fromJson(json::parse("{}"));
    EXPECT_EQ(empty.consent, TelemetrySettings::Consent::undecided);
    ASSERT_TRUE(Uuid::parse(empty.installID));
    EXPECT_EQ(Uuid::parse(empty.installID)->toString(), empty.installID);
    EXPECT_NE(TelemetrySettings::fromJson(json::parse("{}")).installID, empty.installID);

    // installID is not checked as a UUID ("X" is kept) and unknown fields are ignored.
    const auto s = TelemetrySettings::fromJson(json::parse(R"({"consent":"denied","installID":"X","more":1})"));
    EXPECT_EQ(s, (TelemetrySettings{TelemetrySettings::Consent::denied, "X"}));
    EXPECT_TRUE(s.isDecided());
    EXPECT_FALSE(s.isEnabled());
    EXPECT_EQ(TelemetrySettings::fromJson(json::parse(R"({"consent":null,"installID":"Y"})")).consent,
              TelemetrySettings::Consent::undecided);
    // Encoding writes only the two known fields, in this order.
    EXPECT_EQ(json::dumpCompact(s.toJson()), R"({"consent":"denied","installID":"X"})");
    for (const char* bad : {R"({"consent":"maybe"})", R"({"consent":1})", R"({"installID":5})", "[]"})
        EXPECT_THROW(TelemetrySettings::fromJson(json::parse(bad)), JsonDecodeError) << bad;
}

TEST(DeviceEnvironmentFacts, OsVersionAndChip) {
    struct Case { const char* osRelease; const char* kernel; const char* version; };
    // NAME and VERSION_ID are used and PRETTY_NAME is ignored; quotes of either kind are removed
    // and versions are cut to major.minor (3.19.1 → 3.19).
    const Case cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "6.1.0",
         "Debian GNU/Linux 12"},
        {"NAME='Ubuntu'\nVERSION_ID=24.04\n", "", "Ubuntu 24.04"},
        {"NAME=\"Alpine Linux\"\nVERSION_ID=3.19.1\n", "", "Alpine Linux 3.19"},
        {"NAME=\"Arch Linux\"\nID=arch\n", "", "Arch Linux"},
        {"", "6.18.44-fc-v1607", "Linux 6.18"},
        {"", "", "Linux"},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceEnvironment::osVersionFrom(c.osRelease, c.kernel), c.version) << c.osRelease;

    EXPECT_EQ(DeviceEnvironment::chipFrom("aarch64"), "apple_silicon");
    EXPECT_EQ(DeviceEnvironment::chipFrom("arm64"), "apple_silicon");
    EXPECT_EQ(DeviceEnvironment::chipFrom("x86_64"), "intel");
    // Any machine string other than aarch64 or arm64, even an empty one, maps to "intel".
    EXPECT_EQ(DeviceEnvironment::chipFrom(""), "intel");

    // The real system's values vary, so they are only checked to be non-empty.
    const auto& system = DeviceEnvironment::system();
    EXPECT_FALSE(system.appVersion().empty());
    EXPECT_FALSE(system.osVersion().empty());

    // The events' system property is named after the system it runs on, not after macOS alone.
    struct Named final : DeviceEnvironment {
        std::string name;
        std::string appVersion() const override { return "1.2"; }
        std::string osName() const override { return name; }
        std::string osVersion() const override { return name == "Linux" ? "Debian GNU/Linux 12" : "14.5"; }
        std::string chip() const override { return "intel"; }
        std::string machine() const override { return "x86_64"; }
    };
    Named onLinux, onMac;
    onLinux.name = "Linux";
    onMac.name = "macOS";
    EXPECT_EQ(onLinux.osProperty(), TelemetryProperty("linux", "Debian GNU/Linux 12"));
    EXPECT_EQ(onMac.osProperty(), TelemetryProperty("macos", "14.5"));
    EXPECT_EQ(system.osProperty().key, system.osName() == "Linux" ? "linux" : "macos");
}
