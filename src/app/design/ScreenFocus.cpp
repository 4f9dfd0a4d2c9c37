#include "app/design/ScreenFocus.h"

#include "app/design/LayerFocus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QAbstractSpinBox>
#include <QTextEdit>
#include <QScrollArea>
#include <QScrollBar>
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
constexpr char kLayer[] = "veskLayer"; // set by the window on each layer laid over it

QRect placeIn(QWidget& area, const QWidget& w) { return QRect(w.mapTo(&area, QPoint(0, 0)), w.size()); }

bool isStop(const QWidget& w) { return (w.focusPolicy() & Qt::TabFocus) && w.isEnabled() && w.isVisible(); }

// A control that takes typed text: a letter typed there would edit it.
bool takesText(const QWidget& w)
{
    return qobject_cast<const QLineEdit*>(&w) || qobject_cast<const QTextEdit*>(&w) ||
        qobject_cast<const QPlainTextEdit*>(&w) || qobject_cast<const QAbstractSpinBox*>(&w);
}

// A stop the keyboard may go to by itself: seen, enabled, on area's window and not consequential.
bool isNeutralStopIn(QWidget& area, const QWidget& w)
{
    return area.isAncestorOf(&w) && isStop(w) && w.window() == area.window() && !ScreenFocus::isConsequential(w, &area);
}

// Whether b reads before a: wholly above it, or on its line and wholly to its left.
bool readsAhead(const QRect& b, const QRect& a)
{
    if (b.bottom() < a.top()) return true;
    return b.top() <= a.bottom() && a.top() <= b.bottom() && b.right() < a.left();
}

// Every scrolling area round control moves, innermost first, until control is in sight: a scroll
// area's own widget, and a view that lays its children on its viewport itself (a grid's lead row),
// scrolled by pixels.
void scrollIntoSight(QWidget& control, const QWidget& area)
{
    constexpr int kMargin = 6; // room for the ring round it
    for (QWidget* w = control.parentWidget(); w && w != &area; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            if (scroll->widget() && scroll->widget()->isAncestorOf(&control))
                scroll->ensureWidgetVisible(&control, kMargin, kMargin);
            continue;
        }
        auto* view = qobject_cast<QAbstractScrollArea*>(w);
        if (!view || !view->viewport()->isAncestorOf(&control)) continue;
        const QRect shown(control.mapTo(view->viewport(), QPoint(0, 0)), control.size());
        const QRect sight = view->viewport()->rect();
        QScrollBar* bar = view->verticalScrollBar();
        if (shown.height() + 2 * kMargin > sight.height() || shown.top() < sight.top() + kMargin)
            bar->setValue(bar->value() + shown.top() - kMargin - sight.top());
        else if (shown.bottom() > sight.bottom() - kMargin)
            bar->setValue(bar->value() + shown.bottom() + kMargin - sight.bottom());
    }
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
    if (event->type() == QEvent::KeyPress) return arrowStep(watched, *static_cast<QKeyEvent*>(event));
    // The control the user pressed, disabled while its work runs, takes the keyboard back once it
    // stands again; gone, the keyboard lands as for any other control.
    if (watched == pressed_ && lost_ &&
        (event->type() == QEvent::EnabledChange || event->type() == QEvent::Hide || event->type() == QEvent::HideToParent))
        scheduleSettle();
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

bool ScreenFocus::onControl() const
{
    const QWidget* focus = area_.window()->focusWidget();
    return focus && focus != &area_ && area_.isAncestorOf(focus) && isStop(*focus);
}

void ScreenFocus::markConsequential(QWidget& control) { control.setProperty(kConsequential, true); }

bool ScreenFocus::isConsequential(const QWidget& control, const QWidget* area)
{
    for (const QWidget* w = &control; w && w != area; w = w->isWindow() ? nullptr : w->parentWidget())
        if (w->property(kConsequential).toBool()) return true;
    return false;
}

bool ScreenFocus::arrowStep(QObject* receiver, const QKeyEvent& key) const
{
    // A plain button moves the keyboard along the window's chain on an arrow, as on Tab, onto
    // whatever comes next: a button that removes a library or answers a sheet, a text field, the
    // sidebar. Arrows here go to the next or previous stop of the same screen, sheet or layer that
    // is neither consequential nor a text field, or nowhere at its edge. Tab, Shift+Tab and a click
    // still reach every control.
    auto* button = qobject_cast<QAbstractButton*>(receiver);
    if (!button || button->autoExclusive() || button->group()) return false;
    bool next = true;
    switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Left: next = false; break;
    case Qt::Key_Down:
    case Qt::Key_Right: break;
    default: return false;
    }
    QWidget* scope = arrowScope(*button);
    if (!scope) return false;
    if (button->layoutDirection() == Qt::RightToLeft && (key.key() == Qt::Key_Left || key.key() == Qt::Key_Right)) next = !next;
    // The scope's stops in Tab order, wherever the window's chain puts them (controls made again
    // later stand at its end).
    std::vector<QWidget*> stops;
    std::ptrdiff_t at = -1;
    int guard = 0;
    for (QWidget* w = scope->nextInFocusChain(); w && w != scope && guard < 20000; w = w->nextInFocusChain(), ++guard) {
        if (!scope->isAncestorOf(w) || w->window() != scope->window()) continue;
        if (w == button) at = std::ptrdiff_t(stops.size());
        if (w == button || isStop(*w)) stops.push_back(w);
    }
    if (at < 0) return true;
    const std::ptrdiff_t step = next ? 1 : -1;
    for (std::ptrdiff_t i = at + step; i >= 0 && i < std::ptrdiff_t(stops.size()); i += step) {
        QWidget* w = stops[std::size_t(i)];
        if (isConsequential(*w, scope) || takesText(*w)) continue;
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        break;
    }
    return true; // taken here either way
}

QWidget* ScreenFocus::arrowScope(QWidget& control) const
{
    // The window's own screens, the layers over them and its sheets; the sidebar keeps its keys.
    QWidget* window = area_.window();
    QWidget* own = control.window();
    if (own != window && (!own->parentWidget() || own->parentWidget()->window() != window)) return nullptr;
    for (QWidget* w = &control; w; w = w->parentWidget()) {
        if (w == &area_ || w->property(kLayer).isValid()) return w;
        if (w->isWindow()) return w == window ? nullptr : w;
    }
    return nullptr;
}

QWidget* ScreenFocus::landingStop(QWidget& area, const QRect& rect, const QWidget* except)
{
    // In the screen's order (its Tab chain): a control that took the place's own spot, else the
    // last one that reads before it, else the first after it. No distance: where the keyboard goes
    // never hangs on the window's width.
    QWidget* inPlace = nullptr;
    QWidget* before = nullptr;
    QWidget* after = nullptr;
    const QPoint centre = rect.center();
    for (QWidget* w = area.nextInFocusChain(); w && w != &area; w = w->nextInFocusChain()) {
        if (!isNeutralStopIn(area, *w)) continue;
        if (except && (w == except || except->isAncestorOf(w))) continue;
        const QRect r = placeIn(area, *w);
        if (!inPlace && !rect.isEmpty() && r.contains(centre)) inPlace = w;
        else if (!rect.isEmpty() && readsAhead(r, rect)) before = w;
        else if (!after) after = w;
    }
    return inPlace ? inPlace : before ? before : after;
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
    if (QWidget* to = landingStop(*area, placeIn(*area, *focus), &leaving)) to->setFocus(Qt::OtherFocusReason);
    else park(leaving);
}

bool ScreenFocus::holdVanishing()
{
    QWidget* focus = area_.window()->focusWidget();
    if (!focus || focus == &area_ || !area_.isAncestorOf(focus) || (focus->isVisible() && focus->isEnabled())) return false;
    const QRect place = placeIn(area_, *focus);
    hold(place);
    waitForPressed(*focus);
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
        pressed_ = nullptr;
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
                waitForPressed(*old);
            }
            return;
        }
        if (!old->isVisible() || !old->isEnabled()) {
            place_ = placeIn(area_, *old);
            movedTo_ = now;
            waitForPressed(*old);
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

void ScreenFocus::waitForPressed(QWidget& control)
{
    // Only a control disabled while it stands (a job it started runs): hidden or deleted, it is gone.
    if (!control.isVisible() || control.isEnabled() || isConsequential(control, &area_) || !area_.isAncestorOf(&control)) return;
    if (pressed_ == &control) return;
    pressed_ = &control;
    connect(&control, &QObject::destroyed, this, [this] {
        if (lost_) scheduleSettle();
    });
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
        pressed_ = nullptr;
        return;
    }
    QWidget* to = nullptr;
    if (pressed_) {
        if (isNeutralStopIn(area_, *pressed_)) {
            to = pressed_;
        } else if (pressed_->isVisible() && !pressed_->isEnabled() && area_.isAncestorOf(pressed_)) {
            // Its work still runs: the area holds the keyboard until it is enabled again, or hides.
            return;
        }
        pressed_ = nullptr;
    }
    if (to) {
    } else if (entered_) {
        to = firstNeutralStop(*entered_);
    } else {
        to = landingStop(area_, place_);
    }
    if (to) {
        lost_ = false;
        movedTo_ = nullptr;
        entered_ = nullptr;
        pressed_ = nullptr;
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
