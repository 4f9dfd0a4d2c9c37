// The plain-text diagnostics report.
#include "core/insights/DiagnosticsReport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace std::chrono_literals;

namespace {

// Fixed answers make the rendered report comparable byte for byte. machine() is not printed in the
// header; only chip() appears on the Chip line.
struct FixedEnvironment final : DeviceEnvironment {
    std::string appVersion() const override { return "1.2"; }
    std::string osName() const override { return "Linux"; }
    std::string osVersion() const override { return "Debian GNU/Linux 12"; }
    std::string chip() const override { return "intel"; }
    std::string machine() const override { return "x86_64"; }
};

// 2026-05-09 06:13:20 UTC
const Date kNow = dates::fromSecondsSince2001(800'000'000);

// Every render starts with this header. The Linux label comes from osName(), and the time is
// printed in the local zone, which each test pins to UTC.
const std::string kHead = "Vesk — Diagnostics\n"
                          "Generated 2026-05-09 06:13:20\n"
                          "────────────────────────────────────────────\n"
                          "\n"
                          "Environment\n"
                          "  Vesk version : 1.2\n"
                          "  Linux        : Debian GNU/Linux 12\n"
                          "  Chip         : intel\n"
                          "  Install ID   : 0F8FAD5B-D9CB-469F-A165-70867728950E\n"
                          "\n";

} // namespace

TEST(DiagnosticsReport, EmptyReportHasEveryHeadingWithItsPlaceholder) {
    test::ScopedTimeZone zone("UTC");
    // The members are the install id, the optional last backup, the breadcrumbs and the usage
    // events. With no last backup the whole section is left out, with no placeholder.
    const DiagnosticsReport report{"0F8FAD5B-D9CB-469F-A165-70867728950E", std::nullopt, {}, {}};
    EXPECT_EQ(report.render(ManualClock(kNow), FixedEnvironment()),
              kHead + "Recent activity (last 48 h, redacted)\n"
                      "  (none recorded)\n"
                      "\n"
                      "Anonymous usage events (last 7 days)\n"
                      "  (analytics off, or none recorded)\n"
                      "\n"
                      "No photos, filenames, folders, or locations are included in this file.\n");
}

TEST(DiagnosticsReport, FullReport) {
    test::ScopedTimeZone zone("UTC");
    const DiagnosticsReport report{
        "0F8FAD5B-D9CB-469F-A165-70867728950E",
        DiagnosticsReport::LastBackup{1234, 2, 0, false},
        {{kNow - 24h - 5s, "import started"}, {kNow - 5s, "copied /Volumes/<card>/DCIM/…"}},
        {{Uuid::random(), "import_finished", TelemetryKind::info, kNow - 60s, {{"files", "1–10"}, {"camera", ""}}},
         {Uuid::random(), "app_launched", TelemetryKind::info, kNow - 3600s, {}}}};
    EXPECT_EQ(report.render(ManualClock(kNow), FixedEnvironment()),
              kHead + "Last backup\n"
                      "  Files moved  : 1234\n"
                      "  Destinations : 2\n"
                      "  Duration     : 0s\n"
                      "  Verified     : fast (skipped)\n"
                      "\n"
                      "Recent activity (last 48 h, redacted)\n"
                      "  06:13:15 import started\n"
                      "  06:13:15 copied /Volumes/<card>/DCIM/…\n"
                      "\n"
                      "Anonymous usage events (last 7 days)\n"
                      "  06:12:20 import_finished · files:1–10 · camera\n"
                      "  05:13:20 app_launched · \n"
                      "\n"
                      "No photos, filenames, folders, or locations are included in this file.\n");

    DiagnosticsReport imported = report;
    // The import flag only changes the section heading, from "Last backup" to "Last import".
    imported.lastBackup->import = true;
    EXPECT_NE(imported.render(ManualClock(kNow), FixedEnvironment()).find("\nLast import\n  Files moved  : 1234\n"),
              std::string::npos);

    DiagnosticsReport verified = report;
    verified.lastBackup->verified = true;
    // A negative duration is printed as given, not clamped. Verified switches the line from "fast
    // (skipped)" to "sha-256".
    verified.lastBackup->durationSeconds = -3;
    const auto text = verified.render(ManualClock(kNow), FixedEnvironment());
    EXPECT_NE(text.find("  Verified     : sha-256\n"), std::string::npos);
    EXPECT_NE(text.find("  Duration     : -3s\n"), std::string::npos);
}

TEST(DiagnosticsReport, PreviewLinesAreTheLastBreadcrumbsOldestFirst) {
    test::ScopedTimeZone zone("UTC");
    DiagnosticsReport report;
    EXPECT_TRUE(report.previewLines(4).empty());
    // Ten breadcrumbs one second apart after kNow. previewLines(4) keeps the last four in
    // oldest-first order, and a limit above the count returns all ten.
    for (int i = 1; i <= 10; ++i) report.breadcrumbs.push_back({kNow + std::chrono::seconds(i), "b" + std::to_string(i)});
    EXPECT_EQ(report.previewLines(4),
              (std::vector<std::string>{"06:13:27 b7", "06:13:28 b8", "06:13:29 b9", "06:13:30 b10"}));
    EXPECT_TRUE(report.previewLines(0).empty());
    EXPECT_EQ(report.previewLines(50).size(), 10u);
}

TEST(DiagnosticsReport, TheChipLineNamesTheMachinesArchitectureBeyondIntelCompatibleOnes) {
    struct Machine final : DeviceEnvironment {
        explicit Machine(std::string name) : name(std::move(name)) {}
        std::string name;
        std::string appVersion() const override { return "1.2"; }
        std::string osName() const override { return "Linux"; }
        std::string osVersion() const override { return "Debian GNU/Linux 12"; }
        // chipFrom turns x86_64 and i686 into "intel" and passes the other machine names through
        // unchanged, as the cases below check.
        std::string chip() const override { return chipFrom(name); }
        std::string machine() const override { return name; }
    };
    const std::pair<const char*, const char*> cases[] = {
        {"x86_64", "intel"}, {"i686", "intel"}, {"aarch64", "aarch64"}, {"armv7l", "armv7l"}, {"riscv64", "riscv64"},
    };
    const DiagnosticsReport report{"0F8FAD5B-D9CB-469F-A165-70867728950E", std::nullopt, {}, {}};
    for (const auto& [machine, chip] : cases) {
        SCOPED_TRACE(machine);
        const std::string text = report.render(ManualClock(kNow), Machine(machine));
        EXPECT_NE(text.find(std::string("\n  Chip         : ") + chip + "\n"), std::string::npos) << text;
    }
}
