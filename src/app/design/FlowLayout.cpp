/*
 * Wraps its items into left-aligned rows by passing their size hints to the flow geometry
 * functions: heightForWidth and sizeHint measure, and setGeometry places. Each query skips items
 * that report empty, so hidden widgets take no room. The layout owns the items added to it until
 * takeAt hands one back.
 */
#include "app/design/FlowLayout.h"

#include "app/design/FlowGeometry.h"

#include <QWidget>

#include <cmath>

namespace vesk {

FlowLayout::FlowLayout(double spacing, double lineSpacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // Items added through addItem are owned here, so each one is deleted with the layout.
    for (QLayoutItem* item : items_) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    // The caller owns the returned item from here on; invalidate asks for a new layout pass
    // without it.
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

std::vector<QSizeF> FlowLayout::sizes() const
{
    std::vector<QSizeF> out;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) out.push_back(QSizeF(item->sizeHint()));
    return out;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // Rows wrap within the width left after the side margins; for example, width 300 with left and
    // right margins of 8 wraps at 284.
    const QSizeF s = flowMeasure(double(width - m.left() - m.right()), sizes(), spacing_, lineSpacing_);
    return int(std::ceil(s.height())) + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    const QSizeF s = flowMeasure(std::nullopt, sizes(), spacing_, lineSpacing_);
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height()))).grownBy(m);
}

QSize FlowLayout::minimumSize() const
{
    int w = 0;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) w = std::max(w, item->sizeHint().width());
    const QMargins m = contentsMargins();
    // No content height is given here; because hasHeightForWidth is true, the height is asked for
    // per width.
    return QSize(w + m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) shown.push_back(item);
    // sizes() keeps the same non-empty items, in the same order, as shown, so rects[i] belongs to
    // shown[i].
    const auto rects = flowPlace(QRectF(inner), sizes(), spacing_, lineSpacing_);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const QRectF r = rects[i];
        // Fractional centring offsets round down to whole pixels.
        QPoint at(int(std::floor(r.x())), int(std::floor(r.y())));
        if (displacement_)
            if (const QWidget* w = shown[i]->widget()) at += displacement_(w);
        shown[i]->setGeometry(QRect(at, r.size().toSize()));
    }
}

void FlowLayout::setDisplacement(std::function<QPoint(const QWidget*)> displacement)
{
    displacement_ = std::move(displacement);
}

} // namespace vesk
