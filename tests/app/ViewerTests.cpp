// The viewer's media list: opening on a loaded item, growing a whole day at either end while
// paging, skipping days without items, and warming the thumbnails of added days.
#include "ModelFixture.h"

#include "app/model/ThumbnailWarmer.h"
#include "core/store/ImportDatabase.h"

namespace VESK_UNITY_ID {
using namespace vesk;
using namespace vesk::test;

namespace {

Date day(int d) { return *dates::localStartOfDay(2026, 3, d); }

struct RecordingWarmer final : ThumbnailWarmer {
    std::vector<std::string> warmed;
    void warm(const ScannedFile& file) override { warmed.push_back(file.fileName); }
};

// Days 1..n of March under one root; each day d holds `counts[d-1]` photos "dDD_i.jpg", and a
// count of 0 stores only a sidecar for that day. A preview model gets the day totals seeded.
struct ViewerLibrary {
    FakeServices fakes;
    std::unique_ptr<AppState> model;
    std::shared_ptr<RecordingWarmer> warmer = std::make_shared<RecordingWarmer>();
    std::string root = "/library";

    explicit ViewerLibrary(const std::vector<int>& counts, bool preview = false)
        : model(std::make_unique<AppState>(*fakes.services, AppState::LaunchOptions{preview}))
    {
        model->viewer().thumbnailWarmer = warmer;
        std::vector<IndexedFile> files;
        std::vector<DayStat> stats;
        for (int d = 1; d <= static_cast<int>(counts.size()); ++d) {
            const int n = counts[static_cast<std::size_t>(d - 1)];
            for (int i = 0; i < n; ++i)
                files.push_back(IndexedFile{root, name(d, i), day(d), 1, std::nullopt, std::nullopt});
            if (n == 0) files.push_back(IndexedFile{root, "d" + std::to_string(d) + ".xmp", day(d), 1, std::nullopt, std::nullopt});
            stats.emplace_back(day(d), std::max(n, 1), 1);
        }
        model->database()->replaceIndex(root, files, {}, stats);
        model->calendar().reloadDayStats();
        if (preview) {
            std::map<Date, DayStat> byDay;
            for (const auto& s : stats) byDay.emplace(s.day, s);
            model->calendar().seedDayStats(std::move(byDay));
        }
    }

    static std::string name(int d, int i)
    {
        char text[32];
        std::snprintf(text, sizeof text, "d%02d_%02d.jpg", d, i);
        return text;
    }
    std::filesystem::path url(int d, int i) const { return std::filesystem::path(root) / name(d, i); }
    std::vector<Date> viewerDays() const
    {
        std::vector<Date> days;
        for (const auto& m : model->viewer().media())
            if (days.empty() || days.back() != m.day) days.push_back(m.day);
        return days;
    }
};

} // namespace

TEST(Viewer, OpeningInTheMiddleGrowsOneDayAtEachEndAndKeepsTheShownItem)
{
    ViewerLibrary lib({3, 3, 3, 3, 3, 3, 3});
    ASSERT_TRUE(loadDays(*lib.model, day(4))); // days 2..6 loaded
    lib.model->viewer().open(lib.url(4, 1));
    ASSERT_TRUE(lib.model->viewer().presented());
    // 15 items, index 7: both ends are near, so day 7 and then day 1 are added.
    EXPECT_EQ(lib.viewerDays(), (std::vector<Date>{day(1), day(2), day(3), day(4), day(5), day(6), day(7)}));
    EXPECT_EQ(lib.model->viewer().index(), 10);
    EXPECT_EQ(lib.model->viewer().media()[10].url, lib.url(4, 1));

    // At the ends of the days with media nothing more is added.
    lib.model->viewer().show(0);
    EXPECT_EQ(lib.model->viewer().media().size(), 21u);
}

TEST(Viewer, APrependedDayWarmsItsLastSixAndAnAppendedShortDayAllItsItems)
{
    ViewerLibrary lib({10, 1, 4});
    ASSERT_TRUE(loadDays(*lib.model, day(2)));
    lib.model->calendar().seedLoadedDays({{day(2), lib.model->calendar().filesByDay().at(day(2))}});
    lib.model->viewer().open(lib.url(2, 0));
    ASSERT_EQ(lib.model->viewer().media().size(), 15u);
    EXPECT_EQ(lib.model->viewer().index(), 10);
    std::vector<std::string> expected{ViewerLibrary::name(3, 0), ViewerLibrary::name(3, 1), ViewerLibrary::name(3, 2),
                                      ViewerLibrary::name(3, 3)};
    for (int i = 4; i < 10; ++i) expected.push_back(ViewerLibrary::name(1, i));
    EXPECT_EQ(lib.warmer->warmed, expected);
}

TEST(Viewer, DaysWithoutItemsArePassedOverAndAnUnknownFileShowsNothing)
{
    ViewerLibrary lib({2, 0, 0, 2});
    ASSERT_TRUE(loadDays(*lib.model, day(1)));
    lib.model->calendar().seedLoadedDays({{day(1), lib.model->calendar().filesByDay().at(day(1))}});

    lib.model->viewer().open("/library/elsewhere.jpg");
    EXPECT_FALSE(lib.model->viewer().presented());
    EXPECT_TRUE(lib.model->viewer().media().empty());

    lib.model->viewer().open(lib.url(1, 1));
    EXPECT_EQ(lib.viewerDays(), (std::vector<Date>{day(1), day(4)}));
    EXPECT_EQ(lib.model->viewer().index(), 1);
}

TEST(Viewer, PreviewModeNeverGrowsTheList)
{
    ViewerLibrary lib({3, 3, 3}, true);
    lib.model->calendar().seedLoadedDays({{day(2), {lib.url(2, 0), lib.url(2, 1), lib.url(2, 2)}}});
    lib.model->viewer().open(lib.url(2, 0));
    EXPECT_EQ(lib.model->viewer().media().size(), 3u);
    EXPECT_TRUE(lib.warmer->warmed.empty());
}
} // namespace VESK_UNITY_ID
