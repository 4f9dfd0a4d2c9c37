#include "app/design/FocusRing.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/Scheme.h"
#include "app/design/Tokens.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace vesk::focusRing {
namespace {

constexpr char kFromKeyboard[] = "veskKeyboardFocus";

// Notes on each tracked control whether its latest focus came from the keyboard. Focus given back
// when the window or a popup returns keeps what the control had.
class Tracker final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::MouseFocusReason: watched->setProperty(kFromKeyboard, false); break;
            case Qt::ActiveWindowFocusReason:
            case Qt::PopupFocusReason: break;
            default: watched->setProperty(kFromKeyboard, true); break;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (watched->property(kFromKeyboard).toBool()) {
                watched->setProperty(kFromKeyboard, false);
                static_cast<QWidget*>(watched)->update();
            }
            break;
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

} // namespace

void track(QWidget& control) { control.installEventFilter(&tracker()); }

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
