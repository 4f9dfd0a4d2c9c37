/*
 * Draws the back-up diagram's dashed branches. The static diagramHeight and path work out the
 * geometry from a row count, row height and spacing without needing a widget. setCount sizes the
 * widget to that height, and paintEvent strokes the path and the junction dot in the scheme's
 * accent colour, repainting when the palette changes.
 */
#include "app/screens/backup/BranchConnector.h"

#include "app/design/Scheme.h"
#include "app/design/Tokens.h"

#include <QEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cassert>

namespace vesk {

qreal BranchConnector::diagramHeight(int count, qreal rowHeight, qreal spacing)
{
    // 3 rows 40 high with spacing 8 give 120 + 16 = 136; 0 rows give 0, because max stops the
    // spacing term from going negative.
    return rowHeight * count + spacing * std::max(count - 1, 0);
}

QPainterPath BranchConnector::path(const QRectF& rect, int count, qreal rowHeight, qreal spacing)
{
    assert(count >= 0);
    QPainterPath path;
    // The junction lies 18 px in from the left edge. The dot painted at left + 15 with radius 3 is
    // centred on it.
    const QPointF junction(rect.left() + 18, rect.center().y());
    path.moveTo(rect.left(), rect.center().y());
    path.lineTo(junction);
    if (count <= 0) return path;
    // The rows are centred on the rect, and row i's centre sits at top + (rowHeight + spacing)·i +
    // rowHeight/2.
    const qreal top = rect.center().y() - diagramHeight(count, rowHeight, spacing) / 2;
    const qreal reach = rect.right() - junction.x();
    for (int i = 0; i < count; ++i) {
        const qreal y = top + (rowHeight + spacing) * i + rowHeight / 2;
        path.moveTo(junction);
        // Control points at 70% and 30% of the reach make each curve leave the junction level and
        // reach its row's centre level.
        path.cubicTo(QPointF(junction.x() + 0.7 * reach, rect.center().y()), QPointF(junction.x() + 0.3 * reach, y),
                     QPointF(rect.right(), y));
    }
    return path;
}

BranchConnector::BranchConnector(qreal rowHeight, qreal spacing, QWidget* parent)
    : QWidget(parent), rowHeight_(rowHeight), spacing_(spacing)
{
    setFixedWidth(52);
    setAttribute(Qt::WA_TranslucentBackground);
}

void BranchConnector::setCount(int count)
{
    // The count is held at 1 or more, so the widget never collapses to zero height and always
    // draws at least one branch.
    count_ = std::max(count, 1);
    setFixedHeight(static_cast<int>(diagramHeight(count_, rowHeight_, spacing_)));
    update();
}

void BranchConnector::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = color(Token::accent, schemeOf(this));
    QPen pen(accent, 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Qt measures dashes in pen widths: 5 on, 5 off at width 1.5.
    pen.setDashPattern({5 / 1.5, 5 / 1.5});
    pen.setDashOffset(0);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF r = rect();
    p.drawPath(path(r, count_, rowHeight_, spacing_));
    // The dot where the trunk splits.
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(QRectF(r.left() + 15, r.center().y() - 3, 6, 6));
}

void BranchConnector::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) update();
}

} // namespace vesk
