#include "app/design/ScreenFocus.h"

#include "app/design/LayerFocus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

namespace vesk {
namespace {

constexpr int kTries = 80;
constexpr char kConsequential[] = "veskConsequential";
constexpr char kOfWindow[] = "veskScreenFocus";

QRect placeIn(QWidget& area, const QWidget& w) { return QRect(w.mapTo(&area, QPoint(0, 0)), w.size()); }

bool isStop(const QWidget& w) { return (w.focusPolicy() & Qt::TabFocus) && w.isEnabled() && w.isVisible(); }

// Every scrolling area round control moves, innermost first, until control is in sight.
void scrollIntoSight(QWidget& control, const QWidget& area)
{
    constexpr int kMargin = 6; // room for the ring round it
    for (QWidget* w = control.parentWidget(); w && w != &area; w = w->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(w); scroll && scroll->widget() && scroll->widget()->isAncestorOf(&control))
            scroll->ensureWidgetVisible(&control, kMargin, kMargin);
}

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

// The first control of screen in Tab order that takes the keyboard and is not consequential.
QWidget* firstNeutralStop(QWidget& screen)
{
    for (QWidget* w = screen.nextInFocusChain(); w && w != &screen; w = w->nextInFocusChain())
        if (screen.isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(&screen) &&
            !ScreenFocus::isConsequential(*w, &screen))
            return w;
    return nullptr;
}

} // namespace

ScreenFocus* ScreenFocus::of(QWidget& window)
{
    return dynamic_cast<ScreenFocus*>(window.property(kOfWindow).value<QObject*>());
}

ScreenFocus::~ScreenFocus()
{
    if (window_ && window_->property(kOfWindow).value<QObject*>() == this) window_->setProperty(kOfWindow, QVariant());
}

ScreenFocus::ScreenFocus(QWidget& area) : QObject(&area), area_(area), window_(area.window())
{
    window_->setProperty(kOfWindow, QVariant::fromValue<QObject*>(this));
    connect(qApp, &QApplication::focusChanged, this, &ScreenFocus::focusChanged);
    // The window coming back, and the arrows sent to the area's buttons.
    qApp->installEventFilter(this);
}

bool ScreenFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) return arrowLeavesArea(watched, *static_cast<QKeyEvent*>(event));
    // The window coming back gives the keyboard to the control it last had, or to its first one
    // when that is gone or hidden meanwhile (a rebuild behind a panel): the area keeps it first.
    if (event->type() == QEvent::WindowActivate && watched == area_.window() && (holder_ || lost_)) {
        QWidget* focus = area_.window()->focusWidget();
        if (!focus || !focus->isVisible()) {
            if (holder_ && !holder_->isVisible()) place_ = placeIn(area_, *holder_);
            hold(place_);
        }
    }
    return QObject::eventFilter(watched, event);
}

void ScreenFocus::markConsequential(QWidget& control) { control.setProperty(kConsequential, true); }

bool ScreenFocus::isConsequential(const QWidget& control, const QWidget* area)
{
    for (const QWidget* w = &control; w && w != area; w = w->isWindow() ? nullptr : w->parentWidget())
        if (w->property(kConsequential).toBool()) return true;
    return false;
}

bool ScreenFocus::arrowLeavesArea(QObject* receiver, const QKeyEvent& key) const
{
    // A button moves the keyboard along the window's chain on an arrow, as on Tab: from a screen's
    // first or last control that is the sidebar, which no arrow aims at. Tab still goes there.
    auto* button = qobject_cast<QAbstractButton*>(receiver);
    if (!button || !area_.isAncestorOf(button) || button->autoExclusive() || button->group()) return false;
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier)) return false;
    bool next = true;
    switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Left: next = false; break;
    case Qt::Key_Down:
    case Qt::Key_Right: break;
    default: return false;
    }
    if (button->layoutDirection() == Qt::RightToLeft && (key.key() == Qt::Key_Left || key.key() == Qt::Key_Right)) next = !next;
    for (QWidget* w = next ? button->nextInFocusChain() : button->previousInFocusChain(); w && w != button;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain())
        if (w->window() == area_.window() && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible())
            return !area_.isAncestorOf(w); // true: the key is taken here and the keyboard stays
    return false;
}

QWidget* ScreenFocus::nearestStop(QWidget& area, const QRect& rect, const QWidget* except)
{
    QWidget* best = nullptr;
    std::pair<long long, long long> bestScore{std::numeric_limits<long long>::max(), 0};
    for (QWidget* w : area.findChildren<QWidget*>()) {
        if (!isStop(*w) || w->window() != area.window() || isConsequential(*w, &area)) continue;
        if (except && (w == except || except->isAncestorOf(w))) continue;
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

void ScreenFocus::park(QWidget& leaving)
{
    QWidget* focus = leaving.window()->focusWidget();
    if (!focus || (focus != &leaving && !leaving.isAncestorOf(focus))) return;
    for (QWidget* w = leaving.parentWidget(); w; w = w->parentWidget())
        for (QObject* child : w->children())
            if (auto* screenFocus = dynamic_cast<ScreenFocus*>(child)) {
                screenFocus->hold(placeIn(*w, *focus));
                return;
            }
}

void ScreenFocus::handOver(QWidget& leaving, QWidget& replacement)
{
    QWidget* focus = leaving.window()->focusWidget();
    if (!focus || (focus != &leaving && !leaving.isAncestorOf(focus))) return;
    QWidget* area = nullptr;
    for (QWidget* w = leaving.parentWidget(); w && !area; w = w->parentWidget())
        for (QObject* child : w->children())
            if (dynamic_cast<ScreenFocus*>(child)) area = w;
    if (!area || !area->isAncestorOf(&replacement)) return park(leaving);
    // Laid out now, from the area down, so the new controls stand where they will be seen.
    std::vector<QWidget*> chain;
    for (QWidget* w = &replacement; w && w != area; w = w->parentWidget()) chain.push_back(w);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (QLayout* layout = (*it)->parentWidget() ? (*it)->parentWidget()->layout() : nullptr) layout->activate();
    if (QLayout* layout = replacement.layout()) layout->activate();
    if (QWidget* to = nearestStop(*area, placeIn(*area, *focus), &leaving)) to->setFocus(Qt::OtherFocusReason);
    else park(leaving);
}

bool ScreenFocus::holdVanishing()
{
    QWidget* focus = area_.window()->focusWidget();
    if (!focus || focus == &area_ || !area_.isAncestorOf(focus) || (focus->isVisible() && focus->isEnabled())) return false;
    hold(placeIn(area_, *focus));
    return true;
}

void ScreenFocus::enterScreen(QWidget& screen)
{
    entered_ = &screen;
    movedTo_ = nullptr;
    place_ = {};
    lost_ = true;
    QWidget* focus = area_.window()->focusWidget();
    if (!focus || (focus != &area_ && !screen.isAncestorOf(focus))) area_.setFocus(Qt::OtherFocusReason);
    settle(kTries);
}

void ScreenFocus::hold(const QRect& place)
{
    // The area carries the screen's name, so what the keyboard is on is still said while it waits.
    place_ = place;
    lost_ = true;
    movedTo_ = nullptr;
    area_.setFocus(Qt::OtherFocusReason);
    scheduleSettle();
}

void ScreenFocus::focusChanged(QWidget* old, QWidget* now)
{
    if (now == &area_) return; // held here for now
    if (now && area_.isAncestorOf(now)) {
        if (!isStop(*now)) {
            // A page or a part that takes no focus (a stack switched to a page without controls).
            if (!lost_ && old && area_.isAncestorOf(old)) place_ = placeIn(area_, *old);
            hold(place_);
            return;
        }
        follow(*now);
        lost_ = false;
        entered_ = nullptr;
        scrollIntoSight(*now, area_);
        return;
    }
    if (holder_ && old == holder_.data()) {
        if (!now) {
            // Being deleted, or disabled with its part, while the window keeps the keyboard: the
            // area holds it at once, before the window can give it to its first control. A window
            // going inactive keeps its control.
            if (QApplication::activeWindow() == old->window()) {
                if (old->isVisible()) place_ = placeIn(area_, *old);
                hold(place_);
            }
            return;
        }
        if (!old->isVisible() || !old->isEnabled()) {
            place_ = placeIn(area_, *old);
            movedTo_ = now;
            lost();
        } else if (now->window() == area_.window()) {
            // The user went elsewhere in the window (Tab out of the area, a click on the sidebar).
            disconnect(holder_, &QObject::destroyed, this, nullptr);
            holder_ = nullptr;
            entered_ = nullptr;
        } // else a popup or a sheet holds the keyboard for now, and gives it back
        return;
    }
    if (lost_) scheduleSettle();
}

void ScreenFocus::follow(QWidget& control)
{
    if (holder_ && holder_ != &control) disconnect(holder_, &QObject::destroyed, this, nullptr);
    if (holder_ != &control) connect(&control, &QObject::destroyed, this, [this] { lost(); });
    holder_ = &control;
    place_ = placeIn(area_, control);
}

void ScreenFocus::lost()
{
    lost_ = true;
    // Deleted while the window was inactive (a sheet or a panel over it): the window would give
    // its first control the keyboard when it comes back, so the area holds it meanwhile.
    if (!area_.window()->focusWidget()) area_.setFocus(Qt::OtherFocusReason);
    scheduleSettle();
}

void ScreenFocus::scheduleSettle()
{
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
    const bool held = !focus || focus == &area_ || (area_.isAncestorOf(focus) && !isStop(*focus));
    if (!held && focus != movedTo_) {
        // Somebody put the keyboard somewhere on purpose: inside the area, or a move of the user's.
        lost_ = false;
        entered_ = nullptr;
        return;
    }
    QWidget* to = nullptr;
    if (entered_) {
        to = firstNeutralStop(*entered_);
    } else {
        to = nearestStop(area_, place_);
    }
    if (to) {
        lost_ = false;
        movedTo_ = nullptr;
        entered_ = nullptr;
        if (area_.window()->focusWidget() != to) to->setFocus(Qt::OtherFocusReason);
        // An inactive window reports no change: it is followed from here, so its going while the
        // window is still inactive is seen too.
        follow(*to);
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
