/*
 * Draws the four-layer mark from fixed design grids scaled to the requested side, either bare or
 * on a gradient tile with a hand-drawn shadow. The static helpers take a painter and a square, so
 * the mark can be drawn outside the widget too. The widget fixes its own size, adds shadow room
 * for the tile and paints the mark centred. VeskWordmark lays an inline mark beside a label.
 */
#include "app/design/RodiraMark.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/Scheme.h"
#include "app/design/VeskFonts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace vesk {
namespace {

// One design grid: how many units span the side, the layer corner radius in those units, and the
// four layer rectangles in those units.
struct Grid {
    double units;
    double radius;
    std::array<QRectF, 4> rects;
};

const Grid& gridOf(RodiraMark::Form form)
{
    // The inline grid is 32 units across and the tile grid 200; any form other than tile uses the
    // inline grid.
    static const Grid inlineGrid{32, 2, {QRectF(8, 4, 16, 4), QRectF(6, 11, 20, 4), QRectF(7, 18, 17, 4),
                                         QRectF(5, 25, 22, 4)}};
    static const Grid tileGrid{200, 9, {QRectF(46, 52, 108, 18), QRectF(34, 80, 132, 18),
                                        QRectF(42, 108, 116, 18), QRectF(30, 136, 140, 18)}};
    return form == RodiraMark::Form::tile ? tileGrid : inlineGrid;
}

// Room around a tile for its drop shadow (blur 12, offset 8 down).
constexpr double kShadowPad = 20;

} // namespace

// The size is fixed to the hint, so layouts never stretch the mark; the translucent background
// lets whatever is underneath show outside the tile's corners and shadow.
RodiraMark::RodiraMark(Form form, double size, QWidget* parent) : QWidget(parent), form_(form), size_(size)
{
    setObjectName(QStringLiteral("rodiraMark"));
    setAttribute(Qt::WA_TranslucentBackground);
    const QSize hint = sizeHint();
    setFixedSize(hint);
}

// Every grid value is multiplied by side / units: an inline mark of side 16 has unit 0.5, so its
// first layer (8, 4, 16, 4) becomes (4, 2, 8, 2).
QVector<QRectF> RodiraMark::layerRects(Form form, double side)
{
    const Grid& g = gridOf(form);
    const double unit = side / g.units;
    QVector<QRectF> out;
    for (const QRectF& r : g.rects) out.push_back(QRectF(r.x() * unit, r.y() * unit, r.width() * unit, r.height() * unit));
    return out;
}

// A tile of side 100 has layers rounded by 9 × 100 / 200 = 4.5.
double RodiraMark::layerRadius(Form form, double side)
{
    const Grid& g = gridOf(form);
    return g.radius * side / g.units;
}

std::array<QColor, 2> RodiraMark::tileGradient(ColorScheme scheme)
{
    if (scheme == ColorScheme::dark) return {QColor(0x28, 0x4C, 0x40), QColor(0x16, 0x27, 0x1F)};
    return {QColor(0xF2, 0xEA, 0xD8), QColor(0xE7, 0xDA, 0xC0)};
}

void RodiraMark::paintMark(QPainter& p, const QRectF& square, Form form, ColorScheme scheme)
{
    // Saved and restored, so the clip, pen and brush set here never leak into the caller's
    // painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double side = square.width();
    if (form == Form::tile) {
        // The tile is clipped to a rounded square of radius side / 4, and the layers are drawn
        // inside that clip.
        const QPainterPath clip = continuousRoundedRect(square, tileRadius(side));
        p.setClipPath(clip);
        const auto g = tileGradient(scheme);
        QLinearGradient grad(square.topLeft(), square.bottomLeft());
        grad.setColorAt(0, g[0]);
        grad.setColorAt(1, g[1]);
        p.fillRect(square, grad);
    }
    const auto colors = rodira(scheme);
    const auto rects = layerRects(form, side);
    const double radius = layerRadius(form, side);
    // The layer rectangles are relative to the square, so each is moved to the square's top-left
    // before drawing, in the colour at its own index.
    for (int i = 0; i < 4; ++i) {
        p.setBrush(colors[std::size_t(i)]);
        p.drawPath(continuousRoundedRect(rects[i].translated(square.topLeft()), radius));
    }
    p.restore();
}

QSize RodiraMark::sizeHint() const
{
    const double pad = form_ == Form::tile ? kShadowPad : 0;
    // The tile gets 20 on each side for its shadow: size 64 gives a 104 × 104 widget.
    const int side = int(std::ceil(size_ + 2 * pad));
    return {side, side};
}

QRectF RodiraMark::markSquare() const
{
    // The mark sits centred, so in the tile form the shadow padding surrounds it evenly.
    return QRectF((width() - size_) / 2, (height() - size_) / 2, size_, size_);
}

void RodiraMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square = markSquare();
    if (form_ == Form::tile) {
        // Soft shadow: black at 0.28, blur 12, 8 down, approximated by stacked translucent shapes.
        p.setPen(Qt::NoPen);
        const QRectF base = square.translated(0, 8);
        const int steps = 6;
        // The largest shape is drawn first, and each grows the square moved 8 down by 2, 4 … 12
        // pixels in total; the alpha is int(255 × 0.28 / 6) = 11, so the overlap darkens toward
        // the middle.
        for (int i = steps; i >= 1; --i) {
            const double grow = 12.0 * i / steps;
            QColor c(0, 0, 0, int(255 * 0.28 / steps));
            p.setBrush(c);
            // The radius grows by half the growth, so each shadow shape stays concentric with the
            // tile's corners.
            p.drawPath(continuousRoundedRect(base.adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2),
                                             tileRadius(size_) + grow / 2));
        }
    }
    paintMark(p, square, form_, schemeOf(this));
}

void RodiraMark::changeEvent(QEvent* event)
{
    // A scheme change arrives as a palette change, so the mark repaints with the other palette.
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

VeskWordmark::VeskWordmark(double iconSize, double fontSize, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("veskWordmark"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // No margins and a 9-pixel gap; the trailing stretch keeps the mark and the word packed to the
    // left.
    row->setSpacing(9);
    row->addWidget(new RodiraMark(RodiraMark::Form::inline_, iconSize, this), 0, Qt::AlignVCenter);
    auto* word = new QLabel(QStringLiteral("Vesk"), this);
    word->setObjectName(QStringLiteral("wordmarkText"));
    word->setFont(veskFont(fonts::serif, fontSize));
    word->setForegroundRole(QPalette::WindowText); // textPrimary in both schemes
    row->addWidget(word, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

} // namespace vesk
