/*
 * Paints the accent import button: a filled rounded rectangle with a bold title over a smaller,
 * fainter route line, the two centred as a block. The size hint is built from the same two fonts,
 * so the button always fits its wider line.
 */
#include "app/screens/import/ImportButton.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/Scheme.h"
#include "app/design/ScreenFocus.h"
#include "app/design/VeskFonts.h"

#include <QPainter>

#include <cmath>

namespace vesk {

ImportButton::ImportButton(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("importButton"));
    setCursor(Qt::PointingHandCursor);
    // The ring's radius 11 matches the corner radius of the fill in paintEvent.
    focusRing::attach(*this, 11, [] { return focusRing::Edge::accentFill; });
    ScreenFocus::markConsequential(*this); // starts the import
}

void ImportButton::setLines(const QString& title, const QString& route)
{
    setText(title);
    route_ = route;
    updateGeometry();
    update();
}

QSize ImportButton::sizeHint() const
{
    const QFontMetricsF title(veskFont(fonts::sans, 14.5, QFont::DemiBold));
    const QFontMetricsF route(veskFont(fonts::sans, 11));
    // 26 pixels of padding on each side of the wider line.
    const double width = std::max(title.horizontalAdvance(text()), route.horizontalAdvance(route_)) + 52;
    // Both lines, a 1-pixel gap between them, and 10 pixels above and below.
    return {int(std::ceil(width)), int(std::ceil(title.height() + route.height() + 1 + 20))};
}

void ImportButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = schemeOf(this);
    // Full opacity normally, 0.85 while pressed, 0.5 when disabled.
    p.setOpacity(isEnabled() ? (isDown() ? 0.85 : 1.0) : 0.5);
    p.fillPath(continuousRoundedRect(QRectF(rect()), 11), color(Token::accent, scheme));
    const QFont titleFont = veskFont(fonts::sans, 14.5, QFont::DemiBold);
    const QFont routeFont = veskFont(fonts::sans, 11);
    const double titleHeight = QFontMetricsF(titleFont).height();
    const double routeHeight = QFontMetricsF(routeFont).height();
    // Centres the title, the gap and the route as one block.
    const double top = (height() - titleHeight - 1 - routeHeight) / 2;
    p.setPen(color(Token::onAccent, scheme));
    p.setFont(titleFont);
    p.drawText(QRectF(0, top, width(), titleHeight), Qt::AlignCenter, text());
    p.setFont(routeFont);
    // Multiplied rather than set, so a disabled button's route line ends up at 0.35.
    p.setOpacity(p.opacity() * 0.7);
    p.drawText(QRectF(0, top + titleHeight + 1, width(), routeHeight), Qt::AlignCenter, route_);
}

} // namespace vesk
