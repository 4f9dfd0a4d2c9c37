#include "app/screens/calendar/Heatmap.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/HexColor.h"
#include "app/design/Scheme.h"
#include "app/design/Tokens.h"
#include "app/model/AppState.h"

#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>

namespace vesk {

namespace {
constexpr qreal cornerRadius = 3;
}

Heatmap::Heatmap(AppState& state, int year, QWidget* parent) : QWidget(parent), state_(state)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(true);
    layOut(year);
    connect(&state_.calendar(), &CalendarModel::changed, this, [this](CalendarModel::Changes what) {
        if (what & (CalendarModel::Change::dayStats | CalendarModel::Change::events)) refreshDays();
    });
}

void Heatmap::setYear(int year)
{
    if (year == model_.year()) return;
    layOut(year);
    updateGeometry();
    update();
}

void Heatmap::setSelectedDay(std::optional<QDate> day)
{
    if (day == selected_) return;
    if (selected_) update(cellRect(*selected_));
    selected_ = day;
    if (selected_) update(cellRect(*selected_));
}

void Heatmap::layOut(int year)
{
    ++layoutBuilds_;
    model_.setYear(year);
    model_.refresh(state_.calendar().dayStats(), state_.calendar().events());
}

void Heatmap::refreshDays()
{
    for (const QDate& day : model_.refresh(state_.calendar().dayStats(), state_.calendar().events())) update(cellRect(day));
}

QRect Heatmap::cellRect(QDate day) const
{
    const auto& weeks = model_.columns();
    if (weeks.empty()) return {};
    const qint64 offset = weeks.front()[0].daysTo(day);
    if (offset < 0 || offset >= qint64(weeks.size()) * 7) return {};
    const double cell = cellSize();
    const double pitch = cell + HeatmapModel::gap;
    // Rounded outward, so the antialiased edge and the inset ring repaint with the cell.
    return QRectF(double(offset / 7) * pitch, double(offset % 7) * pitch, cell, cell).toAlignedRect().adjusted(-1, -1, 1, 1);
}

int Heatmap::heightForWidth(int width) const
{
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
    for (std::size_t c = 0; c < weeks.size(); ++c) {
        for (std::size_t r = 0; r < 7; ++r) {
            const auto* day = model_.day(weeks[c][r]);
            if (!day) continue; // neighbour-year days only keep the grid's shape
            const QRectF rect(static_cast<double>(c) * pitch, static_cast<double>(r) * pitch, cell, cell);
            const QPainterPath shape = continuousRoundedRect(rect, cornerRadius);
            const QColor ramp = heatRamp(day->level, scheme);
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
            if (selected_ && *selected_ == weeks[c][r]) {
                p.save();
                p.setPen(QPen(color(Token::textPrimary, scheme), 1.5));
                p.setBrush(Qt::NoBrush);
                p.drawPath(insetStrokePath(rect, cornerRadius, 1.5));
                p.restore();
            }
        }
    }
}

void Heatmap::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    if (auto day = model_.hit(event->position(), cellSize())) {
        setSelectedDay(*day);
        Q_EMIT daySelected(*day);
    }
}

bool Heatmap::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (auto date = model_.hit(help->pos(), cellSize())) {
            const auto* day = model_.day(*date);
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("<qt>") + HeatmapModel::tooltip(*date, day->stat, day->event).toHtmlEscaped(), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace vesk
