// Path templates: components, rendering under fixed time zones, the sample path, the reverse
// reading of capture days from folder names, and the JSON form.
#include "core/records/DestinationPathBuilder.h"
#include "core/records/PathTemplate.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace vesk;
using PC = PathComponent;

namespace {

// Builds a scanned file as if it sat on a camera card. The source path is joined from fileName
// before fileName is moved into the field, so this order must stay. The size is fixed at 1234 and
// unused by these tests.
ScannedFile fileAt(Date captureDate, std::string fileName = "DSC01234.ARW",
                   MediaType type = MediaType::rawPhoto) {
    ScannedFile f;
    f.sourceURL = "/media/card/DCIM/100MSDCF/" + fileName;
    f.fileName = std::move(fileName);
    f.fileSize = 1234;
    f.mediaType = type;
    f.captureDate = captureDate;
    return f;
}

// Reads the wall-clock time in whatever zone the caller's ScopedTimeZone set. A local time that
// does not exist there fails the test through EXPECT_TRUE, and the empty Date lets the test run on
// instead of crashing.
Date localMoment(int y, int m, int d, int h = 14, int mi = 30) {
    auto moment = dates::localDateTime(y, m, d, h, mi, 0);
    EXPECT_TRUE(moment);
    return moment.value_or(Date{});
}

} // namespace

// Each row gives a component's text form, its label and its example. The rows must stay in the
// order of kAllPathComponents, because row i is compared with entry i.
TEST(PathComponent, TextLabelsExamplesAndOrder) {
    struct Row { PC component; const char* text; const char* label; const char* example; };
    const Row rows[] = {
        {PC::year, "year", "Year", "2026"},
        {PC::monthNumber, "monthNumber", "Month (number)", "06"},
        {PC::monthName, "monthName", "Month (name)", "June"},
        {PC::monthNumberName, "monthNumberName", "Month (number + name)", "06-June"},
        {PC::day, "day", "Day", "12"},
        {PC::yearMonth, "yearMonth", "Year-Month", "2026-06"},
        {PC::fullDate, "fullDate", "Full date", "2026-06-12"},
        {PC::camera, "camera", "Camera", "Sony_A7C"},
        {PC::mediaType, "mediaType", "Media type", "RAW"},
        {PC::fileExtension, "fileExtension", "File extension", "ARW"},
    };
    // This is an ASSERT so the loop below never indexes past the end of kAllPathComponents when a
    // component is added without a row.
    ASSERT_EQ(std::size(rows), kAllPathComponents.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(kAllPathComponents[i], r.component) << r.text;
        EXPECT_EQ(toString(r.component), r.text);
        EXPECT_EQ(label(r.component), r.label);
        EXPECT_EQ(example(r.component), r.example);
        // Both the plain string form and the JSON form must read back to the same component.
        EXPECT_EQ(pathComponentFromString(r.text), r.component);
        EXPECT_EQ(pathComponentFromJson(toJson(r.component)), r.component);
    }
    // Parsing is exact. It is case-sensitive ("Year" is the label, not the text form), trims no
    // blanks ("year ") and rejects unknown names and the empty string.
    for (const char* bad : {"", "Year", "week", "year "}) EXPECT_FALSE(pathComponentFromString(bad)) << bad;
}

// The moment is built in each zone's local time, so every rendered field must match the local
// calendar whatever the zone's offset from UTC.
TEST(PathTemplate, RendersEveryComponentInLocalTime) {
    for (const char* zone : {"Europe/Berlin", "America/Los_Angeles"}) {
        test::ScopedTimeZone tz(zone);
        const ScannedFile raw = fileAt(localMoment(2026, 6, 12));
        const PathTemplate t = PathTemplate::defaultTemplate();
        struct Row { PC component; const char* expected; };
        const Row rows[] = {
            {PC::year, "2026"},       {PC::monthNumber, "06"},          {PC::monthName, "June"},
            {PC::monthNumberName, "06-June"}, {PC::day, "12"},          {PC::yearMonth, "2026-06"},
            {PC::fullDate, "2026-06-12"}, {PC::camera, "Sony"},         {PC::mediaType, "RAW"},
            {PC::fileExtension, "ARW"},
        };
        // The template is the default one, but render takes the component as an argument, so it
        // renders any component, not only the template's own. The camera text is rendered verbatim
        // ("Sony"), not as the example's "Sony_A7C".
        for (const auto& r : rows)
            EXPECT_EQ(t.render(r.component, raw, "Sony"), r.expected) << zone << " " << toString(r.component);
    }
}

TEST(PathTemplate, RendersMediaFoldersAndExtensions) {
    test::ScopedTimeZone tz("UTC");
    // A default-constructed template has no components and still renders each one on request.
    const PathTemplate t;
    const Date when = localMoment(2026, 1, 5);
    struct Row { MediaType type; const char* folder; };
    // The folder follows the file's media type, not its extension: a rawPhoto named "x.jpg" still
    // renders as "RAW".
    for (const Row& r : {Row{MediaType::photo, "Photos"}, Row{MediaType::rawPhoto, "RAW"},
                         Row{MediaType::video, "Videos"}, Row{MediaType::sidecar, "Sidecars"}})
        EXPECT_EQ(t.render(PC::mediaType, fileAt(when, "x.jpg", r.type), ""), r.folder);

    // The extension is taken after the last dot and upper-cased ("clip.tar.mp4" gives "MP4"). A
    // name with no dot, or one that ends in a dot, renders nothing.
    struct Ext { const char* name; std::optional<std::string> expected; };
    const Ext exts[] = {
        {"DSC01234.ARW", "ARW"}, {"DSC01234.arw", "ARW"}, {"clip.tar.mp4", "MP4"},
        {"straße.heif", "HEIF"}, {"DSC01234", std::nullopt}, {"DSC01234.", std::nullopt},
    };
    for (const auto& e : exts) EXPECT_EQ(t.render(PC::fileExtension, fileAt(when, e.name), "Sony"), e.expected) << e.name;

    // The camera name is passed through untouched; cleaning is the path rule's business.
    EXPECT_EQ(t.render(PC::camera, fileAt(when), ""), "");
    // Slashes and colons pass through untouched here; they are cleaned only when the destination
    // path is built.
    EXPECT_EQ(t.render(PC::camera, fileAt(when), "a/b:c"), "a/b:c");

    // Month names stay English and numbers are zero-padded.
    const ScannedFile early = fileAt(localMoment(1980, 9, 3));
    // A 1980 date checks the zero padding of month and day, and the English month name.
    EXPECT_EQ(t.render(PC::fullDate, early, ""), "1980-09-03");
    EXPECT_EQ(t.render(PC::monthNumberName, early, ""), "09-September");
}

TEST(PathTemplate, SameMomentFallsOnDifferentDaysInDifferentZones) {
    // In Berlin (UTC+2 in June) this moment is 01:30 on the 13th; in New York (UTC−4) it is 19:30
    // on the 12th. So the folder day depends on the zone active when rendering.
    const Date moment = dates::fromUnixSeconds(1781307000.0); // 2026-06-12 23:30:00 UTC
    struct Row { const char* zone; const char* fullDate; const char* day; };
    for (const Row& r : {Row{"Europe/Berlin", "2026-06-13", "13"}, Row{"America/New_York", "2026-06-12", "12"}}) {
        test::ScopedTimeZone tz(r.zone);
        const ScannedFile f = fileAt(moment);
        const PathTemplate t;
        EXPECT_EQ(t.render(PC::fullDate, f, ""), r.fullDate) << r.zone;
        EXPECT_EQ(t.render(PC::day, f, ""), r.day) << r.zone;
    }
}

TEST(PathTemplate, ExamplePath) {
    // The components' example values are joined by "/" and the sample file name is appended. An
    // empty template gives only the file name, and a repeated component renders again at each of
    // its levels.
    EXPECT_EQ(PathTemplate::defaultTemplate().examplePath(), "2026/06-June/12/Sony_A7C/DSC01234.ARW");
    EXPECT_EQ(PathTemplate().examplePath(), "DSC01234.ARW");
    EXPECT_EQ(PathTemplate({PC::mediaType, PC::fileExtension, PC::mediaType}).examplePath(), "RAW/ARW/RAW/DSC01234.ARW");
}

TEST(PathTemplate, ReadsCaptureDayBackFromFolders) {
    using YMD = std::optional<std::tuple<int, int, int>>;
    const PathTemplate def = PathTemplate::defaultTemplate();
    // The camera level accepts any folder name, so it only shifts the levels after it. A path
    // without that folder puts the year at the month's level and fails.
    const PathTemplate camFirst({PC::camera, PC::year, PC::monthNumber, PC::day});
    const PathTemplate byName({PC::year, PC::monthName, PC::day});
    const PathTemplate full({PC::fullDate});
    const PathTemplate yearThenFull({PC::year, PC::fullDate});
    const PathTemplate yearMonthDay({PC::yearMonth, PC::day});
    const PathTemplate numeric({PC::year, PC::monthNumber, PC::day});
    const PathTemplate noDay({PC::year, PC::monthNumber});
    struct Row { const PathTemplate* t; const char* path; YMD expected; };
    // The rows show the reading rules. Leading and doubled slashes are ignored. Only the leading
    // number of a month-number-name folder counts ("6-Juni", "--06-June"). A leading "+" and
    // leading zeros pass. Blanks, trailing letters and values beyond 64 bits fail. The last
    // segment is always the file name. Impossible dates give nothing instead of rolling over.
    const Row rows[] = {
        {&def, "2026/06-June/12/Sony/DSC01234.ARW", std::tuple{2026, 6, 12}},
        {&def, "/2026//06-June/12/Sony/DSC01234.ARW", std::tuple{2026, 6, 12}},
        {&def, "2026/June/12/DSC01234.ARW", std::nullopt},       // "June" is no month number
        {&def, "2026/6-Juni/12/DSC01234.ARW", std::tuple{2026, 6, 12}},
        {&def, "2026/--06-June/12/x.jpg", std::tuple{2026, 6, 12}},
        {&def, "2026/06-June/12", std::nullopt},                 // "12" is taken as the file name
        {&full, "2026-06-12/DSC01234.ARW", std::tuple{2026, 6, 12}},
        {&full, "2026-06/DSC01234.ARW", std::nullopt},
        {&full, "DSC01234.ARW", std::nullopt},
        {&full, "2026-06-12", std::nullopt},
        {&byName, "2026/june/12/DSC01234.ARW", std::nullopt},    // month names are case-sensitive
        {&byName, "2026/December/31/x.jpg", std::tuple{2026, 12, 31}},
        {&camFirst, "Sony/2026/06/12/DSC01234.ARW", std::tuple{2026, 6, 12}},
        {&camFirst, "2026/06/12/DSC01234.ARW", std::nullopt},    // a skipped camera level shifts the folders
        {&yearThenFull, "1999/2026-06-12/DSC01234.ARW", std::tuple{2026, 6, 12}},
        {&yearMonthDay, "2026-06/12/x.jpg", std::tuple{2026, 6, 12}},
        {&noDay, "2026/06/x.jpg", std::nullopt},
        {&numeric, "+2026/+6/012/x.jpg", std::tuple{2026, 6, 12}},
        {&numeric, "2026/ 6/12/x.jpg", std::nullopt},            // no blanks in numbers
        {&numeric, "2026/6/12a/x.jpg", std::nullopt},
        {&numeric, "2026/6/-/x.jpg", std::nullopt},
        {&numeric, "99999999999999999999/6/12/x.jpg", std::nullopt}, // does not fit 64 bits
        {&numeric, "2024/02/29/x.jpg", std::tuple{2024, 2, 29}},
        // Impossible dates give none instead of rolling over into another day.
        {&numeric, "2026/13/01/x.jpg", std::nullopt},
        {&numeric, "2026/00/10/x.jpg", std::nullopt},
        {&numeric, "2026/02/30/x.jpg", std::nullopt},
        {&numeric, "2026/02/29/x.jpg", std::nullopt},
        {&numeric, "2026/06/00/x.jpg", std::nullopt},
        {&numeric, "2026/06/31/x.jpg", std::nullopt},
        {&numeric, "0/06/12/x.jpg", std::nullopt},
        {&numeric, "10000/06/12/x.jpg", std::nullopt},
        {&numeric, "-2026/06/12/x.jpg", std::nullopt},
        {&numeric, "1500/06/12/x.jpg", std::nullopt},            // valid, but beyond what a Date holds
        {&numeric, "9999/12/31/x.jpg", std::nullopt},
        {&full, "2026-00-12/x.jpg", std::nullopt},
        {&yearMonthDay, "2026-13/01/x.jpg", std::nullopt},
    };
    // Auckland lies about twelve hours ahead of UTC, and Berlin one or two hours ahead. A day read
    // as UTC midnight instead of local midnight would fall on another calendar day in at least one
    // of them.
    for (const char* zone : {"Europe/Berlin", "Pacific/Auckland"}) {
        test::ScopedTimeZone tz(zone);
        for (const auto& r : rows) {
            const auto got = r.t->captureDate(r.path);
            // A path with no expected date must give nothing. `continue` skips the date checks
            // that follow.
            if (!r.expected) {
                EXPECT_FALSE(got) << zone << " " << r.path;
                continue;
            }
            const auto [y, m, d] = *r.expected;
            // The result must be local midnight of the day named by the folders, not midnight in
            // UTC.
            EXPECT_EQ(got, dates::localStartOfDay(y, m, d)) << zone << " " << r.path;
            // This guard keeps the dereference below from running when the date comparison above
            // has already failed.
            if (got) {
                const auto f = dates::localFields(*got);
                EXPECT_EQ(std::tuple(f.year, f.month, f.day, f.hour, f.minute), std::tuple(std::int64_t{y}, m, d, 0, 0))
                    << zone << " " << r.path;
            }
        }
    }
}

// Renders each template's folders for a file and reads the capture day back from the resulting
// path. São Paulo and Kolkata (a half-hour offset) are paired with times at 00:00, 00:30 and
// 23:59. These times sit at a day's edges, where a read in the wrong zone would move the day.
TEST(PathTemplate, RenderedFoldersReadBackAsTheLocalCaptureDay) {
    const std::vector<PathTemplate> templates = {
        PathTemplate::defaultTemplate(),
        PathTemplate({PC::fullDate, PC::camera}),
        PathTemplate({PC::mediaType, PC::yearMonth, PC::day}),
        PathTemplate({PC::year, PC::monthName, PC::day, PC::fileExtension}),
    };
    for (const char* zone : {"America/Sao_Paulo", "Asia/Kolkata"}) {
        test::ScopedTimeZone tz(zone);
        for (Date moment : {localMoment(2026, 6, 12), localMoment(2018, 11, 4, 0, 30), localMoment(2024, 2, 29, 23, 59),
                            localMoment(1999, 12, 31, 0, 0)}) {
            const ScannedFile f = fileAt(moment);
            for (const auto& t : templates) {
                std::string path;
                // The dereference relies on every component rendering. fileAt's default name
                // "DSC01234.ARW" has an extension, so fileExtension renders too.
                for (PC c : t.components) path += *t.render(c, f, "Sony") + "/";
                path += f.fileName;
                EXPECT_EQ(t.captureDate(path), dates::startOfLocalDay(moment)) << zone << " " << path;
            }
        }
    }
}

TEST(PathTemplate, ReadsTheCameraBackOnlyFromAPathLaidOutByIt) {
    const PathTemplate byDefault = PathTemplate::defaultTemplate();
    const PathTemplate noCamera({PC::year, PC::monthNumber});
    const PathTemplate cameraFirst({PC::camera, PC::year});
    const PathTemplate twoCameras({PC::camera, PC::year, PC::camera});
    const PathTemplate cameraOnly({PC::camera});
    const PathTemplate yearCameraMonth({PC::year, PC::camera, PC::monthNumberName});
    const PathTemplate byName({PC::year, PC::monthName, PC::camera});
    const PathTemplate yearAndDate({PC::year, PC::fullDate, PC::camera});
    const PathTemplate byYearMonth({PC::yearMonth, PC::mediaType, PC::fileExtension, PC::camera});
    struct Row {
        const PathTemplate* t;
        const char* path;
        std::optional<std::string> camera;
    };
    // A camera is returned only when the path has exactly one folder per level plus the file name.
    // The date levels must form a possible date, and levels that name the date twice must agree.
    // With two camera levels the last one wins ("B"). The folders "." and ".." are never a camera.
    const Row rows[] = {
        {&byDefault, "2026/06-June/12/Canon/IMG_1.JPG", "Canon"},
        {&byDefault, "/2026//06-June/12/Canon/IMG_1.JPG", "Canon"},
        {&byDefault, "2024/02-February/29/Canon/IMG_1.JPG", "Canon"}, // a leap day
        // Fewer or more levels than the layout has: not laid out by it.
        {&byDefault, "2026/06-June/12/Canon/edits/IMG_1.JPG", std::nullopt},
        {&byDefault, "2026/06-June/12/IMG_1.JPG", std::nullopt},
        {&yearCameraMonth, "2008/05-May/12/Canon_40D/IMG_1.JPG", std::nullopt}, // another layout's path
        // Date levels that do not read back as a possible date.
        {&byDefault, "Old/Trips/2019/Paris/x.jpg", std::nullopt},
        {&byDefault, "2026/13-Smarch/12/Canon/IMG_1.JPG", std::nullopt},
        {&byDefault, "2023/02-February/29/Canon/IMG_1.JPG", std::nullopt},
        {&byDefault, "2026/06-June/0/Canon/IMG_1.JPG", std::nullopt},
        {&byDefault, "0/06-June/12/Canon/IMG_1.JPG", std::nullopt},
        {&byName, "2026/June/Canon/IMG_1.JPG", "Canon"},
        {&byName, "2026/june/Canon/IMG_1.JPG", std::nullopt}, // case matters
        {&yearAndDate, "2026/2026-06-12/Canon/IMG_1.JPG", "Canon"},
        {&yearAndDate, "1999/2026-06-12/Canon/IMG_1.JPG", std::nullopt}, // levels that disagree
        {&yearAndDate, "2026/2026-06/Canon/IMG_1.JPG", std::nullopt},
        {&byYearMonth, "2026-06/RAW/ARW/Sony/DSC1.ARW", "Sony"},
        {&byYearMonth, "2026-06-12/RAW/ARW/Sony/DSC1.ARW", std::nullopt},
        {&noCamera, "2026/06/IMG_1.JPG", std::nullopt},
        {&cameraFirst, "Sony A7C/2026/IMG_1.JPG", "Sony A7C"},
        {&cameraFirst, "Paris/Trip/IMG_1.JPG", std::nullopt},
        {&twoCameras, "A/2026/B/IMG_1.JPG", "B"},
        {&cameraOnly, "IMG_1.JPG", std::nullopt},
        {&cameraOnly, "Unknown_Camera/IMG_1.JPG", "Unknown_Camera"},
        {&cameraOnly, "Can:on/IMG_1.JPG", "Can:on"}, // as it stands: the path rule cleans it again
        {&cameraOnly, "../IMG_1.JPG", std::nullopt},
        {&cameraOnly, "./IMG_1.JPG", std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(r.t->cameraName(r.path), r.camera) << r.path;

    // A camera read back from the folder the path rule made gives that folder again, whatever
    // the name was: a re-layout never moves a file to another camera folder by reading it.
    test::ScopedTimeZone utc("UTC");
    const ScannedFile f = fileAt(localMoment(2026, 6, 12));
    const DestinationPathBuilder builder(byDefault);
    // The names include a slash, "..", a hidden name, a colon with a backslash, a tab and bytes
    // that are not valid UTF-8. All of them are cleaned by the path builder before the folder is
    // made.
    for (const char* name : {"Sony A7C", "a/b", "..", ".hidden", "x:y\\z", "tab\there", "\xff\xfe"}) {
        const std::filesystem::path placed = builder.path(f, name, "/lib");
        // The builder's path is absolute under "/lib". The lexically relative form gives
        // cameraName the folders that the layout describes.
        const auto camera = byDefault.cameraName(placed.lexically_relative("/lib").native());
        // This is an ASSERT because the camera is dereferenced on the next line.
        ASSERT_TRUE(camera) << name;
        EXPECT_EQ(builder.path(f, *camera, "/lib"), placed) << name;
    }
}

TEST(PathTemplate, JsonForm) {
    EXPECT_EQ(json::dumpCompact(PathTemplate::defaultTemplate().toJson()),
              R"({"components":["year","monthNumberName","day","camera"]})");
    EXPECT_EQ(json::dumpCompact(PathTemplate().toJson()), R"({"components":[]})");

    const PathTemplate repeated({PC::camera, PC::year, PC::camera});
    // Repeated components survive the JSON round trip.
    EXPECT_EQ(PathTemplate::fromJson(repeated.toJson()), repeated);
    // Keys other than "components" are ignored.
    EXPECT_EQ(PathTemplate::fromJson(json::parse(R"({"components":[],"other":1})")), PathTemplate());
    // Equality depends on the order of the components, not just their set.
    EXPECT_NE(PathTemplate({PC::year, PC::day}), PathTemplate({PC::day, PC::year}));

    // Each of these throws: an unknown component, a missing or null "components", a value that is
    // not an array, an element that is not a string, and a top level that is not an object.
    for (const char* bad : {R"({"components":["year","week"]})", R"({})", R"({"components":null})",
                            R"({"components":"year"})", R"({"components":[1]})", R"({"components":[null]})",
                            R"(["year"])", R"(null)"})
        EXPECT_THROW(PathTemplate::fromJson(json::parse(bad)), JsonDecodeError) << bad;
}
