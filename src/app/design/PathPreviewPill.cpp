/*
 * Shows a path template as sample text inside a rounded inset pill, after a folder symbol, and
 * sizes the pill height-for-width. runs() splits the sample into coloured pieces and text() joins
 * them. layoutText() wraps those pieces for a given pill width and feeds heightForWidth, sizeHint
 * and paintEvent, so the measured and the painted text always wrap the same way. setTemplate and
 * resizeEvent call updateGeometry, so the parent layout asks for a new height when the text or the
 * width changes.
 */
#include "app/design/PathPreviewPill.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolIcon.h"
#include "app/design/VeskFonts.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include <cmath>

namespace vesk {
namespace {

// The text area is the pill width minus 2 × 18 padding, the 18-wide symbol frame and the 10 gap: a
// 300-wide pill leaves 236 for text.
constexpr double kPadX = 18, kPadY = 15, kGap = 10, kSymbolSize = 14, kSymbolFrame = 18, kRadius = 11;

QFont pathFont() { return veskFont(fonts::mono, 13); }

} // namespace

PathPreviewPill::PathPreviewPill(PathTemplate pathTemplate, QWidget* parent)
    : QWidget(parent), template_(std::move(pathTemplate))
{
    setObjectName(QStringLiteral("pathPreviewPill"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PathPreviewPill::setTemplate(PathTemplate pathTemplate)
{
    template_ = std::move(pathTemplate);
    updateGeometry();
    update();
}

// Only the folder colour follows the scheme; the camera and file-name colours stay the same in
// both.
QColor PathPreviewPill::dirColor(ColorScheme scheme) { return dynamicColor(0x6FB89C, 0x7FB39F, scheme); }
QColor PathPreviewPill::cameraColor() { return QColor(0xC8, 0xA6, 0x78); }
QColor PathPreviewPill::baseColor() { return QColor(0xE7, 0xEF, 0xE9); }

std::vector<PathPreviewPill::Run> PathPreviewPill::runs(const PathTemplate& t, ColorScheme scheme)
{
    std::vector<Run> out;
    // Every separator is the file-name colour at half opacity.
    QColor separator = baseColor();
    separator.setAlphaF(0.5);
    for (PathComponent c : t.components) {
        const std::string_view ex = example(c);
        out.push_back({QString::fromUtf8(ex.data(), qsizetype(ex.size())),
                       c == PathComponent::camera ? cameraColor() : dirColor(scheme)});
        out.push_back({QStringLiteral("/"), separator});
    }
    // Each component pushes its own trailing "/", so the file name follows straight on with no
    // separator after it.
    out.push_back({QStringLiteral("DSC01234.ARW"), baseColor()});
    return out;
}

QString PathPreviewPill::text(const PathTemplate& t)
{
    QString s;
    // Only the characters matter here, so any scheme gives the same string.
    for (const Run& r : runs(t, ColorScheme::light)) s += r.text;
    return s;
}

double PathPreviewPill::layoutText(QTextLayout& layout, int pillWidth) const
{
    // Clamped to at least 1, so a pill narrower than its padding still lays out (one very tall
    // column) instead of getting a zero or negative width.
    const double textWidth = std::max(1.0, pillWidth - 2 * kPadX - kSymbolFrame - kGap);
    layout.setText(text(template_));
    layout.setFont(pathFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    int start = 0;
    // The ranges are counted over the same runs that text() joined, so each colour starts exactly
    // at its piece's offset.
    for (const Run& r : runs(template_, schemeOf(this))) {
        QTextLayout::FormatRange fr;
        fr.start = start;
        fr.length = int(r.text.size());
        fr.format.setForeground(r.color);
        formats.push_back(fr);
        start += int(r.text.size());
    }
    layout.setFormats(formats);
    layout.beginLayout();
    double y = 0;
    // Lines are created until the text runs out; each takes the full text width and sits right
    // under the previous one, and y ends as the block height.
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(textWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

int PathPreviewPill::heightForWidth(int width) const
{
    QTextLayout layout;
    const double textHeight = layoutText(layout, width);
    // The content is at least as tall as the symbol frame, plus 15 above and below: a 40-high text
    // block gives a 70-high pill, and a single short line still gives 18 + 30 = 48.
    return int(std::ceil(std::max(textHeight, kSymbolFrame) + 2 * kPadY));
}

QSize PathPreviewPill::sizeHint() const
{
    const QFontMetricsF fm(pathFont());
    // The unwrapped advance plus padding, symbol and gap, with 2 spare pixels so the text fits on
    // one line at this width.
    const int w = int(std::ceil(fm.horizontalAdvance(text(template_)) + 2 * kPadX + kSymbolFrame + kGap + 2));
    return {w, heightForWidth(w)};
}

QSize PathPreviewPill::minimumSizeHint() const
{
    // Leaves 40 pixels for text: 36 + 18 + 10 + 40 = 104 wide.
    const int w = int(2 * kPadX + kSymbolFrame + kGap + 40);
    return {w, heightForWidth(w)};
}

void PathPreviewPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme s = schemeOf(this);
    p.fillPath(continuousRoundedRect(rect(), kRadius), color(Token::deepInset, s));
    QTextLayout layout;
    const double textHeight = layoutText(layout, width());
    const double contentHeight = std::max(textHeight, kSymbolFrame);
    // The content is centred vertically; the symbol fills the content height, and text shorter
    // than the symbol frame is centred within it.
    const double top = (height() - contentHeight) / 2;
    SymbolIcon::paint(p, QRectF(kPadX, top, kSymbolFrame, contentHeight), QStringLiteral("folder"), kSymbolSize,
                      dirColor(s));
    layout.draw(&p, QPointF(kPadX + kSymbolFrame + kGap, top + (contentHeight - textHeight) / 2));
}

void PathPreviewPill::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The height is compared with the need at the new width, so updateGeometry runs only when the
    // wrapping actually changed the height.
    if (heightForWidth(width()) != height()) updateGeometry();
}

void PathPreviewPill::changeEvent(QEvent* event)
{
    // A scheme change arrives as a palette change, so the pill repaints with the new colours.
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

} // namespace vesk
