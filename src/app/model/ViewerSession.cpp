// The viewer's media list: the items of the loaded calendar days, grown by whole days read from
// the index while the user pages towards either end.
#include "app/model/ViewerSession.h"

#include "app/media/ThumbnailLoader.h"
#include "app/model/ThumbnailWarmer.h"

#include <QThread>

#include <algorithm>
#include <cassert>
#include <cstddef>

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

ViewerSession::ViewerSession(Context& context, QObject* parent)
    : QObject(parent), context_(context), changes_([this](Changes what) { Q_EMIT changed(what); })
{
}

// ---- Private setters: store, then mark for the operation's one publication (also when equal) ---

void ViewerSession::setMedia(std::vector<ViewerMedia> value)
{
    media_ = std::move(value);
    changes_.mark(Change::media);
}

void ViewerSession::setIndex(int value)
{
    index_ = value;
    changes_.mark(Change::index);
}

void ViewerSession::setPresented(bool value)
{
    presented_ = value;
    changes_.mark(Change::presented);
}

std::optional<ViewerMedia> ViewerSession::current() const
{
    if (index_ < 0 || index_ >= static_cast<int>(media_.size())) return std::nullopt;
    return media_[static_cast<std::size_t>(index_)];
}

// ---- Operations ------------------------------------------------------------------------------

void ViewerSession::open(const std::filesystem::path& url)
{
    assert(QThread::currentThread() == thread());
    auto batch = changes_.batch();
    std::vector<ViewerMedia> media;
    for (const auto& [day, items] : context_.loadedItems()) {
        auto dayMedia = toViewerMedia(items, day);
        media.insert(media.end(), dayMedia.begin(), dayMedia.end());
    }
    auto it = std::find_if(media.begin(), media.end(), [&](const ViewerMedia& m) { return m.url == url; });
    if (it == media.end()) return;
    const int at = static_cast<int>(it - media.begin());
    setMedia(std::move(media));
    setIndex(at);
    setPresented(true);
    extendIfNeeded();
}

void ViewerSession::close()
{
    if (presented_) setPresented(false);
}

void ViewerSession::show(int index)
{
    assert(QThread::currentThread() == thread());
    auto batch = changes_.batch();
    if (media_.empty()) return;
    const int target = std::clamp(index, 0, static_cast<int>(media_.size()) - 1);
    if (target == index_) return;
    setIndex(target);
    extendIfNeeded();
}

void ViewerSession::extendIfNeeded()
{
    assert(QThread::currentThread() == thread());
    auto batch = changes_.batch();
    if (!presented_ || context_.previewMode() || media_.empty()) return;
    if (index_ >= static_cast<int>(media_.size()) - pagingMargin) appendNextDay();
    if (index_ <= pagingMargin) prependPreviousDay();
}

bool ViewerSession::appendNextDay()
{
    if (media_.empty()) return false;
    const std::vector<Date> days = context_.mediaDays();
    const auto at = positionOfDay(days, media_.back().day);
    if (!at) return false;
    // Days that yield no items (only sidecars, or none under the calendar roots) are passed over.
    for (std::size_t i = *at + 1; i < days.size(); ++i) {
        std::vector<ViewerMedia> items = itemsOf(days[i]);
        if (items.empty()) continue;
        const std::size_t warmed = std::min(warmedPerDay, items.size());
        std::vector<ViewerMedia> toWarm(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(warmed));
        auto media = media_;
        media.insert(media.end(), items.begin(), items.end());
        setMedia(std::move(media));
        warm(toWarm);
        return true;
    }
    return false;
}

bool ViewerSession::prependPreviousDay()
{
    if (media_.empty()) return false;
    const std::vector<Date> days = context_.mediaDays();
    const auto at = positionOfDay(days, media_.front().day);
    if (!at) return false;
    for (std::size_t i = *at; i-- > 0;) {
        std::vector<ViewerMedia> items = itemsOf(days[i]);
        if (items.empty()) continue;
        const std::size_t warmed = std::min(warmedPerDay, items.size());
        std::vector<ViewerMedia> toWarm(items.end() - static_cast<std::ptrdiff_t>(warmed), items.end());
        const int added = static_cast<int>(items.size());
        auto media = media_;
        media.insert(media.begin(), items.begin(), items.end());
        setMedia(std::move(media));
        // The shown item stays the same.
        setIndex(index_ + added);
        warm(toWarm);
        return true;
    }
    return false;
}

std::vector<ViewerMedia> ViewerSession::itemsOf(Date day)
{
    // A day that cannot be read adds nothing; the calendar's error says why.
    return toViewerMedia(CalendarMediaItem::group(context_.readDay(day).value_or(std::vector<std::filesystem::path>{})), day);
}

void ViewerSession::warm(const std::vector<ViewerMedia>& items)
{
    const std::shared_ptr<ThumbnailWarmer> warmer = thumbnailWarmer ? thumbnailWarmer : ThumbnailWarmer::sharedLoader();
    for (const auto& item : items) warmer->warm(ThumbnailLoader::requestFor(item.url, item.mediaType));
}

} // namespace vesk
