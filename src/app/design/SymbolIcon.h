#pragma once
// The symbol table: every symbol name the screens use, drawn from a bundled SVG icon in a colour,
// at a size and in a weight (the stroke grows with the weight, as a symbol font's would).

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace vesk::SymbolIcon {

// The resource path of a symbol's SVG, or empty when the name is not in the table.
QString resourcePath(const QString& name);

// Every symbol name of the table.
QStringList names();

// Draws the symbol as a font glyph of the given size would sit: centred in frame, its 24-unit icon
// box 1.2 × size wide. Unknown names draw nothing and return false.
bool paint(QPainter& painter, const QRectF& frame, const QString& name, double size, const QColor& color,
           QFont::Weight weight = QFont::Normal);

// The symbol as a square pixmap of the given side (device-independent pixels) at a pixel ratio;
// cached. A null pixmap for unknown names.
QPixmap pixmap(const QString& name, double side, const QColor& color, QFont::Weight weight = QFont::Normal,
               double devicePixelRatio = 1.0);

} // namespace vesk::SymbolIcon
