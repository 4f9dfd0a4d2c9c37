// The viewer's media list: the items of the loaded calendar days, grown by whole days read from
// the index while the user pages towards either end.
#include "app/media/ThumbnailLoader.h"
#include "app/model/AppState.h"
#include "app/model/ThumbnailWarmer.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace vesk {

namespace {

// Paging within this many items of an end adds a day there.
constexpr int pagingMargin = 8;
// Items of an added day whose thumbnails are loaded ahead.
constexpr std::size_t warmedPerDay = 6;

std::vector<ViewerMedia> toViewerMedia(const std::vector<CalendarMediaItem>& items, Date day)
{
    std::vector<ViewerMedia> media;
    media.reserve(items.size());
    for (const auto& item : items) media.push_back(ViewerMedia{item.primary, item.mediaType, day, item.raw});
    return media;
}

// The position of the first day on the same calendar day as day.
std::optional<std::size_t> positionOfDay(const std::vector<Date>& days, Date day)
{
    const Date target = dates::startOfLocalDay(day);
    for (std::size_t i = 0; i < days.size(); ++i)
        if (dates::startOfLocalDay(days[i]) == target) return i;
    return std::nullopt;
}

} // namespace

std::vector<ViewerMedia> AppState::calendarMediaOrdered() const
{
    std::vector<ViewerMedia> media;
    for (const auto& [day, items] : calendar_->itemsByDay()) {
        auto dayMedia = toViewerMedia(items, day);
        media.insert(media.end(), dayMedia.begin(), dayMedia.end());
    }
    return media;
}

void AppState::openViewer(const std::filesystem::path& url)
{
    assertGuiThread();
    std::vector<ViewerMedia> media = calendarMediaOrdered();
    auto it = std::find_if(media.begin(), media.end(), [&](const ViewerMedia& m) { return m.url == url; });
    if (it == media.end()) return;
    const int index = static_cast<int>(it - media.begin());
    setViewerMedia(std::move(media));
    setViewerIndex(index);
    setViewerPresented(true);
    extendViewerIfNeeded();
}

void AppState::extendViewerIfNeeded()
{
    assertGuiThread();
    if (!viewerPresented_ || previewMode || viewerMedia_.empty()) return;
    if (viewerIndex_ >= static_cast<int>(viewerMedia_.size()) - pagingMargin) appendNextViewerDay();
    if (viewerIndex_ <= pagingMargin) prependPreviousViewerDay();
}

bool AppState::appendNextViewerDay()
{
    if (viewerMedia_.empty()) return false;
    const std::vector<Date> days = calendar_->mediaDaysSorted();
    const auto at = positionOfDay(days, viewerMedia_.back().day);
    if (!at) return false;
    // Days that yield no items (only sidecars, or none under the calendar roots) are passed over.
    for (std::size_t i = *at + 1; i < days.size(); ++i) {
        std::vector<ViewerMedia> items = viewerItems(days[i]);
        if (items.empty()) continue;
        const std::size_t warmed = std::min(warmedPerDay, items.size());
        std::vector<ViewerMedia> toWarm(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(warmed));
        mutateViewerMedia([&](std::vector<ViewerMedia>& media) { media.insert(media.end(), items.begin(), items.end()); });
        warmThumbnails(toWarm);
        return true;
    }
    return false;
}

bool AppState::prependPreviousViewerDay()
{
    if (viewerMedia_.empty()) return false;
    const std::vector<Date> days = calendar_->mediaDaysSorted();
    const auto at = positionOfDay(days, viewerMedia_.front().day);
    if (!at) return false;
    for (std::size_t i = *at; i-- > 0;) {
        std::vector<ViewerMedia> items = viewerItems(days[i]);
        if (items.empty()) continue;
        const std::size_t warmed = std::min(warmedPerDay, items.size());
        std::vector<ViewerMedia> toWarm(items.end() - static_cast<std::ptrdiff_t>(warmed), items.end());
        const int added = static_cast<int>(items.size());
        mutateViewerMedia([&](std::vector<ViewerMedia>& media) { media.insert(media.begin(), items.begin(), items.end()); });
        // The shown item stays the same.
        setViewerIndex(viewerIndex_ + added);
        warmThumbnails(toWarm);
        return true;
    }
    return false;
}

std::vector<ViewerMedia> AppState::viewerItems(Date day)
{
    // A day that cannot be read adds nothing; calendarError says why.
    return toViewerMedia(CalendarMediaItem::group(calendar_->readDayFiles(day).value_or(std::vector<std::filesystem::path>{})), day);
}

void AppState::warmThumbnails(const std::vector<ViewerMedia>& items)
{
    const std::shared_ptr<ThumbnailWarmer> warmer = thumbnailWarmer ? thumbnailWarmer : ThumbnailWarmer::sharedLoader();
    for (const auto& item : items) warmer->warm(ThumbnailLoader::requestFor(item.url, item.mediaType));
}

} // namespace vesk
