// Shared helpers of the core: dates, UUIDs, JSON conventions, atomic files, the file-system
// layer and the I/O fault seam.
#include "core/base/AtomicFile.h"
#include "core/base/CalendarDay.h"
#include "core/base/Date.h"
#include "core/base/Json.h"
#include "core/base/Unicode.h"
#include "core/base/Uuid.h"
#include "core/platform/FileDates.h"
#include "core/platform/FileSystem.h"
#include "core/platform/IoFaults.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <random>

using namespace vesk;

TEST(Dates, UtcMillisTextRoundTripsAndFloors) {
    struct Case { double unixSeconds; const char* text; };
    const Case cases[] = {
        {0.0, "1970-01-01 00:00:00.000"},
        {1781265600.9999, "2026-06-12 12:00:00.999"},
        {-0.0005, "1969-12-31 23:59:59.999"},  // floored, also before 1970
        {-86400.25, "1969-12-30 23:59:59.750"},
        {951782400.0, "2000-02-29 00:00:00.000"},
    };
    for (const auto& c : cases) {
        const Date d = dates::fromUnixSeconds(c.unixSeconds);
        EXPECT_EQ(dates::toUtcMillisText(d), c.text) << c.unixSeconds;
        auto back = dates::fromUtcMillisText(c.text);
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(dates::toUtcMillisText(*back), c.text);
    }
    for (const char* bad : {"", "2026-06-12", "2026-13-01 00:00:00.000", "2026-02-30 00:00:00.000",
                            "2026-06-12T00:00:00.000", "2026-06-12 24:00:00.000"})
        EXPECT_FALSE(dates::fromUtcMillisText(bad)) << bad;
}

TEST(Dates, SecondsSince2001) {
    EXPECT_DOUBLE_EQ(dates::toSecondsSince2001(dates::fromUnixSeconds(978307200.0)), 0.0);
    EXPECT_DOUBLE_EQ(dates::toSecondsSince2001(dates::fromSecondsSince2001(123456.5)), 123456.5);
    // Any JSON number is a date in our files: one beyond what a Date holds saturates, so a log
    // entry or event dated far ahead stays "recent" instead of wrapping around to 1677.
    EXPECT_EQ(dates::fromSecondsSince2001(1e300), Date::max());
    EXPECT_EQ(dates::fromSecondsSince2001(1e10), Date::max());
    EXPECT_EQ(dates::fromSecondsSince2001(-1e300), Date::min());
    EXPECT_LT(dates::fromSecondsSince2001(8e9), Date::max());
    // Values another program wrote come back exactly after a read and a write.
    for (double v : {0.1, -0.1, 787654321.123456789, -31622400.75, 12345.678})
        EXPECT_EQ(dates::toSecondsSince2001(dates::fromSecondsSince2001(v)), v) << v;
    EXPECT_LT(dates::toSecondsSince2001(Date::min()), -9e9);
    EXPECT_GT(dates::toSecondsSince2001(Date::max()), 8e9);
}

TEST(Dates, LocalDaysUnderFixedZones) {
    test::ScopedTimeZone tz("America/Sao_Paulo");
    // 2018-11-04: Brazil's clocks jumped from 00:00 to 01:00, so that day has no midnight.
    auto noon = dates::localDateTime(2018, 11, 4, 12);
    ASSERT_TRUE(noon);
    const Date start = dates::startOfLocalDay(*noon);
    const auto f = dates::localFields(start);
    EXPECT_EQ(f.day, 4);
    EXPECT_EQ(f.hour, 1);
    EXPECT_EQ(f.minute, 0);
    EXPECT_EQ(dates::localStartOfDay(2018, 11, 4), start);

    for (auto [y, m, d] : {std::tuple{2026, 2, 29}, {2026, 13, 1}, {0, 1, 1}, {10000, 1, 1}, {2026, 4, 31}})
        EXPECT_FALSE(dates::localStartOfDay(y, m, d)) << y << "-" << m << "-" << d;
}

TEST(Dates, DayStartsAtTheFirstOfTwoMidnights) {
    // 2023-11-05: Cuba turned its clocks back from 01:00 to 00:00, so midnight came twice.
    test::ScopedTimeZone tz("America/Havana");
    const Date firstMidnight = *dates::fromUtcMillisText("2023-11-05 04:00:00.000");
    const Date halfPastFirst = *dates::fromUtcMillisText("2023-11-05 04:30:00.000");
    EXPECT_EQ(dates::localFields(halfPastFirst).day, 5);
    EXPECT_EQ(dates::startOfLocalDay(halfPastFirst), firstMidnight);
    EXPECT_EQ(dates::startOfLocalDay(*dates::localDateTime(2023, 11, 5, 12)), firstMidnight);
    EXPECT_EQ(dates::localStartOfDay(2023, 11, 5), firstMidnight);
    EXPECT_EQ(dates::toUtcMillisText(*dates::localStartOfDay(2023, 11, 6)), "2023-11-06 05:00:00.000");
}

TEST(Dates, LocalDateTimeNeverWrapsBeyondWhatADateHolds) {
    // A wall time near the end of what a Date holds is remembered; a later one must not wrap to 1677.
    test::ScopedTimeZone tz("UTC");
    ASSERT_TRUE(dates::localDateTime(2262, 4, 1, 12));
    for (auto [y, m] : {std::pair{2262, 6}, {2263, 1}}) {
        const auto later = dates::localDateTime(y, m, 1, 12);
        EXPECT_TRUE(!later || *later > *dates::localDateTime(2262, 4, 1, 12)) << y << "-" << m;
    }
}

TEST(Dates, LocalDateTimeAgreesWithTheSystemAcrossOffsetChanges) {
    // Wall times every 10 minutes for a week around transitions (gaps, overlaps, half-hour and
    // 45-minute zones, a skipped day), in shuffled order: the remembered offset span must never
    // give another instant than mktime.
    struct Zone { const char* name; int y, m, d; };
    for (const Zone& z : {Zone{"Europe/Berlin", 2024, 3, 31}, Zone{"Europe/Berlin", 2024, 10, 27},
                          Zone{"America/Sao_Paulo", 2018, 11, 4}, Zone{"Australia/Lord_Howe", 2024, 4, 7},
                          Zone{"Pacific/Chatham", 2024, 9, 29}, Zone{"Pacific/Apia", 2011, 12, 30}}) {
        test::ScopedTimeZone tz(z.name);
        std::vector<int> steps;
        for (int step = -3 * 144; step <= 3 * 144; ++step) steps.push_back(step);
        std::shuffle(steps.begin(), steps.end(), std::mt19937(7)); // spans found in any order
        for (int step : steps) {
            struct tm t {};
            t.tm_year = z.y - 1900;
            t.tm_mon = z.m - 1;
            t.tm_mday = z.d;
            t.tm_min = step * 10;
            t.tm_isdst = -1;
            timegm(&t); // normalise the fields only
            const int y = t.tm_year + 1900, mo = t.tm_mon + 1, d = t.tm_mday, h = t.tm_hour, mi = t.tm_min;
            struct tm ref {};
            ref.tm_year = y - 1900;
            ref.tm_mon = mo - 1;
            ref.tm_mday = d;
            ref.tm_hour = h;
            ref.tm_min = mi;
            ref.tm_isdst = -1;
            const Date expected = dates::fromUnixSeconds(static_cast<double>(mktime(&ref)));
            const auto got = dates::localDateTime(y, mo, d, h, mi, 0);
            ASSERT_TRUE(got);
            ASSERT_EQ(*got, expected) << z.name << " " << y << "-" << mo << "-" << d << " " << h << ":" << mi;
        }
    }
}

TEST(Dates, LocalDateTimeAgreesWithTheSystemOverCenturies) {
    // Wall times spread over two centuries, so that many spans are found and replaced, in zones
    // with summer time, with suspensions of it for about a month, with summer time only long ago,
    // and with one offset for ever.
    std::mt19937 random(11);
    for (const char* zone : {"Europe/Berlin", "Africa/Casablanca", "Asia/Tokyo", "America/Sao_Paulo",
                             "Australia/Lord_Howe", "UTC", "Etc/GMT-3", "<+0330>-3:30"}) {
        test::ScopedTimeZone tz(zone);
        for (int i = 0; i < 6000; ++i) {
            const int y = 1900 + static_cast<int>(random() % 200), mo = 1 + static_cast<int>(random() % 12);
            const int d = 1 + static_cast<int>(random() % dates::daysInMonth(y, mo));
            const int h = static_cast<int>(random() % 24), mi = static_cast<int>(random() % 60);
            struct tm ref {};
            ref.tm_year = y - 1900;
            ref.tm_mon = mo - 1;
            ref.tm_mday = d;
            ref.tm_hour = h;
            ref.tm_min = mi;
            ref.tm_isdst = -1;
            const Date expected = dates::fromUnixSeconds(static_cast<double>(mktime(&ref)));
            const auto got = dates::localDateTime(y, mo, d, h, mi, 0);
            ASSERT_TRUE(got);
            ASSERT_EQ(*got, expected) << zone << " " << y << "-" << mo << "-" << d << " " << h << ":" << mi;
        }
    }
}

TEST(Dates, AChangeOfTheSystemZoneIsFollowedWhileTzIsUnset) {
    // The system zone is changed by mounting zone files over /etc/localtime in a private mount
    // namespace, as a change of the system zone (the user travelled) replaces that file.
    if (!std::filesystem::exists("/etc/localtime")) GTEST_SKIP() << "no /etc/localtime";
    const std::filesystem::path zones = "/usr/share/zoneinfo";
    const int code = test::runInPrivateMountNamespace([&] {
        ::unsetenv("TZ");
        const auto useZone = [&](const char* name) {
            return ::mount((zones / name).c_str(), "/etc/localtime", nullptr, MS_BIND, nullptr) == 0;
        };
        const auto tenFifteen = [] { return dates::localDateTime(2024, 6, 1, 10, 15, 0); };
        if (!useZone("Europe/Berlin")) return 10;
        dates::refreshZone();
        if (tenFifteen() != dates::fromUnixSeconds(1717229700)) return 11; // 08:15 UTC
        if (tenFifteen() != dates::fromUnixSeconds(1717229700)) return 12; // now from the remembered span
        if (!useZone("America/New_York")) return 13;
        dates::refreshZone(); // an operation starts
        if (tenFifteen() != dates::fromUnixSeconds(1717251300)) return 14; // 14:15 UTC
        if (dates::localFields(dates::fromUnixSeconds(1717251300)).hour != 10) return 15;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST(Dates, StartOfDayFollowsTheZone) {
    const Date moment = dates::fromUnixSeconds(1781301600); // 2026-06-12 22:00 UTC
    {
        test::ScopedTimeZone tz("UTC");
        EXPECT_EQ(dates::localFields(moment).day, 12);
        EXPECT_EQ(dates::toUtcMillisText(dates::startOfLocalDay(moment)), "2026-06-12 00:00:00.000");
    }
    {
        test::ScopedTimeZone tz("Asia/Tokyo");
        EXPECT_EQ(dates::localFields(moment).day, 13);
        EXPECT_EQ(dates::toUtcMillisText(dates::startOfLocalDay(moment)), "2026-06-12 15:00:00.000");
    }
    // The same local day in two zones starts at two instants: a day found in one zone is not
    // reused in the next.
    const Date morning = dates::fromUnixSeconds(1781258400); // 2026-06-12 10:00 UTC
    for (const auto& [zone, start] : {std::pair{"UTC", "2026-06-12 00:00:00.000"},
                                      std::pair{"Europe/Berlin", "2026-06-11 22:00:00.000"},
                                      std::pair{"UTC", "2026-06-12 00:00:00.000"}}) {
        test::ScopedTimeZone tz(zone);
        EXPECT_EQ(dates::toUtcMillisText(dates::startOfLocalDay(morning)), start) << zone;
    }
}

// A calendar day is its date in every zone: taken from a local moment, it is the local date; it
// comes back as that date's local start wherever it is read.
TEST(Dates, CalendarDaysAreTheSameDateInEveryZone) {
    const Date june12 = *dates::calendarDay(2026, 6, 12);
    EXPECT_EQ(dates::toUtcMillisText(june12), "2026-06-12 00:00:00.000");
    const auto fields = dates::calendarDayFields(june12);
    EXPECT_EQ(std::tuple(fields.year, fields.month, fields.day, fields.weekday), std::tuple(2026, 6, 12, 5));
    for (auto [y, m, d] : {std::tuple{2026, 2, 29}, {2026, 13, 1}, {0, 1, 1}, {1600, 1, 1}, {2300, 1, 1}})
        EXPECT_FALSE(dates::calendarDay(y, m, d)) << y << "-" << m << "-" << d;

    const Date lateEvening = dates::fromUnixSeconds(1781301600); // 2026-06-12 22:00 UTC
    for (const auto& [zone, date] : {std::pair{"Pacific/Pago_Pago", 12}, {"America/New_York", 12},
                                     {"Asia/Kolkata", 13}, {"Pacific/Tongatapu", 13}}) {
        test::ScopedTimeZone tz(zone);
        EXPECT_EQ(dates::calendarDayOf(lateEvening), *dates::calendarDay(2026, 6, date)) << zone;
        EXPECT_EQ(dates::calendarDayOf(dates::localStartOfCalendarDay(june12)), june12) << zone;
        EXPECT_EQ(dates::localStartOfCalendarDay(june12), *dates::localStartOfDay(2026, 6, 12)) << zone;
    }
    // A day an earlier version stored as some zone's local midnight reads as its date.
    for (const char* zone : {"Pacific/Pago_Pago", "America/Los_Angeles", "UTC", "Asia/Kolkata", "Pacific/Auckland"}) {
        Date written;
        {
            test::ScopedTimeZone tz(zone);
            written = *dates::localStartOfDay(2026, 6, 12);
        }
        EXPECT_EQ(dates::nearestCalendarDay(written), june12) << zone;
    }
    EXPECT_EQ(dates::nearestCalendarDay(june12), june12);
    // Read in the zone that wrote it, a local midnight is its date east of UTC+12 too (New Zealand
    // and Chatham summer, Kiritimati); a calendar day stays itself there.
    const Date january14 = *dates::calendarDay(2026, 1, 14);
    for (const char* zone : {"Pacific/Auckland", "Pacific/Chatham", "Pacific/Kiritimati", "America/Los_Angeles", "UTC"}) {
        test::ScopedTimeZone tz(zone);
        EXPECT_EQ(dates::storedCalendarDay(*dates::localStartOfDay(2026, 1, 14)), january14) << zone;
        EXPECT_EQ(dates::storedCalendarDay(january14), january14) << zone;
    }
}

TEST(Uuids, ParseAnyCasePrintUpper) {
    auto u = Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->toString(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(Uuid::parse(u->toString()), u);
    for (const char* bad : {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5bxd9cb-469f-a165-70867728950e",
                            "0g8fad5b-d9cb-469f-a165-70867728950e"})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    const Uuid r = Uuid::random();
    EXPECT_NE(r, Uuid::random());
    EXPECT_EQ(r.toString()[14], '4');
}

TEST(JsonConventions, StrictTypes) {
    const Json doc = json::parse(R"({"i":2019,"f":2019.0,"b":true,"s":"x","n":null,"a":["p",null]})");
    EXPECT_EQ(json::requireInt(doc, "i"), 2019);
    EXPECT_THROW(json::requireInt(doc, "f"), JsonDecodeError);
    EXPECT_THROW(json::requireInt(doc, "b"), JsonDecodeError);
    EXPECT_THROW(json::requireBool(doc, "i"), JsonDecodeError);
    EXPECT_THROW(json::requireNumber(doc, "b"), JsonDecodeError);
    EXPECT_DOUBLE_EQ(json::requireNumber(doc, "i"), 2019.0);
    EXPECT_FALSE(json::optionalString(doc, "n"));
    EXPECT_FALSE(json::optionalString(doc, "missing"));
    EXPECT_THROW(json::optionalString(doc, "i"), JsonDecodeError);
    EXPECT_THROW(json::requireString(doc, "n"), JsonDecodeError);
    EXPECT_TRUE(json::stringArray(doc, "missing").empty());
    EXPECT_THROW(json::stringArray(doc, "a"), JsonDecodeError);
    EXPECT_THROW(json::parse("{\"a\":"), JsonDecodeError);
}

TEST(JsonConventions, OutputSortedAndInvalidUtf8Replaced) {
    Json doc = Json::object();
    doc["zeta"] = 1;
    doc["alpha"] = std::string("bad\xff name");
    EXPECT_EQ(json::dumpCompact(doc), "{\"alpha\":\"bad\xEF\xBF\xBD name\",\"zeta\":1}");
    EXPECT_EQ(json::dumpPretty(doc).find("alpha") < json::dumpPretty(doc).find("zeta"), true);
    EXPECT_EQ(json::sanitizeUtf8("ok\xc3\xa9\xc3"), "ok\xc3\xa9\xEF\xBF\xBD");
}

TEST(AtomicFiles, WriteReplacesWholeAndLeavesNoTemporary) {
    test::TempDir dir;
    const auto file = dir.path() / "sub" / "config.json";
    files::writeAtomically(file, "first");
    files::writeAtomically(file, "second");
    EXPECT_EQ(files::readWhole(file), "second");
    EXPECT_EQ(test::listNames(dir.path() / "sub"), std::vector<std::string>{"config.json"});
    EXPECT_FALSE(files::readWhole(dir.path() / "missing"));
    EXPECT_THROW(files::readWhole(file, 3), std::length_error);
    // A FIFO or a folder under the name fails the read instead of blocking it.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.json").c_str(), 0600), 0);
    EXPECT_THROW(files::readWhole(dir.path() / "fifo.json"), std::system_error);
    EXPECT_THROW(files::readWhole(dir.path() / "sub"), std::system_error);
}

TEST(AtomicFiles, FailedWriteKeepsOldContent) {
    test::TempDir dir;
    const auto file = dir.path() / "config.json";
    files::writeAtomically(file, "old");
    {
        io::ScopedFault fault(io::Op::fsync, 1, EIO);
        EXPECT_THROW(files::writeAtomically(file, "new"), std::system_error);
    }
    EXPECT_EQ(files::readWhole(file), "old");
    EXPECT_EQ(test::listNames(dir.path()), std::vector<std::string>{"config.json"});
    // A file where the folder should be.
    EXPECT_THROW(files::writeAtomically(file / "inner.json", "x"), std::system_error);
}

TEST(AtomicFiles, UnreadableFileIsRenamedAsideNeverReplacingAnEarlierOne) {
    test::TempDir dir;
    const auto file = dir.path() / "config.json";
    files::writeAtomically(file, "{broken");
    const auto inode = fs::stat(file)->inode;
    auto aside = files::keepUnreadableAside(file, dates::fromUnixSeconds(1700000000.7));
    ASSERT_TRUE(aside);
    EXPECT_EQ(aside->filename(), "config.json.unreadable-1700000000");
    EXPECT_EQ(fs::stat(*aside)->inode, inode); // the file itself, renamed
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(files::keepUnreadableAside(file, Date{})); // nothing left to keep
    EXPECT_FALSE(files::keepUnreadableAside(dir.path() / "missing.json", Date{}));
    // Another unreadable file in the same second gets a name of its own.
    files::writeAtomically(file, "{other");
    auto second = files::keepUnreadableAside(file, dates::fromUnixSeconds(1700000000.2));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "config.json.unreadable-1700000000-2");
    EXPECT_EQ(files::readWhole(*second), "{other");
    EXPECT_EQ(files::readWhole(*aside), "{broken");
}

TEST(AtomicFiles, AFollowedLinkKeepsItsTargetAsideBesideTheTarget) {
    test::TempDir dir;
    const auto target = dir.path() / "dotfiles" / "vesk.json";
    test::writeFile(target, "{broken");
    const auto file = dir.path() / "support" / "config.json";
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::create_symlink("../dotfiles/vesk.json", file);
    const auto aside = files::keepUnreadableAside(file, dates::fromUnixSeconds(1700000000));
    ASSERT_TRUE(aside);
    EXPECT_TRUE(std::filesystem::equivalent(*aside, target.parent_path() / "vesk.json.unreadable-1700000000"));
    EXPECT_EQ(files::readWhole(*aside), "{broken");
    EXPECT_TRUE(std::filesystem::is_symlink(file)); // the next save writes through it again
    files::writeAtomically(file, "{}");
    EXPECT_EQ(files::readWhole(target), "{}");
}

TEST(AtomicFiles, AFileThatCannotBeRenamedStaysWhereItIs) {
    // A file mounted over the store's name cannot be renamed (EBUSY): it is left alone, unread.
    test::TempDir dir;
    const auto folder = dir.path() / "support";
    std::filesystem::create_directories(folder);
    const int code = test::runInPrivateMountNamespace([&] {
        test::writeFile(dir.path() / "elsewhere.json", "{broken");
        test::writeFile(folder / "config.json", "");
        if (::mount((dir.path() / "elsewhere.json").c_str(), (folder / "config.json").c_str(), nullptr, MS_BIND,
                    nullptr) != 0)
            return 10;
        io::Faults::failNth(io::Op::read, 1000000, EIO); // only counts the reads
        if (files::keepUnreadableAside(folder / "config.json", dates::fromUnixSeconds(1700000000))) return 11;
        if (io::Faults::calls(io::Op::read) != 0) return 12;
        io::Faults::reset();
        if (test::listNames(folder) != std::vector<std::string>{"config.json"}) return 13;
        if (files::readWhole(folder / "config.json") != "{broken") return 14;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST(AtomicFiles, UnreadableFileOnAFullDriveIsMovedAside) {
    test::TempDir dir;
    const auto folder = dir.path() / "drive";
    std::filesystem::create_directories(folder);
    const int code = test::runInPrivateMountNamespace([&] {
        if (!test::mountTmpfs(folder, false, "size=64k")) return 10;
        const std::string broken(40000, '{');
        test::writeFile(folder / "config.json", broken);
        try {
            test::writeFile(folder / "filler", std::string(64000, 'x')); // fills the drive
        } catch (const std::exception&) {
        }
        const auto aside = files::keepUnreadableAside(folder / "config.json", dates::fromUnixSeconds(1700000000));
        if (!aside) return 11;
        if (std::filesystem::exists(folder / "config.json")) return 12;
        if (files::readWhole(*aside) != broken) return 13;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST(FileSystemLayer, RenameNoReplaceNeverReplaces) {
    test::TempDir dir;
    test::writeFile(dir.path() / "a", "A");
    test::writeFile(dir.path() / "b", "B");
    EXPECT_EQ(fs::renameNoReplace(dir.path() / "a", dir.path() / "b"), fs::RenameOutcome::targetExists);
    EXPECT_EQ(test::readFile(dir.path() / "b"), "B");
    EXPECT_EQ(fs::renameNoReplace(dir.path() / "a", dir.path() / "c"), fs::RenameOutcome::renamed);
    EXPECT_EQ(test::readFile(dir.path() / "c"), "A");
    EXPECT_THROW(fs::createExclusive(dir.path() / "c"), std::system_error);
}

TEST(FileSystemLayer, FactsAndTimes) {
    test::TempDir dir;
    const auto file = dir.path() / "f.jpg";
    test::writeFile(file, "12345");
    const Date when = dates::fromUnixSeconds(1600000000.25);
    fs::setModificationTime(file, when);
    auto facts = fs::stat(file);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->isRegular);
    EXPECT_EQ(facts->size, 5);
    EXPECT_EQ(facts->modificationTime, when);
    EXPECT_EQ(facts->creationDate(), when); // earlier than the birth time
    std::filesystem::create_symlink(file, dir.path() / "link");
    EXPECT_TRUE(fs::stat(dir.path() / "link")->isSymlink);
    EXPECT_TRUE(fs::stat(dir.path() / "link", true)->sameFileAs(*facts));
    EXPECT_FALSE(fs::stat(dir.path() / "none"));
    EXPECT_TRUE(fs::isWritableDirectory(dir.path()));
    EXPECT_FALSE(fs::isWritableDirectory(file));
    EXPECT_GT(fs::availableBytes(dir.path()), 0);
    EXPECT_EQ(fs::availableBytes(dir.path() / "none"), 0);
}

// FAT keeps local time without a zone, and a FUSE FAT driver converts through the zone it was
// mounted in; the application may run in another. A time set on a file, and the time a file
// published over a reservation keeps, read back through the mount as set, within the step.
TEST(FileSystemLayer, TimesSetOnAFuseDriveReadBackAsSetInEveryZone) {
    struct Case {
        test::FuseDrive::Driver driver;
        const char* mountZone;
        const char* appZone;
    };
    const Case cases[] = {
        {test::FuseDrive::Driver::fat, "Asia/Kolkata", "Asia/Kolkata"},
        {test::FuseDrive::Driver::fat, "America/New_York", "America/New_York"},
        {test::FuseDrive::Driver::fat, "Asia/Kolkata", "America/New_York"},
        {test::FuseDrive::Driver::fat, "UTC", "Asia/Kolkata"},
        {test::FuseDrive::Driver::exfat, "Asia/Kolkata", "Asia/Kolkata"},
        {test::FuseDrive::Driver::exfat, "America/New_York", "UTC"},
    };
    // Winter and summer (another offset in New York), a whole and an odd second with a fraction.
    const Date times[] = {dates::fromUnixSeconds(1'672'630'200), dates::fromUnixSeconds(1'719'800'001.5)};
    std::string unavailable;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.driver == test::FuseDrive::Driver::fat ? "FAT" : "exFAT") + " mounted in " +
                     c.mountZone + ", set in " + c.appZone);
        test::TempDir dir;
        const std::filesystem::path drive = dir.path() / "Drive";
        std::filesystem::create_directories(drive);
        const int code = test::runInPrivateMountNamespace([&] {
            // The child has one thread: its zone may change.
            ::setenv("TZ", c.mountZone, 1);
            dates::refreshZone();
            const test::FuseDrive mounted(drive, c.driver);
            if (!mounted.mounted()) return test::kMountUnavailable;
            ::setenv("TZ", c.appZone, 1);
            dates::refreshZone();
            const auto readsBack = [](const std::filesystem::path& file, Date wanted) {
                const auto facts = fs::stat(file);
                return facts && facts->modificationTime &&
                       std::chrono::abs(*facts->modificationTime - wanted) <= std::chrono::seconds(2);
            };
            int step = 10;
            for (const Date when : times) {
                const auto set = drive / ("set" + std::to_string(step) + ".JPG");
                test::writeFile(set, "set");
                fs::setModificationTime(set, when);
                if (!readsBack(set, when)) return step + 1;
                // Staged under a hidden name, dated, then published (over a reservation on FAT).
                const auto staged = drive / ".staged";
                const auto published = drive / ("published" + std::to_string(step) + ".JPG");
                test::writeFile(staged, "published");
                fs::setModificationTime(staged, when);
                if (fs::renameNoReplace(staged, published) != fs::RenameOutcome::renamed) return step + 2;
                if (!readsBack(published, when)) return step + 3;
                step += 10;
            }
            return 0;
        });
        if (code == test::kMountUnavailable) unavailable += " " + std::string(c.mountZone);
        else EXPECT_EQ(code, 0) << "10 × time + 1: set, 3: published";
    }
    if (!unavailable.empty()) GTEST_SKIP() << "no FUSE drive can be mounted here for:" << unavailable;
}

// FAT stores the years 1980 to 2107 in local time, and fusefat wraps any other year round. A time
// outside them, or one only the zone's offset takes outside, is clamped into them, and correcting
// for the zone never leaves a time further from the one asked for.
TEST(FileSystemLayer, TimesAtTheEdgesOfFatsYearsAreClampedNeverWrapped) {
    struct Case {
        const char* zone;
        double wanted;
        double earliest, latest; // where it may read back
    };
    constexpr double kDay = 86400;
    const Case cases[] = {
        // Kiritimati was ten hours behind UTC in 1980: the nearest time FAT keeps is its first.
        {"Pacific/Kiritimati", 315'532'801, 315'532'800, 315'532'800 + 10 * 3600},
        {"Etc/GMT-14", 315'532'801, 315'532'799, 315'532'803},
        {"America/New_York", 170'812'800 /* 1975-06-01 */, 315'532'800 - kDay, 315'532'800 + 2 * kDay},
        {"Etc/GMT-14", 4'417'977'600 /* 2110-01-01 */, 4'354'473'600 - kDay, 4'354'560'000},
    };
    std::string unavailable;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(std::int64_t(c.wanted)));
        test::TempDir dir;
        const std::filesystem::path drive = dir.path() / "Drive";
        std::filesystem::create_directories(drive);
        const int code = test::runInPrivateMountNamespace([&] {
            ::setenv("TZ", c.zone, 1);
            dates::refreshZone();
            const test::FuseDrive mounted(drive, test::FuseDrive::Driver::fat);
            if (!mounted.mounted()) return test::kMountUnavailable;
            const auto file = drive / "EDGE.JPG";
            test::writeFile(file, "edge");
            fs::setModificationTime(file, dates::fromUnixSeconds(c.wanted));
            const auto facts = fs::stat(file);
            if (!facts || !facts->modificationTime) return 1;
            const double read = dates::toUnixSeconds(*facts->modificationTime);
            return read >= c.earliest && read <= c.latest ? 0 : 2;
        });
        if (code == test::kMountUnavailable) unavailable += " " + std::string(c.zone);
        else EXPECT_EQ(code, 0);
    }
    if (!unavailable.empty()) GTEST_SKIP() << "no FUSE drive can be mounted here for:" << unavailable;
}

TEST(FileSystemLayer, FileTimesBeyondWhatADateHoldsAreNoDateNeverWrapped) {
    test::TempDir dir{test::TempDir::InMemory{}}; // tmpfs keeps 64-bit times
    const auto file = dir.path() / "f.jpg";
    const auto copy = dir.path() / "g.jpg";
    test::writeFile(file, "12345");
    test::writeFile(copy, "12345");
    const Date copyTime = dates::fromUnixSeconds(1600000000);
    fs::setModificationTime(copy, copyTime);
    auto setRaw = [&](std::int64_t seconds) {
        const timespec times[2] = {{static_cast<time_t>(seconds), 5}, {static_cast<time_t>(seconds), 5}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    // 2200 and 1700 fit; 2300 and 1600 do not (a nanosecond count would wrap them to 1861 / 2139).
    struct Case { std::int64_t seconds; bool fits; };
    for (const Case c : {Case{7258118400, true}, Case{-8520336000, true}, Case{10413792000, false}, Case{-11676096000, false}}) {
        SCOPED_TRACE(c.seconds);
        setRaw(c.seconds);
        const auto facts = fs::stat(file);
        ASSERT_TRUE(facts);
        if (c.fits) {
            ASSERT_TRUE(facts->modificationTime);
            EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(facts->modificationTime->time_since_epoch()).count(), c.seconds);
            continue;
        }
        EXPECT_FALSE(facts->modificationTime);
        if (const auto created = facts->creationDate()) { EXPECT_GT(*created, dates::fromUnixSeconds(1.0e9)); } // the birth time
        // Copying such a time writes nothing.
        FileDates::copy(file, copy);
        EXPECT_EQ(fs::stat(copy)->modificationTime, copyTime);
    }
}

TEST(FileSystemLayer, WalkerSkipsHiddenPackagesAndLinks) {
    test::TempDir dir;
    const auto& r = dir.path();
    test::writeFile(r / "DCIM/100MSDCF/DSC1.JPG", "x");
    test::writeFile(r / "DCIM/.hidden/DSC2.JPG", "x");
    test::writeFile(r / ".Trashes/DSC3.JPG", "x");
    test::writeFile(r / "Old.photoslibrary/DSC4.JPG", "x");
    test::writeFile(r / "DCIM/._DSC1.JPG", "x");
    std::filesystem::create_directory_symlink(r / "DCIM", r / "loop");
    std::vector<std::string> seen;
    auto result = fs::walk(r, [&](const fs::WalkEntry& e) {
        seen.push_back(e.path.lexically_relative(r).string() + (e.isSymlink ? "@" : ""));
        return true;
    });
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(seen, (std::vector<std::string>{"DCIM", "DCIM/100MSDCF", "DCIM/100MSDCF/DSC1.JPG",
                                              "Old.photoslibrary", "loop@"}));
    EXPECT_THROW(fs::listDirectory(r / "missing"), std::system_error);

    io::ScopedFault fault(io::Op::list, 2, EIO); // the listing of DCIM fails
    seen.clear();
    result = fs::walk(r, [&](const fs::WalkEntry& e) {
        seen.push_back(e.path.lexically_relative(r).string());
        return true;
    });
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.unreadable, (std::vector<std::filesystem::path>{r / "DCIM"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"DCIM", "Old.photoslibrary", "loop"}));
}

TEST(FileSystemLayer, ExtensionsFollowTheLastDot) {
    struct Case { const char* name; const char* ext; const char* stem; };
    for (const Case& c : {Case{"DSC01234.ARW", "ARW", "DSC01234"}, Case{"a.b.jpg", "jpg", "a.b"},
                          Case{"noext", "", "noext"}, Case{".hidden", "", ".hidden"}, Case{"trail.", "", "trail."}}) {
        EXPECT_EQ(fs::pathExtension(std::string_view(c.name)), c.ext) << c.name;
        EXPECT_EQ(fs::stem(c.name), c.stem) << c.name;
    }
}

TEST(FileSystemLayer, LiesWithinComparesWholeComponentsOfCanonicalPaths) {
    test::TempDir dir;
    const auto a = dir.path();
    std::filesystem::create_directories(a / "lib/sub");
    std::filesystem::create_directories(a / "lib2");
    std::filesystem::create_directory_symlink(a / "lib", a / "link");
    struct Case { std::filesystem::path inner, outer; bool within; };
    for (const Case& c : {Case{a / "lib", a / "lib", true}, Case{a / "lib/", a / "lib", true},
                          Case{a / "lib/sub", a / "lib", true}, Case{a / "lib/sub/new", a / "lib", true},
                          Case{a / "lib2", a / "lib", false}, Case{a / "lib", a / "lib/sub", false},
                          Case{a / "link/sub", a / "lib", true}, Case{a / "lib/../lib2", a / "lib", false}}) {
        EXPECT_EQ(fs::liesWithin(c.inner, c.outer), c.within) << c.inner << " in " << c.outer;
    }
}

TEST(IoFaultSeam, FailsTheNthCallOnly) {
    test::TempDir dir;
    const auto file = dir.path() / "f";
    test::writeFile(file, "abc");
    auto fd = fs::openForReading(file);
    char buf[1];
    io::ScopedFault fault(io::Op::read, 2, EIO);
    EXPECT_EQ(io::read(fd.get(), buf, 1), 1);
    EXPECT_EQ(io::read(fd.get(), buf, 1), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(io::read(fd.get(), buf, 1), 1);
}

TEST(UnicodeHelpers, Basics) {
    EXPECT_EQ(unicode::toUpper("stra\xc3\x9f" "e"), "STRASSE");
    EXPECT_EQ(unicode::toLower("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(unicode::toNfc("e\xcc\x81"), "\xc3\xa9");
    EXPECT_TRUE(unicode::isValidUtf8("caf\xc3\xa9 \xef\xbf\xbd"));
    EXPECT_FALSE(unicode::isValidUtf8("caf\xc3"));
    EXPECT_TRUE(unicode::isLetter(U'\u00e9'));
    EXPECT_FALSE(unicode::isLetter(U'_'));
    EXPECT_EQ(unicode::numericValue(U'7'), 7.0);
    EXPECT_EQ(unicode::numericValue(U'\u00bd'), 0.5);
    EXPECT_FALSE(unicode::numericValue(U'A'));
    EXPECT_TRUE(unicode::isControlOrFormat(U'\t'));
    EXPECT_TRUE(unicode::isControlOrFormat(U'\u200b'));
    EXPECT_EQ(unicode::encodeUtf8(unicode::decodeUtf8("a\xc3\xa9z")), "a\xc3\xa9z");
}
