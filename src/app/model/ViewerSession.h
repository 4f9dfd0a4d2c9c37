#pragma once
// The media viewer's model: the list of shown media, the position in it and whether the viewer is
// presented. It opens on the calendar's loaded days and grows by whole days read from the index
// while the user pages towards either end. Fields change only through the operations below; each
// operation publishes what it changed with one changed(flags).
#include "app/model/ChangePublisher.h"
#include "app/model/ViewerMedia.h"
#include "core/base/Date.h"
#include "core/media/CalendarMediaItem.h"

#include <QObject>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {

class ThumbnailWarmer;

class ViewerSession final : public QObject {
    Q_OBJECT

public:
    // What the viewer needs from the rest of the application, given by the root model.
    class Context {
    public:
        virtual ~Context() = default;
        // The calendar's loaded days and their items.
        virtual const std::map<Date, std::vector<CalendarMediaItem>>& loadedItems() const = 0;
        // The days with media, oldest first.
        virtual std::vector<Date> mediaDays() const = 0;
        // The day's files read now; none when they cannot be read (the calendar then says why).
        virtual std::optional<std::vector<std::filesystem::path>> readDay(Date day) = 0;
        virtual bool previewMode() const = 0;
    };

    // What changed with one changed() signal.
    enum class Change {
        media = 0x01,
        index = 0x02,
        presented = 0x04,
    };
    Q_DECLARE_FLAGS(Changes, Change)

    explicit ViewerSession(Context& context, QObject* parent = nullptr);

    // ---- State --------------------------------------------------------------------------------
    const std::vector<ViewerMedia>& media() const { return media_; }
    int index() const { return index_; }
    bool presented() const { return presented_; }
    // The shown item; none when the index lies outside the list.
    std::optional<ViewerMedia> current() const;

    // ---- Operations ---------------------------------------------------------------------------
    // Opens the viewer on the loaded item whose file is url; nothing when it is not loaded.
    void open(const std::filesystem::path& url);
    void close();
    // Shows the item at index (kept within the list) and pages in the next or previous day when
    // it lies near an end.
    void show(int index);
    void next() { show(index_ + 1); }
    void previous() { show(index_ - 1); }
    // Adds the next or previous day with media when the shown item is within 8 items of an end.
    void extendIfNeeded();

    // Starts thumbnail loads of items paged in; none: the shared thumbnail loader (tests replace it).
    std::shared_ptr<ThumbnailWarmer> thumbnailWarmer;

Q_SIGNALS:
    void changed(vesk::ViewerSession::Changes what);

private:
    void setMedia(std::vector<ViewerMedia> value);
    void setIndex(int value);
    void setPresented(bool value);
    bool appendNextDay();
    bool prependPreviousDay();
    std::vector<ViewerMedia> itemsOf(Date day);
    void warm(const std::vector<ViewerMedia>& items);

    Context& context_;
    // One changed() per operation.
    ChangePublisher<Changes> changes_;
    std::vector<ViewerMedia> media_;
    int index_ = 0;
    bool presented_ = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ViewerSession::Changes)

} // namespace vesk
