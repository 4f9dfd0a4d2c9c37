#include "app/design/FocusRing.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/Scheme.h"
#include "app/design/Tokens.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace vesk::focusRing {
namespace {

constexpr char kFromKeyboard[] = "veskKeyboardFocus";

// What the user touched last, for the whole application: a key, or the mouse (a press, a tap, a
// pen). Focus moved by the program (a screen changing, a sheet opening, a control hiding) shows the
// ring only when a key came last.
class LastInput final : public QObject {
public:
    bool keyboard() const { return keyboard_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: keyboard_ = true; break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress: keyboard_ = false; break;
        default: break;
        }
        return false;
    }

private:
    bool keyboard_ = false;
};

LastInput& lastInput()
{
    static LastInput* instance = nullptr; // for the whole process, past the application's end
    static QPointer<QCoreApplication> watched;
    if (!instance) instance = new LastInput;
    if (QCoreApplication* app = QCoreApplication::instance(); app && watched != app) {
        app->installEventFilter(instance);
        watched = app;
    }
    return *instance;
}

bool isActivationKey(const QKeyEvent& key)
{
    if (key.modifiers() & ~Qt::KeypadModifier) return false;
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Space;
}

// A key that works the focused control itself: not Tab, which moves focus on, nor a modifier alone.
bool showsRingFor(const QKeyEvent& key)
{
    switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr: return false;
    default: return true;
    }
}

// Notes on each tracked control whether its latest focus came from the keyboard. Focus given back
// when the window or a popup returns keeps what the control had. A button acts on Space and Return
// only while it shows the ring: on one that holds focus unseen (a click, or a screen that moved it
// there after a click) the first such key only shows the ring, so no key acts on a control the
// user cannot see is focused.
class Tracker final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::MouseFocusReason: watched->setProperty(kFromKeyboard, false); break;
            case Qt::ActiveWindowFocusReason:
            case Qt::PopupFocusReason:
                if (!watched->property(kFromKeyboard).isValid())
                    watched->setProperty(kFromKeyboard, lastInput().keyboard());
                break;
            default: watched->setProperty(kFromKeyboard, lastInput().keyboard()); break;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (watched->property(kFromKeyboard).toBool()) {
                watched->setProperty(kFromKeyboard, false);
                static_cast<QWidget*>(watched)->update();
            }
            break;
        case QEvent::KeyPress: {
            auto* button = qobject_cast<QAbstractButton*>(watched);
            const auto& key = *static_cast<QKeyEvent*>(event);
            if (!button) {
                // A key on a control that holds focus unseen (a grid, a map) works it from the
                // keyboard from now on: the ring shows, and the key does what it does.
                auto* control = static_cast<QWidget*>(watched);
                if (control->hasFocus() && !shown(*control) && showsRingFor(key)) {
                    control->setProperty(kFromKeyboard, true);
                    control->update();
                }
                break;
            }
            if (!isActivationKey(key)) break;
            if (!shown(*button)) {
                if (!key.isAutoRepeat()) {
                    button->setProperty(kFromKeyboard, true);
                    button->update();
                }
                return true;
            }
            if (key.key() == Qt::Key_Space) break; // the button's own press and release
            if (!key.isAutoRepeat() && button->isEnabled()) button->click();
            return true;
        }
        default: break;
        }
        return false;
    }
};

Tracker& tracker()
{
    static Tracker* instance = new Tracker; // for the whole process, past the application's end
    return *instance;
}

void stroke(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour)
{
    painter.save();
    painter.setOpacity(1);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(insetStrokePath(rect, radius, kWidth), QPen(colour, kWidth));
    painter.restore();
}

// The see-through layer of attach(): covers its surface (the control itself, or the box it is drawn
// on), stays above the children added to it, lets every mouse event through and never takes focus.
class RingLayer final : public QWidget {
public:
    RingLayer(QWidget& control, QWidget& surface, qreal radius, std::function<Edge()> edge)
        : QWidget(&surface), control_(control), radius_(radius), edge_(std::move(edge))
    {
        setObjectName(QStringLiteral("focusRingLayer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(surface.rect());
        surface.installEventFilter(this);
        if (&control != &surface) control.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
            if (watched == parent()) setGeometry(parentWidget()->rect());
            break;
        case QEvent::ChildAdded:
            if (watched == parent()) raise();
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::KeyPress: // the first Space or Return on an unseen focus shows the ring
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: update(); break;
        default: break;
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!shown(control_)) return;
        QPainter p(this);
        const QRectF r(rect());
        const qreal radius = radius_ == kPill ? r.height() / 2 : radius_;
        switch (edge_ ? edge_() : Edge::plain) {
        case Edge::plain: paint(p, control_, r, radius); break;
        case Edge::accentFill: paintOnAccent(p, control_, r, radius); break;
        case Edge::accentOutline: {
            // A gap of the surface between the outline and the ring, or the two would read as one
            // thicker outline.
            const qreal in = 2 * kWidth;
            paint(p, control_, r.adjusted(in, in, -in, -in), std::max<qreal>(0, radius - in));
            break;
        }
        }
    }

private:
    QWidget& control_;
    qreal radius_;
    std::function<Edge()> edge_;
};

} // namespace

void attach(QWidget& control, qreal radius, std::function<Edge()> edge)
{
    // A control that hands its focus to an inner widget (a spin box to its text) shows the ring for it.
    QWidget& holder = control.focusProxy() ? *control.focusProxy() : control;
    track(holder);
    (new RingLayer(holder, control, radius, std::move(edge)))->show();
}

void attach(QWidget& control, QWidget& surface, qreal radius)
{
    QWidget& holder = control.focusProxy() ? *control.focusProxy() : control;
    track(holder);
    (new RingLayer(holder, surface, radius, {}))->show();
}

void track(QWidget& control)
{
    lastInput();
    control.installEventFilter(&tracker());
}

bool shown(const QWidget& control) { return control.hasFocus() && control.property(kFromKeyboard).toBool(); }

void paint(QPainter& painter, const QWidget& control, const QRectF& rect, qreal radius)
{
    if (shown(control)) stroke(painter, rect, radius, color(Token::accent, schemeOf(&control)));
}

void paintOnAccent(QPainter& painter, const QWidget& control, const QRectF& rect, qreal radius)
{
    if (!shown(control)) return;
    const qreal in = kWidth;
    stroke(painter, rect.adjusted(in, in, -in, -in), std::max<qreal>(0, radius - in),
           color(Token::onAccent, schemeOf(&control)));
}

} // namespace vesk::focusRing
