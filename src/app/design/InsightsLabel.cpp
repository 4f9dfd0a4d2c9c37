#include "app/design/InsightsLabel.h"

#include "app/design/Scheme.h"
#include "app/design/VeskFonts.h"

#include <QEvent>

#include <algorithm>

namespace vesk {

InsightsLabel::InsightsLabel(const QString& text, const QString& family, double px, QFont::Weight weight, Token token,
                       QWidget* parent)
    : QLabel(parent), token_(token)
{
    // Names from files, cards, drives and the user are shown as typed, never read as markup; a
    // label that needs rich text of our own asks for it (and escapes whatever data goes in).
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(veskFont(family, px, weight));
    recolour();
}

void InsightsLabel::setToken(Token token)
{
    token_ = token;
    recolour();
}

int InsightsLabel::heightForWidth(int width) const { return QLabel::heightForWidth(std::min(width, maximumWidth())); }

void InsightsLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) recolour();
}

void InsightsLabel::recolour()
{
    QPalette p = palette();
    const QColor c = color(token_, schemeOf(this));
    if (p.color(QPalette::WindowText) == c) return;
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    setPalette(p);
}

} // namespace vesk
