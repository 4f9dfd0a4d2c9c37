/*
 * Paints one year of day cells as week columns and keeps them in step with the calendar model. The
 * constructor lays the year out once through layOut; after that, the model's changed signal for
 * day totals or events runs refreshDays, which repaints only the dates that HeatmapModel::refresh
 * reports as changed. cellSize derives the cell edge from the current width and the column count.
 * cellRect, paintEvent, hit-testing and the accessibility rectangles all use the same pitch of
 * cell plus gap. Two dates are kept apart: selected_, which daySelected reports, and current_, the
 * keyboard cursor; a click sets both, while the navigation keys move only current_.
 */
#include "app/screens/calendar/Heatmap.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/HexColor.h"
#include "app/design/Scheme.h"
#include "app/design/Tokens.h"
#include "app/model/AppState.h"

#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {
constexpr qreal cornerRadius = 3;
}

Heatmap::Heatmap(AppState& state, int year, QWidget* parent) : QWidget(parent), state_(state)
{
    // The height follows the width through heightForWidth, so the width expands and the height is
    // fixed to whatever that width gives.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(true);
    // StrongFocus lets both Tab and a click give the map keyboard focus, which the navigation keys
    // need.
    setFocusPolicy(Qt::StrongFocus);
    focusRing::track(*this);
    TileAccessibility::install(*this);
    layOut(year);
    // Only day-total and event changes matter here, and they refresh levels in place instead of
    // laying the year out again, so layoutBuilds_ does not grow.
    connect(&state_.calendar(), &CalendarModel::changed, this, [this](CalendarModel::Changes what) {
        if (what & (CalendarModel::Change::dayStats | CalendarModel::Change::events)) refreshDays();
    });
}

void Heatmap::setYear(int year)
{
    // The same year rebuilds nothing and keeps current_. A new year drops current_, since that
    // date may not be in the new grid, and calls updateGeometry because the column count, and with
    // it the cell size and height, can change.
    if (year == model_.year()) return;
    current_.reset();
    layOut(year);
    updateGeometry();
    update();
}

void Heatmap::setSelectedDay(std::optional<QDate> day)
{
    if (day == selected_) return;
    // Only the old and the new cells are repainted, never the whole map.
    if (selected_) update(cellRect(*selected_));
    selected_ = day;
    if (selected_) update(cellRect(*selected_));
}

void Heatmap::layOut(int year)
{
    // setYear clears every Day, so refresh must follow it to put totals, events and levels back.
    ++layoutBuilds_;
    model_.setYear(year);
    setAccessibleName(QStringLiteral("Days of %1").arg(year));
    model_.refresh(state_.calendar().dayStats(), state_.calendar().events());
}

void Heatmap::refreshDays()
{
    // Repaints only the dates whose Day differs from what was shown; a refresh that changes
    // nothing repaints nothing.
    for (const QDate& day : model_.refresh(state_.calendar().dayStats(), state_.calendar().events())) update(cellRect(day));
}

QRect Heatmap::cellRect(QDate day) const
{
    const auto& weeks = model_.columns();
    if (weeks.empty()) return {};
    // The offset is counted from the first column's Sunday, so the column is offset / 7 and the
    // row is offset % 7. Example: with cell 12 and gap 4 the pitch is 16, and a day 10 days after
    // that Sunday sits in column 1, row 3, at (16, 48).
    const qint64 offset = weeks.front()[0].daysTo(day);
    if (offset < 0 || offset >= qint64(weeks.size()) * 7) return {};
    const double cell = cellSize();
    const double pitch = cell + HeatmapModel::gap;
    // Rounded outward, so the antialiased edge and the inset ring repaint with the cell.
    return QRectF(double(offset / 7) * pitch, double(offset % 7) * pitch, cell, cell).toAlignedRect().adjusted(-1, -1, 1, 1);
}

int Heatmap::heightForWidth(int width) const
{
    // Uses the proposed width rather than width(), so a layout can ask before resizing. Example:
    // 53 columns at width 1000 give a cell of (1000 − 208) / 53 ≈ 14.94 and a height of ceil(104.6
    // + 24) = 129.
    return HeatmapModel::heightFor(HeatmapModel::cellEdge(width, static_cast<int>(model_.columns().size())));
}

double Heatmap::cellSize() const
{
    return HeatmapModel::cellEdge(width(), static_cast<int>(model_.columns().size()));
}

// Before the first layout the height is that of the initial 13-px cells.
QSize Heatmap::sizeHint() const { return {QWidget::sizeHint().width(), HeatmapModel::heightFor(HeatmapModel::initialCell)}; }

void Heatmap::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only a width change alters the cell size and so the height for that width; updateGeometry
    // makes the layout ask heightForWidth again. A height-only change leaves the cell size as it
    // was.
    if (event->size().width() != event->oldSize().width()) updateGeometry();
}

void Heatmap::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const ColorScheme scheme = schemeOf(this);
    const double cell = cellSize();
    const double pitch = cell + HeatmapModel::gap;
    const auto& weeks = model_.columns();
    // Every column is walked on each pass, whatever area was exposed; cells are filled without an
    // outline.
    for (std::size_t c = 0; c < weeks.size(); ++c) {
        for (std::size_t r = 0; r < 7; ++r) {
            const auto* day = model_.day(weeks[c][r]);
            if (!day) continue; // neighbour-year days only keep the grid's shape
            const QRectF rect(static_cast<double>(c) * pitch, static_cast<double>(r) * pitch, cell, cell);
            const QPainterPath shape = continuousRoundedRect(rect, cornerRadius);
            const QColor ramp = heatRamp(day->level, scheme);
            // A day with both an event and media blends the event's colour into its heat colour
            // along the diagonal. An event on a day without media keeps the plain ramp fill and
            // gets a 2-px inset border in the event colour instead.
            if (day->event && day->hasMedia()) {
                QLinearGradient g(rect.topLeft(), rect.bottomRight());
                g.setColorAt(0, colorFromHex(day->event->colorHex));
                g.setColorAt(1, ramp);
                p.fillPath(shape, g);
            } else {
                p.fillPath(shape, ramp);
                if (day->event) {
                    p.save();
                    p.setPen(QPen(colorFromHex(day->event->colorHex), 2));
                    p.setBrush(Qt::NoBrush);
                    p.drawPath(insetStrokePath(rect, cornerRadius, 2));
                    p.restore();
                }
            }
            // The selection ring is drawn after the fill and inset by 1.5 px, so it stays inside
            // the cell while the focus ring goes outside it.
            if (selected_ && *selected_ == weeks[c][r]) {
                p.save();
                p.setPen(QPen(color(Token::textPrimary, scheme), 1.5));
                p.setBrush(Qt::NoBrush);
                p.drawPath(insetStrokePath(rect, cornerRadius, 1.5));
                p.restore();
            }
            if (current_ && *current_ == weeks[c][r]) {
                // Round the cell, in the gap, so the selection's ring inside stays visible; kept
                // inside the map along its edges.
                const qreal out = focusRing::kWidth;
                focusRing::paint(p, *this, rect.adjusted(-out, -out, out, out).intersected(QRectF(this->rect())),
                                 cornerRadius + out);
            }
        }
    }
}

void Heatmap::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // A click in a gap, outside the grid or on a neighbouring year's day hits nothing and changes
    // nothing. A hit moves the keyboard cursor and the selection to the same day before the signal
    // goes out.
    if (auto day = model_.hit(event->position(), cellSize())) {
        setCurrent(*day);
        setSelectedDay(*day);
        Q_EMIT daySelected(*day);
    }
}

QRect Heatmap::ringRect(QDate day) const
{
    // Grown by the ring's width rounded up plus one pixel, on top of cellRect's own one-pixel
    // margin, so repainting this rectangle covers the focus ring drawn outside the cell.
    const int out = int(std::ceil(focusRing::kWidth)) + 1;
    return cellRect(day).adjusted(-out, -out, out, out);
}

void Heatmap::setCurrent(std::optional<QDate> day)
{
    // Setting the same day again neither repaints nor announces it again.
    if (day == current_) return;
    if (current_) update(ringRect(*current_));
    current_ = day;
    if (current_) update(ringRect(*current_));
    TileAccessibility::announceCurrent(*this);
}

void Heatmap::keyPressEvent(QKeyEvent* event)
{
    const int year = model_.year();
    const QDate first(year, 1, 1);
    const QDate last(year, 12, 31);
    // Without a current day of this year there is nothing to move from, so the key goes on to
    // QWidget.
    if (!current_ || !model_.day(*current_)) return QWidget::keyPressEvent(event);
    // Keypad keys count as plain, so the number pad's arrows and Enter work; any other modifier
    // passes the key on.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (!plain) return QWidget::keyPressEvent(event);
    const QDate at = *current_;
    QDate to;
    switch (event->key()) {
    // Weeks are the columns, Sunday on top: the cell above is the day before.
    case Qt::Key_Up: to = at.addDays(-1); break;
    case Qt::Key_Down: to = at.addDays(1); break;
    case Qt::Key_Left: to = at.addDays(-7); break;
    case Qt::Key_Right: to = at.addDays(7); break;
    // addMonths keeps the day of the month where it can and otherwise takes the month's last day,
    // so 31 March up a page gives the end of February.
    case Qt::Key_PageUp: to = at.addMonths(-1); break;
    case Qt::Key_PageDown: to = at.addMonths(1); break;
    case Qt::Key_Home: to = first; break;
    case Qt::Key_End: to = last; break;
    // Activation selects the current day just as a click would, without moving it.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        setSelectedDay(at);
        Q_EMIT daySelected(at);
        return;
    default: return QWidget::keyPressEvent(event);
    }
    // The map shows one year: a move past its ends stops at them.
    setCurrent(std::clamp(to, first, last));
}

void Heatmap::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The selected day, else today, else the year's first day.
    if (!current_ || !model_.day(*current_)) {
        // Today comes from the app's clock in local time, so it matches a cell only while its own
        // year is shown.
        const QDate today = HeatmapModel::dateOf(state_.now());
        if (selected_ && model_.day(*selected_)) setCurrent(*selected_);
        else if (model_.day(today)) setCurrent(today);
        else if (model_.day(QDate(model_.year(), 1, 1))) setCurrent(QDate(model_.year(), 1, 1));
    }
    // Repainted even when the day is unchanged, so the ring area is redrawn for the focus change;
    // accessibility is told the current day on every focus-in.
    if (current_) update(ringRect(*current_));
    TileAccessibility::announceCurrent(*this);
}

void Heatmap::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // Repaints the ring area so the drawing follows the loss of focus.
    if (current_) update(ringRect(*current_));
}

// Indexes run from 0 up to 364 or 365, counted from 1 January, the same scheme that
// accessibleTileName, accessibleTileRect and accessibleCurrentTile use.
int Heatmap::accessibleTileCount() const { return QDate(model_.year(), 1, 1).daysInYear(); }

QString Heatmap::accessibleTileName(int index) const
{
    const QDate date = QDate(model_.year(), 1, 1).addDays(index);
    const auto* day = model_.day(date);
    return day ? HeatmapModel::tooltip(date, day->stat, day->event) : QString();
}

QRect Heatmap::accessibleTileRect(int index) const
{
    // Shrunk by the one pixel that cellRect adds for repainting, leaving the cell's aligned
    // bounds.
    return cellRect(QDate(model_.year(), 1, 1).addDays(index)).adjusted(1, 1, -1, -1);
}

std::optional<int> Heatmap::accessibleCurrentTile() const
{
    if (!current_ || !model_.day(*current_)) return std::nullopt;
    // Example: 1 February is index 31.
    return int(QDate(model_.year(), 1, 1).daysTo(*current_));
}

bool Heatmap::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // hit rejects any date without a Day, so day is never null inside this branch.
        if (auto date = model_.hit(help->pos(), cellSize())) {
            const auto* day = model_.day(*date);
            // The text is HTML-escaped and marked as rich text, so event names show literally.
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("<qt>") + HeatmapModel::tooltip(*date, day->stat, day->event).toHtmlEscaped(), this);
        } else {
            // Outside a cell the tooltip is hidden and the event ignored; it is reported as
            // handled either way.
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace vesk
