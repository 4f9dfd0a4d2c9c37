/*
 * Lays out items of fixed size into rows from left to right. flowRows breaks the rows greedily by
 * width, flowMeasure sums the rows into a total size, and flowPlace turns the same break into
 * rectangles. Both measure and place call flowRows with the same spacing, so the sizes they report
 * agree for the same width.
 */
#include "app/design/FlowGeometry.h"

#include <algorithm>
#include <limits>

namespace vesk {
namespace {

std::vector<double> widthsOf(const std::vector<QSizeF>& sizes)
{
    std::vector<double> out;
    out.reserve(sizes.size());
    for (const QSizeF& s : sizes) out.push_back(s.width());
    return out;
}

double rowHeight(const std::vector<int>& row, const std::vector<QSizeF>& sizes)
{
    double h = 0;
    for (int i : row) h = std::max(h, sizes[std::size_t(i)].height());
    return h;
}

} // namespace

std::vector<std::vector<int>> flowRows(double maxWidth, const std::vector<double>& widths, double spacing)
{
    std::vector<std::vector<int>> rows(1);
    double x = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const double w = widths[i];
        // An item that does not fit starts a new row only when the current row is non-empty. An
        // item wider than maxWidth still gets a row to itself.
        if (!rows.back().empty() && x + w > maxWidth) {
            rows.emplace_back();
            x = 0;
        }
        rows.back().push_back(int(i));
        // Spacing is added after every item but is not part of the fit test. For example, with
        // maxWidth 100, spacing 10 and widths of 40 each, items 0 and 1 fit (50 + 40 = 90), and
        // item 2 starts a new row because 100 + 40 > 100.
        x += w + spacing;
    }
    return rows;
}

QSizeF flowMeasure(std::optional<double> proposedWidth, const std::vector<QSizeF>& sizes, double spacing,
                   double lineSpacing)
{
    // With no proposed width the limit is infinite, so every item lands in one row.
    const double maxWidth = proposedWidth.value_or(std::numeric_limits<double>::infinity());
    const auto rows = flowRows(maxWidth, widthsOf(sizes), spacing);
    double height = 0;
    double widest = 0;
    for (const auto& row : rows) {
        double w = 0;
        for (int i : row) w += sizes[std::size_t(i)].width();
        if (!row.empty()) w += spacing * double(row.size() - 1);
        widest = std::max(widest, w);
        height += rowHeight(row, sizes);
    }
    // For empty sizes, flowRows still returns one empty row, so this adds no line spacing and the
    // height stays 0.
    height += lineSpacing * double(rows.size() - 1);
    return {proposedWidth ? *proposedWidth : widest, height};
}

std::vector<QRectF> flowPlace(const QRectF& bounds, const std::vector<QSizeF>& sizes, double spacing,
                              double lineSpacing)
{
    std::vector<QRectF> out(sizes.size());
    double y = bounds.top();
    for (const auto& row : flowRows(bounds.width(), widthsOf(sizes), spacing)) {
        const double h = rowHeight(row, sizes);
        double x = bounds.left();
        for (int i : row) {
            const QSizeF s = sizes[std::size_t(i)];
            // Each item is centred vertically within its row's tallest height.
            out[std::size_t(i)] = QRectF(QPointF(x, y + (h - s.height()) * 0.5), s);
            x += s.width() + spacing;
        }
        y += h + lineSpacing;
    }
    return out;
}

} // namespace vesk
