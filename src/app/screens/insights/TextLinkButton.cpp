/*
 * Paints a button as its text alone, in a colour token resolved against the widget's scheme at
 * each paint. It is sized to the text's advance plus two pixels and to one line of its font.
 */
#include "app/screens/insights/TextLinkButton.h"

#include "app/design/Scheme.h"
#include "app/design/VeskFonts.h"

#include <QFontMetrics>
#include <QPainter>

namespace vesk {

TextLinkButton::TextLinkButton(const QString& text, double px, Token token, QWidget* parent)
    : QAbstractButton(parent), token_(token)
{
    setText(text);
    setFont(veskFont(fonts::sans, px, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
}

QSize TextLinkButton::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 2, fm.height()};
}

void TextLinkButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // While the button is held down, the whole text is drawn at 70% opacity.
    p.setOpacity(isDown() ? 0.7 : 1.0);
    p.setFont(font());
    p.setPen(color(token_, schemeOf(this)));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace vesk
