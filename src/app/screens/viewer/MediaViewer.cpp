/*
 * Shows one photo or video of the viewer session full-window over a dark backdrop, with a top bar,
 * close and arrow buttons, a metadata bar for pictures and a toast that appears when the shown day
 * changes. Session and calendar signals feed scheduleSync, which coalesces them into one sync per
 * event-loop turn. sync prepares the video player, swaps the stage type, updates the chrome and
 * then calls layoutChrome to place and stack everything. present and teardown bracket a
 * presentation: present installs the key filter and forces a fresh prepare, and teardown drops the
 * player, the filter and the toast. The toast's hide timer and its fade are guarded by a
 * generation counter.
 */
#include "app/screens/viewer/MediaViewer.h"

#include "app/design/Animations.h"
#include "app/design/ContinuousCorners.h"
#include "app/design/HexColor.h"
#include "app/design/SymbolIcon.h"
#include "app/design/TileCursor.h"
#include "app/design/VeskFonts.h"
#include "app/media/ThumbnailLoader.h"
#include "app/media/VideoPlayer.h"
#include "app/model/AppState.h"
#include "app/screens/viewer/PhotoMetaBar.h"
#include "app/screens/viewer/PhotoStage.h"
#include "app/screens/viewer/VideoStage.h"
#include "app/screens/viewer/ViewerColor.h"
#include "app/screens/viewer/ViewerKeyFilter.h"
#include "app/screens/viewer/ViewerTexts.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace vesk {
namespace {

// Insets in pixels of the stage from the widget's edges, of the top chrome, of the metadata bar,
// the toast's distance from the top, and the arrow buttons' side length.
constexpr int kStageTop = 78, kStageSide = 64, kStageBottom = 64;
constexpr int kTopPadding = 30, kSidePadding = 18;
constexpr int kBarSide = 22, kBarBottom = 26;
constexpr int kToastTop = 86;
constexpr int kArrow = 44;

QString fileText(const std::filesystem::path& path) { return QFile::decodeName(path.c_str()); }

// Close: title and icon on the chrome fill in a rounded rectangle.
class PillButton final : public QAbstractButton {
public:
    PillButton(const QString& title, const QString& symbol, QWidget* parent)
        : QAbstractButton(parent), symbol_(symbol)
    {
        setText(title);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setFont(veskFont(fonts::sans, 13, QFont::DemiBold));
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF m(font());
        // The width adds the 14 px left padding, the 13 px icon, a 6 px gap, the text and 14 px
        // right padding. For a 40 px title that is 87 px. The height is the font's line height
        // plus 8 px above and below.
        return QSize(int(std::ceil(14 + 13 + 6 + m.horizontalAdvance(text()) + 14)), int(std::ceil(8 + m.height() + 8)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        p.fillPath(continuousRoundedRect(r, 9), ViewerColor::chrome());
        p.strokePath(insetStrokePath(r, 9, 1), QPen(ViewerColor::chromeBorder(), 1));
        // The icon box starts at x 14 and is 13 wide, and the text box starts at 14 + 13 + 6,
        // matching the offsets sizeHint counts.
        SymbolIcon::paint(p, QRectF(14, 0, 13, height()), symbol_, 13, ViewerColor::text(), QFont::DemiBold);
        p.setFont(font());
        p.setPen(ViewerColor::text());
        p.drawText(QRectF(14 + 13 + 6, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QString symbol_;
};

// The previous and next arrows: a chevron in a 44-point chrome circle; 25 % opacity when disabled.
class ArrowButton final : public QAbstractButton {
public:
    ArrowButton(const QString& symbol, QWidget* parent) : QAbstractButton(parent), symbol_(symbol)
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(kArrow, kArrow);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Disabled arrows (at the first or last item) are drawn at quarter opacity instead of
        // being hidden, so both arrows keep their places.
        p.setOpacity(isEnabled() ? 1.0 : 0.25);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(ViewerColor::chromeBorder(), 1));
        p.setBrush(ViewerColor::chrome());
        p.drawEllipse(r);
        SymbolIcon::paint(p, QRectF(rect()), symbol_, 16, ViewerColor::text(), QFont::DemiBold);
    }

private:
    QString symbol_;
};

// The centred column of the top bar: the day title, then the first event of the day and the
// position.
class TopBar final : public QWidget {
public:
    explicit TopBar(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("viewerTopBar"));
        // Passes clicks through, so the bar never blocks the stage or buttons beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(QString title, QString eventName, QColor eventColor, QString position)
    {
        title_ = std::move(title);
        eventName_ = std::move(eventName);
        eventColor_ = eventColor;
        position_ = std::move(position);
        update();
    }
    static int barHeight()
    {
        // Height of the title line, the 3 px gap and the second line, used by layoutChrome to size
        // the bar.
        return int(std::ceil(QFontMetricsF(titleFont()).height() + 3 + QFontMetricsF(lineFont()).height()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFontMetricsF tm(titleFont());
        p.setFont(titleFont());
        p.setPen(ViewerColor::text());
        p.drawText(QRectF(0, 0, width(), tm.height()), Qt::AlignHCenter | Qt::AlignVCenter, title_);

        const QFont line = lineFont();
        const QFont mono = monoFont();
        const QFontMetricsF lm(line), mm(mono);
        const double y = tm.height() + 3;
        const double h = std::max(lm.height(), mm.height());
        const QString dot = ViewerTexts::separator;
        double total = mm.horizontalAdvance(position_);
        // The second line is measured first so it can be centred as a whole: a 7 px colour dot, an
        // 8 px gap, the event name, 8 px, the separator, 8 px, then the position. With no event
        // only the position counts.
        if (!eventName_.isEmpty()) total += 7 + 8 + lm.horizontalAdvance(eventName_) + 8 + lm.horizontalAdvance(dot) + 8;
        double x = (width() - total) / 2.0;
        if (!eventName_.isEmpty()) {
            p.setPen(Qt::NoPen);
            p.setBrush(eventColor_);
            p.drawEllipse(QRectF(x, y + (h - 7) / 2.0, 7, 7));
            x += 7 + 8;
            p.setFont(line);
            p.setPen(ViewerColor::textMuted());
            // Each text box is one pixel wider than its measured advance, so rounding cannot clip
            // the last glyph.
            p.drawText(QRectF(x, y, lm.horizontalAdvance(eventName_) + 1, h), Qt::AlignVCenter | Qt::AlignLeft, eventName_);
            x += lm.horizontalAdvance(eventName_) + 8;
            p.drawText(QRectF(x, y, lm.horizontalAdvance(dot) + 1, h), Qt::AlignVCenter | Qt::AlignLeft, dot);
            x += lm.horizontalAdvance(dot) + 8;
        }
        p.setFont(mono);
        p.setPen(ViewerColor::textMuted());
        p.drawText(QRectF(x, y, mm.horizontalAdvance(position_) + 1, h), Qt::AlignVCenter | Qt::AlignLeft, position_);
    }

private:
    static QFont titleFont() { return veskFont(fonts::serif, 20); }
    static QFont lineFont() { return veskFont(fonts::sans, 12); }
    static QFont monoFont() { return veskFont(fonts::mono, 12); }
    QString title_, eventName_, position_;
    QColor eventColor_;
};

// The day toast: a capsule of black at 55 % with a chrome border; never takes the mouse.
class Toast final : public QWidget {
public:
    explicit Toast(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("viewerToast"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    void setText(const QString& text)
    {
        text_ = text;
        const QFontMetricsF m(font());
        // Resizes to the text plus 16 px on each side and 9 px above and below. layoutChrome then
        // centres it horizontally using this width.
        resize(int(std::ceil(16 + m.horizontalAdvance(text_) + 16)), int(std::ceil(9 + m.height() + 9)));
        update();
    }
    QFont font() const { return veskFont(fonts::sans, 13, QFont::DemiBold); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        // A radius of half the height turns the rectangle into a capsule; the fill is black at
        // 0.55 × 255, rounded to 140 alpha.
        p.fillPath(continuousRoundedRect(r, r.height() / 2), QColor(0, 0, 0, qRound(0.55 * 255)));
        p.strokePath(insetStrokePath(r, r.height() / 2, 1), QPen(ViewerColor::chromeBorder(), 1));
        p.setFont(font());
        p.setPen(ViewerColor::text());
        p.drawText(r, Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

} // namespace

// Convenience overload that uses the shared thumbnail loader.
MediaViewer::MediaViewer(AppState& state, QWidget* parent) : MediaViewer(state, ThumbnailLoader::shared(), parent) {}

MediaViewer::MediaViewer(AppState& state, ThumbnailLoader& loader, QWidget* parent)
    : QWidget(parent), state_(state), loader_(loader)
{
    setObjectName(QStringLiteral("MediaViewer"));
    setAccessibleName(QStringLiteral("Media viewer"));
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);

    topBar_ = new TopBar(this);
    auto* close = new PillButton(QStringLiteral("Close"), QStringLiteral("xmark"), this);
    close->setObjectName(QStringLiteral("viewerClose"));
    close_ = close;
    previous_ = new ArrowButton(QStringLiteral("chevron.left"), this);
    previous_->setObjectName(QStringLiteral("viewerPrevious"));
    next_ = new ArrowButton(QStringLiteral("chevron.right"), this);
    next_->setObjectName(QStringLiteral("viewerNext"));
    toastLabel_ = new Toast(this);

    // The guard lets the queued close skip its work if the viewer has already been destroyed
    // before the zero-delay timer fires.
    QPointer<MediaViewer> self(this);
    // Queued: the window may delete the viewer when the flag clears, which must not happen
    // inside the button's own click.
    connect(close_, &QAbstractButton::clicked, this, [this, self] {
        // The timer's context is the state, not the viewer, so the callback still runs and closes
        // the session when the viewer is gone. The captured reference avoids touching this.
        QTimer::singleShot(0, &state_, [self, &state = state_] {
            if (self) state.viewer().close();
        });
    });
    connect(previous_, &QAbstractButton::clicked, this, [this] { go(-1); });
    connect(next_, &QAbstractButton::clicked, this, [this] { go(+1); });

    connect(&state_.viewer(), &ViewerSession::changed, this, [this](ViewerSession::Changes what) {
        // Media and index changes only schedule a sync. A change of the presented flag then starts
        // or ends a presentation; both can arrive in one signal.
        if (what & (ViewerSession::Change::media | ViewerSession::Change::index)) scheduleSync();
        if (!(what & ViewerSession::Change::presented)) return;
        if (state_.viewer().presented()) present();
        else teardown();
    });
    connect(&state_.calendar(), &CalendarModel::changed, this, [this](CalendarModel::Changes what) {
        if (what & CalendarModel::Change::events) scheduleSync();
    });

    // Picks up a session that was already presented before this viewer existed.
    if (state_.viewer().presented()) present();
    else sync();
}

MediaViewer::~MediaViewer()
{
    focus_.leave();
    // Runs teardown so the player and key filter are released even if the session never reported
    // the end of the presentation.
    teardown();
}

void MediaViewer::present()
{
    // The key filter is created once per presentation and kept until teardown resets it.
    if (!keys_) keys_ = std::make_unique<ViewerKeyFilter>(this, [this](int key) { handleKey(key); });
    // Clearing the flag makes the next sync prepare the current item again, even when its path
    // matches the last one prepared.
    prepared_ = false;
    sync();
}

void MediaViewer::teardown()
{
    keys_.reset();
    dropPlayer();
    prepared_ = false;
    preparedPath_.reset();
    hideToast();
}

std::optional<ViewerMedia> MediaViewer::current() const
{
    return state_.viewer().current();
}

void MediaViewer::go(int step)
{
    const auto item = current();
    if (!item) return;
    const ViewerSession& viewer = state_.viewer();
    const int count = static_cast<int>(viewer.media().size());
    const int index = viewer.index();
    // The target is clamped to the list. Example: at index 0 with step -1 it stays 0, equals index
    // and returns, so no toast or sync happens at either end.
    const int target = std::min(std::max(index + step, 0), count - 1);
    if (target == index) return;
    const ViewerMedia moved = viewer.media()[static_cast<std::size_t>(target)];
    // Items are compared by the start of their local day, so only a step across midnight shows the
    // new day's title in the toast.
    const bool sameDay = dates::startOfLocalDay(moved.day) == dates::startOfLocalDay(item->day);
    state_.viewer().show(target);
    if (!sameDay) showToast(ViewerTexts::dayTitle(moved.day));
    sync();
}

void MediaViewer::handleKey(int key)
{
    switch (key) {
    case Qt::Key_Left: go(-1); break;
    case Qt::Key_Right: go(+1); break;
    case Qt::Key_Space: {
        const auto item = current();
        // Space toggles play and pause on a video and acts as "next" on anything else.
        if (item && item->mediaType == MediaType::video) togglePlayback();
        else go(+1);
        break;
    }
    case Qt::Key_Escape:
        // The window may delete this viewer while the flag clears: nothing may follow.
        state_.viewer().close();
        return;
    default: break;
    }
}

void MediaViewer::togglePlayback()
{
    if (!player_) return;
    if (player_->isPlaying()) player_->pause();
    else player_->play();
}

void MediaViewer::showToast(const QString& text)
{
    // Only a hidden toast fades in; replacing the text of a shown toast keeps its current opacity.
    const bool wasShown = toast_.has_value();
    toast_ = text;
    static_cast<Toast*>(toastLabel_)->setText(text);
    toastLabel_->show();
    toastLabel_->raise();
    layoutChrome();
    // Fades in over 0.2 s; a new text while shown replaces the old one at once.
    if (!wasShown) fadeToast(1.0, 200);
    // Each show or hide bumps the generation. A timer whose captured value no longer matches was
    // superseded by a later show or hide, so it does nothing, and an older timer cannot cut a
    // newer toast short.
    const std::uint64_t generation = ++toastGeneration_;
    state_.singleShot(std::chrono::milliseconds(kToastMs), this, [this, generation] {
        if (generation == toastGeneration_) hideToast();
    });
}

void MediaViewer::hideToast()
{
    ++toastGeneration_;
    const bool wasShown = toast_.has_value();
    toast_.reset();
    if (!toastLabel_) return;
    // Fades out only if it was on screen with animations on and the viewer visible; otherwise it
    // hides at once.
    if (wasShown && animations::enabled() && isVisible()) fadeToast(0.0, 250);
    else toastLabel_->hide();
}

void MediaViewer::fadeToast(double to, int milliseconds)
{
    // A running fade is stopped first, so two animations never drive the same opacity.
    if (toastFade_) toastFade_->stop();
    if (!animations::enabled()) {
        // Without animations the opacity effect is removed so the label shows at full strength,
        // and a fade to 0 becomes an immediate hide.
        toastLabel_->setGraphicsEffect(nullptr);
        if (to == 0.0) toastLabel_->hide();
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(toastLabel_->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(toastLabel_);
        // A new effect starts at the opposite end of the fade, 0 for a fade-in and 1 for a
        // fade-out, so the first animation has a visible range.
        effect->setOpacity(to == 0.0 ? 1.0 : 0.0);
        toastLabel_->setGraphicsEffect(effect);
    }
    auto* fade = new QPropertyAnimation(effect, "opacity", toastLabel_);
    fade->setDuration(animations::duration(milliseconds));
    fade->setEndValue(to);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    QWidget* label = toastLabel_;
    connect(fade, &QPropertyAnimation::finished, label, [label, to] {
        // Only a fade-out hides the label when it finishes; a fade-in leaves it shown.
        if (to == 0.0) label->hide();
    });
    toastFade_ = fade;
    // The animation deletes itself when it stops or finishes.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

QMenu* MediaViewer::mediaMenu(const ViewerMedia& media, QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    const AppState* state = &state_;
    const QString url = fileText(media.url);
    // The actions capture the state pointer and a path string, not this, so they stay valid for as
    // long as the menu lives.
    menu->addAction(QStringLiteral("Open in Files"), menu, [state, url] { state->revealInFiles(url); });
    if (media.raw) {
        const QString raw = fileText(*media.raw);
        menu->addAction(QStringLiteral("Open RAW in Files"), menu, [state, raw] { state->revealInFiles(raw); });
    }
    return menu;
}

void MediaViewer::openStageMenu(QPoint globalPos)
{
    const auto shownItem = current();
    // Nothing to act on without a shown item and a stage.
    if (!shownItem || !stage_) return;
    QMenu* menu = mediaMenu(*shownItem, this);
    menu->setObjectName(QStringLiteral("stageMenu"));
    // The menu is parented to the viewer and deleted when it closes, so repeated opens do not pile
    // up menus.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

void MediaViewer::contextMenuEvent(QContextMenuEvent* event)
{
    // The keyboard's menu (the Menu key, with focus on the viewer) opens the stage's, at its centre.
    if (event->reason() != QContextMenuEvent::Keyboard || !stage_) return QWidget::contextMenuEvent(event);
    openStageMenu(stage_->mapToGlobal(stage_->rect().center()));
}

void MediaViewer::keyPressEvent(QKeyEvent* event)
{
    if (isContextMenuKey(*event) && stage_) {
        openStageMenu(stage_->mapToGlobal(stage_->rect().center()));
        return;
    }
    QWidget::keyPressEvent(event);
}

QString MediaViewer::positionText() const
{
    return ViewerTexts::position(state_.viewer().index(), static_cast<int>(state_.viewer().media().size()));
}

QString MediaViewer::titleText() const
{
    const auto item = current();
    return item ? ViewerTexts::dayTitle(item->day) : QString();
}

QString MediaViewer::eventText() const
{
    const auto item = current();
    if (!item) return {};
    const auto events = state_.calendar().events(item->day);
    return events.empty() ? QString() : QString::fromStdString(events.front().name);
}

// The stage is one of the two kinds; these casts tell which one is present and yield null for the
// other or when there is none.
PhotoStage* MediaViewer::photoStage() const { return dynamic_cast<PhotoStage*>(stage_); }
VideoStage* MediaViewer::videoStage() const { return dynamic_cast<VideoStage*>(stage_); }

QRect MediaViewer::stageRect() const
{
    return rect().adjusted(kStageSide, kStageTop, -kStageSide, -kStageBottom);
}

void MediaViewer::scheduleSync()
{
    // Several changes in one turn set the flag once and queue a single zero-delay sync.
    if (syncPending_) return;
    syncPending_ = true;
    // The model may change the list and the index in one turn (a day put in front): show the
    // outcome, not the step between.
    QTimer::singleShot(0, this, [this] {
        syncPending_ = false;
        sync();
    });
}

void MediaViewer::prepareCurrentItem()
{
    // The old player is paused before any replacement so its sound stops at once.
    if (player_) player_->pause();
    const auto item = current();
    if (item && item->mediaType == MediaType::video) {
        dropPlayer();
        // The state may return no player; the source is set only when one was made.
        player_ = state_.makeVideoPlayer(this);
        // Loaded, not started: playback begins with Space or the play button.
        if (player_) player_->setSource(item->url);
    } else {
        dropPlayer();
    }
}

void MediaViewer::dropPlayer()
{
    // The stage releases the player before it is dropped, so it holds no pointer to an object
    // scheduled for deletion.
    if (auto* stage = videoStage()) stage->setPlayer(nullptr);
    if (!player_) return;
    VideoPlayer* player = player_;
    player_ = nullptr;
    player->pause();
    // The player's own connections, both to and from it, are cut before deferred deletion, so no
    // queued signal reaches this viewer afterwards.
    player->disconnect();
    QObject::disconnect(player, nullptr, nullptr, nullptr);
    player->deleteLater();
}

void MediaViewer::sync()
{
    const auto item = current();
    const bool shown = state_.viewer().presented();
    const std::optional<std::filesystem::path> path = item ? std::optional(item->url) : std::nullopt;
    // The item is prepared only while presented, and only once per path or after present cleared
    // prepared_. A repeated sync for the same file keeps the player and its playback position.
    if (shown && (!prepared_ || path != preparedPath_)) {
        prepared_ = true;
        preparedPath_ = path;
        prepareCurrentItem();
    }

    const bool video = item && item->mediaType == MediaType::video;
    // The stage: a clip area for a video, the picture for everything else, none without an item.
    if (!item) {
        // Without an item the stage is deleted outright. Otherwise it is replaced only when its
        // kind is wrong, so stepping between two photos reuses the PhotoStage.
        delete stage_;
        stage_ = nullptr;
    } else if (video) {
        if (!videoStage()) {
            delete stage_;
            const AppState* state = &state_;
            auto* stage = new VideoStage(
                [state](std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) {
                    state->singleShot(delay, context, std::move(fn));
                },
                this);
            stage_ = stage;
        }
        videoStage()->setPlayer(player_);
    } else {
        if (!photoStage()) {
            delete stage_;
            stage_ = new PhotoStage(loader_, this);
        }
        photoStage()->setMedia(*item);
    }
    if (stage_) {
        // Read as the file it shows.
        stage_->setAccessibleName(QString::fromStdString(item->url.filename().string()));
        stage_->setContextMenuPolicy(Qt::CustomContextMenu);
        // Earlier connections from the stage to this viewer are cut first, so each sync leaves
        // exactly one menu connection and a right-click opens one menu.
        stage_->disconnect(this);
        connect(stage_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
            if (stage_) openStageMenu(stage_->mapToGlobal(at));
        });
        stage_->show();
    }

    // The metadata bar belongs to pictures; a step from a clip to a photo makes it anew.
    if (item && !video) {
        if (!metaBar_) {
            metaBar_ = new PhotoMetaBar(state_, this);
            metaBar_->show();
        }
        metaBar_->setMedia(*item);
    } else {
        // Deleted for videos and when there is no item, so the bar is recreated on the next photo.
        delete metaBar_;
        metaBar_ = nullptr;
    }

    if (item) {
        const auto events = state_.calendar().events(item->day);
        QString eventName;
        QColor eventColor;
        if (!events.empty()) {
            eventName = QString::fromStdString(events.front().name);
            eventColor = colorFromHex(events.front().colorHex);
        }
        // The first event of the day supplies the name and dot colour; with none, both stay empty
        // and TopBar leaves out the dot and separator.
        static_cast<TopBar*>(topBar_)->set(ViewerTexts::dayTitle(item->day), eventName, eventColor, positionText());
    }
    const int count = static_cast<int>(state_.viewer().media().size());
    topBar_->setVisible(bool(item));
    close_->setVisible(bool(item));
    previous_->setVisible(bool(item));
    next_->setVisible(bool(item));
    previous_->setEnabled(item && state_.viewer().index() > 0);
    // Example: three items at index 2 gives "previous" enabled and "next" disabled, since 2 is not
    // less than 3 − 1.
    next_->setEnabled(item && state_.viewer().index() < count - 1);
    layoutChrome();
}

void MediaViewer::layoutChrome()
{
    if (stage_) stage_->setGeometry(stageRect());
    const int topHeight = TopBar::barHeight();
    topBar_->setGeometry(0, kTopPadding, width(), topHeight);
    const QSize closeSize = close_->sizeHint();
    close_->setGeometry(kSidePadding, kTopPadding, closeSize.width(), closeSize.height());
    previous_->move(kSidePadding, (height() - kArrow) / 2);
    next_->move(width() - kSidePadding - kArrow, (height() - kArrow) / 2);
    if (metaBar_) {
        const int h = metaBar_->sizeHint().height();
        // The bar spans the width minus 22 px on each side, clamped to 0 in a very narrow window,
        // and sits 26 px above the bottom edge.
        metaBar_->setGeometry(kBarSide, height() - kBarBottom - h, std::max(0, width() - 2 * kBarSide), h);
    }
    toastLabel_->move((width() - toastLabel_->width()) / 2, kToastTop);
    // Back to front: stage, chrome, toast.
    if (stage_) stage_->lower();
    for (QWidget* w : {static_cast<QWidget*>(topBar_), static_cast<QWidget*>(close_), static_cast<QWidget*>(previous_),
                       static_cast<QWidget*>(next_), static_cast<QWidget*>(metaBar_), toastLabel_})
        if (w) w->raise();
}

void MediaViewer::resizeEvent(QResizeEvent*) { layoutChrome(); }

void MediaViewer::showEvent(QShowEvent*)
{
    layoutChrome();
    // Entering keyboard focus handling happens only once the viewer is laid out and visible;
    // hideEvent leaves it again.
    focus_.enter();
}

void MediaViewer::hideEvent(QHideEvent*) { focus_.leave(); }

// Tab and Shift+Tab are routed through focus_ instead of Qt's default focus chain.
bool MediaViewer::focusNextPrevChild(bool next) { return focus_.step(next); }

void MediaViewer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Only the backdrop is painted here; the stage and chrome are child widgets drawn over it.
    p.fillRect(rect(), ViewerColor::backdrop());
}

} // namespace vesk
