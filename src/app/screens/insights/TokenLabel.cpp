/*
 * Ties a label's text colour to a colour token. At construction, on setToken and on every palette
 * change, the token is resolved against the widget's scheme and written into both the WindowText
 * and Text roles.
 */
#include "app/screens/insights/TokenLabel.h"

#include "app/design/Scheme.h"
#include "app/design/VeskFonts.h"

#include <QEvent>

namespace vesk {

TokenLabel::TokenLabel(const QString& text, const QString& family, double px, QFont::Weight weight, Token token,
                       QWidget* parent)
    : QLabel(text, parent), token_(token)
{
    setFont(veskFont(family, px, weight));
    recolour();
}

void TokenLabel::setToken(Token token)
{
    token_ = token;
    recolour();
}

void TokenLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) recolour();
}

void TokenLabel::recolour()
{
    QPalette p = palette();
    const QColor c = color(token_, schemeOf(this));
    // Returning early when the colour already matches ends the cycle. setPalette below sends its
    // own PaletteChange, which calls recolour again, and that second call stops here.
    if (p.color(QPalette::WindowText) == c) return;
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    setPalette(p);
}

} // namespace vesk
