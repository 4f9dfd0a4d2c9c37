#pragma once
// The wrapping row geometry of the layout editor's chips, as pure functions: break items into
// rows, measure the whole for a proposed width, and place the items in a bounds rectangle.
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace vesk {

// Item indices per row; always at least one row (an empty one when there are no items). A row
// breaks before an item when the row holds something and x + width > maxWidth.
std::vector<std::vector<int>> flowRows(double maxWidth, const std::vector<double>& widths, double spacing);

// The size for a proposed width: its height is the rows' heights plus lineSpacing between rows;
// its width is the proposal when there is one (also +inf), else the widest row.
QSizeF flowMeasure(std::optional<double> proposedWidth, const std::vector<QSizeF>& sizes, double spacing,
                   double lineSpacing);

// Each item's rectangle in bounds: rows left-aligned, items centred vertically on the row's tallest.
std::vector<QRectF> flowPlace(const QRectF& bounds, const std::vector<QSizeF>& sizes, double spacing,
                              double lineSpacing);

} // namespace vesk
