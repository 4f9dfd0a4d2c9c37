#include "app/design/ScreenFocus.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <limits>

namespace vesk {
namespace {

constexpr int kTries = 80;

QRect placeIn(QWidget& area, const QWidget& w) { return QRect(w.mapTo(&area, QPoint(0, 0)), w.size()); }

// Watches a popup that holds the keyboard for now and calls back once it hides.
class PopupWatch final : public QObject {
public:
    PopupWatch(QWidget& popup, std::function<void()> hidden) : QObject(&popup), hidden_(std::move(hidden))
    {
        popup.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && watched == parent()) {
            watched->removeEventFilter(this);
            hidden_();
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> hidden_;
};

} // namespace

ScreenFocus::ScreenFocus(QWidget& area) : QObject(&area), area_(area)
{
    connect(qApp, &QApplication::focusChanged, this, &ScreenFocus::focusChanged);
}

QWidget* ScreenFocus::nearestStop(QWidget& area, const QRect& rect)
{
    QWidget* best = nullptr;
    std::pair<long long, long long> bestScore{std::numeric_limits<long long>::max(), 0};
    for (QWidget* w : area.findChildren<QWidget*>()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisible() || w->window() != area.window())
            continue;
        const QRect r = placeIn(area, *w);
        const long long dx = std::max({0, r.left() - rect.right(), rect.left() - r.right()});
        const long long dy = std::max({0, r.top() - rect.bottom(), rect.top() - r.bottom()});
        const QPoint centres = r.center() - rect.center();
        const std::pair<long long, long long> score{dx * dx + dy * dy,
                                                    1LL * centres.x() * centres.x() + 1LL * centres.y() * centres.y()};
        if (score < bestScore) {
            bestScore = score;
            best = w;
        }
    }
    return best;
}

void ScreenFocus::focusChanged(QWidget* old, QWidget* now)
{
    if (now && area_.isAncestorOf(now)) {
        if (holder_ && holder_ != now) disconnect(holder_, &QObject::destroyed, this, nullptr);
        if (holder_ != now) connect(now, &QObject::destroyed, this, [this] { lost(); });
        holder_ = now;
        place_ = placeIn(area_, *now);
        lost_ = false;
        return;
    }
    if (holder_ && old == holder_.data()) {
        // Checked in this order: a control being deleted hands the keyboard to nothing.
        if (!now || !old->isVisible() || !old->isEnabled()) {
            if (now) place_ = placeIn(area_, *old);
            movedTo_ = now;
            lost();
        } else if (now->window() == area_.window()) {
            // The user went elsewhere in the window (Tab out of the area, a click on the sidebar).
            disconnect(holder_, &QObject::destroyed, this, nullptr);
            holder_ = nullptr;
        } // else a popup or a sheet holds the keyboard for now, and gives it back
        return;
    }
    if (lost_ && !settling_) {
        settling_ = true;
        QTimer::singleShot(0, this, [this] { settle(kTries); });
    }
}

void ScreenFocus::lost()
{
    lost_ = true;
    if (settling_) return;
    settling_ = true;
    // A screen rebuilds a turn later, or deletes the old controls then: the keyboard goes to the
    // controls that are there once it has.
    QTimer::singleShot(0, this, [this] { settle(kTries); });
}

void ScreenFocus::settle(int turns)
{
    settling_ = false;
    if (!lost_) return;
    if (QWidget* popup = QApplication::activePopupWidget()) {
        // A list picked from: the keyboard comes back when it closes.
        new PopupWatch(*popup, [this] { lost(); });
        return;
    }
    QWidget* focus = area_.window()->focusWidget();
    if (focus && focus != movedTo_) {
        // Somebody put the keyboard somewhere on purpose: inside the area, or a move of the user's.
        lost_ = false;
        return;
    }
    if (QWidget* to = nearestStop(area_, place_)) {
        lost_ = false;
        movedTo_ = nullptr;
        to->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The area has no control yet (a screen still being built, waiting for a plan): try again a
    // little later, for a couple of seconds at most.
    if (turns > 0) {
        settling_ = true;
        QTimer::singleShot(turns == kTries ? 0 : 25, this, [this, turns] { settle(turns - 1); });
    }
}

} // namespace vesk
