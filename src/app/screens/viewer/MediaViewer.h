#pragma once
// The full-window viewer of the calendar's photos, RAW pairs and videos, laid over the main window
// while the viewer session is presented. It shows the session's current item, steps with its
// arrows and the Left, Right, Space and Escape keys of its window (the session grows the list by
// whole days near either end), and names the new day in a short toast when a step
// crosses days. While it is shown the keyboard stays on it: Tab never walks into the screen or the
// sidebar beneath; the Menu key and Shift+F10 open the stage's context menu. Local state only:
// the current clip's player, the toast and the key filter.
#include "app/design/LayerFocus.h"
#include "app/media/VideoPlayer.h"
#include "app/model/ViewerMedia.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QAbstractButton;
class QMenu;
class QPropertyAnimation;

namespace vesk {

class AppState;
class PhotoMetaBar;
class PhotoStage;
class ThumbnailLoader;
class VideoStage;
class ViewerKeyFilter;

class MediaViewer final : public QWidget {
public:
    static constexpr int kToastMs = 1500;

    MediaViewer(AppState& state, QWidget* parent = nullptr);
    MediaViewer(AppState& state, ThumbnailLoader& loader, QWidget* parent = nullptr);
    ~MediaViewer() override;

    // The session's shown item, none when its index lies outside the list.
    std::optional<ViewerMedia> current() const;

    // Moves by -1 or +1; nothing at either end.
    void go(int step);
    // One key press (Qt::Key) of the viewer's four keys.
    void handleKey(int key);
    // Starts or pauses the current clip.
    void togglePlayback();
    void showToast(const QString& text);
    // The stage's context menu for an item (the caller owns it).
    QMenu* mediaMenu(const ViewerMedia& media, QWidget* parent) const;

    // For tests and the window.
    bool keyFilterInstalled() const { return keys_ != nullptr; }
    const std::optional<QString>& toast() const { return toast_; }
    QString positionText() const;
    QString titleText() const;
    QString eventText() const; // the first event of the shown day; empty when none
    VideoPlayer* player() const { return player_; }
    PhotoStage* photoStage() const;
    VideoStage* videoStage() const;
    PhotoMetaBar* metaBar() const { return metaBar_; }
    QAbstractButton* closeButton() const { return close_; }
    QAbstractButton* previousButton() const { return previous_; }
    QAbstractButton* nextButton() const { return next_; }
    QRect stageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void present();
    void teardown();
    void scheduleSync();
    void sync();
    void prepareCurrentItem();
    void dropPlayer();
    void layoutChrome();
    void hideToast();
    // The shown item's menu ("Open in Files" …) at a point of the screen.
    void openStageMenu(QPoint globalPos);
    void fadeToast(double to, int milliseconds);

    AppState& state_;
    ThumbnailLoader& loader_;
    std::unique_ptr<ViewerKeyFilter> keys_;
    QPointer<VideoPlayer> player_;
    std::optional<std::filesystem::path> preparedPath_;
    bool prepared_ = false;
    std::optional<QString> toast_;
    std::uint64_t toastGeneration_ = 0;
    bool syncPending_ = false;

    QWidget* stage_ = nullptr;
    PhotoMetaBar* metaBar_ = nullptr;
    QWidget* topBar_ = nullptr;
    QWidget* toastLabel_ = nullptr;
    QPointer<QPropertyAnimation> toastFade_;
    QAbstractButton* close_ = nullptr;
    QAbstractButton* previous_ = nullptr;
    QAbstractButton* next_ = nullptr;
    LayerFocus focus_{*this};
};

} // namespace vesk
