/*
 * Turns import session records into list rows and shows them. rowTexts derives every text, the
 * badge mark and its colour from one record; HistoryRow only paints those texts; HistoryTab keeps
 * them in shown_ so tests can read what is drawn. The tab is a stacked layout with the empty-state
 * label at index 0 and the scrolling list at index 1. rebuild runs on construction and whenever
 * the history reports a sessions change, and showing the tab asks the history to reload.
 */
#include "app/screens/import/HistoryTab.h"

#include "app/design/ClearScroll.h"
#include "app/design/Format.h"
#include "app/design/Scheme.h"
#include "app/design/SystemStyle.h"
#include "app/model/AppState.h"
#include "core/insights/ImportReport.h"
#include "core/records/StaysOnCard.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vesk {

namespace {

using SystemStyle::SystemColor;
using SystemStyle::TextStyle;

QFont headlineFont() { return SystemStyle::font(TextStyle::body, QFont::DemiBold); }

// One session: camera and source on the left, figures and date on the right, the status badge.
class HistoryRow : public QWidget {
public:
    HistoryRow(HistoryTab::RowTexts texts, QWidget* parent) : QWidget(parent), t_(std::move(texts))
    {
        // Both line heights come from the same fonts that paintEvent uses, so the fixed height
        // matches what gets drawn.
        const int line1 = QFontMetrics(headlineFont()).height();
        const int line2 = QFontMetrics(SystemStyle::font(TextStyle::caption)).height();
        // What stays on the card gets a line of its own under the row.
        setFixedHeight(line1 + line2 * (1 + static_cast<int>(t_.staysLines.size())) + 2 + 4);
        // A group cut at the row's edge reads whole on hover.
        if (!t_.staysOnCard.isEmpty()) setToolTip(t_.staysOnCard);
        // Below this width the trailing figures would leave the camera and source column almost no
        // room.
        setMinimumWidth(260);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto scheme = schemeOf(this);
        const QColor primary = scheme == ColorScheme::dark ? QColor(255, 255, 255, 230) : QColor(0, 0, 0, 217);
        const QColor secondary = SystemStyle::color(SystemColor::secondaryLabel, scheme);
        const QFont head = headlineFont();
        const QFont body = SystemStyle::font(TextStyle::body);
        const QFont caption = SystemStyle::font(TextStyle::caption);
        const int top = 2;
        const int line1 = QFontMetrics(head).height();
        const int line2 = QFontMetrics(caption).height();
        const int badge = 18;
        const int spacing = 8;

        // Badge at the trailing edge, vertically centred.
        const QRectF circle(width() - badge, (line1 + line2 + 4 - badge) / 2.0, badge, badge);
        p.setPen(Qt::NoPen);
        p.setBrush(SystemStyle::color(t_.tone, scheme));
        p.drawEllipse(circle);
        p.setPen(Qt::white);
        p.setFont(SystemStyle::font(TextStyle::caption, QFont::Bold));
        p.drawText(circle, Qt::AlignCenter, t_.mark);

        // Trailing column: figures over the date.
        const int trailingRight = width() - badge - spacing;
        const QString dateLine = t_.status.isEmpty() ? t_.date : t_.date + QStringLiteral(" \u00B7 ") + t_.status;
        // The trailing column is as wide as the wider of its two lines, so the figures and the
        // date line share one right edge and one left boundary.
        const int figuresWidth = std::max(QFontMetrics(body).horizontalAdvance(t_.figures),
                                          QFontMetrics(caption).horizontalAdvance(dateLine));
        p.setPen(primary);
        p.setFont(body);
        p.drawText(QRect(0, top, trailingRight, line1), Qt::AlignRight | Qt::AlignVCenter, t_.figures);
        p.setPen(secondary);
        p.setFont(caption);
        p.drawText(QRect(0, top + line1, trailingRight, line2), Qt::AlignRight | Qt::AlignVCenter, dateLine);
        p.setPen(SystemStyle::color(SystemColor::orange, scheme));
        // Each card line starts under the date line, one caption height apart. It is left-aligned
        // across the full text width, overlapping neither the badge nor the two-line columns
        // above.
        for (int i = 0; i < static_cast<int>(t_.staysLines.size()); ++i)
            p.drawText(QRect(0, top + line1 + line2 * (1 + i), trailingRight, line2), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(caption).elidedText(t_.staysLines[i], Qt::ElideRight, trailingRight));

        // Leading column: camera over the source path, elided in the middle.
        const int leadingWidth = std::max(0, trailingRight - figuresWidth - spacing);
        p.setPen(primary);
        p.setFont(head);
        p.drawText(QRect(0, top, leadingWidth, line1), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(head).elidedText(t_.camera, Qt::ElideRight, leadingWidth));
        p.setPen(secondary);
        p.setFont(caption);
        p.drawText(QRect(0, top + line1, leadingWidth, line2), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(caption).elidedText(t_.source, Qt::ElideMiddle, leadingWidth));
    }

private:
    HistoryTab::RowTexts t_;
};

} // namespace

HistoryTab::RowTexts HistoryTab::rowTexts(const ImportSessionRecord& session)
{
    RowTexts t;
    t.camera = session.cameraID ? QString::fromStdString(*session.cameraID) : QStringLiteral("Unknown camera");
    t.source = QString::fromStdString(session.sourcePath);
    // The files and sidecars the run copied, as its summary line and report count them.
    t.figures = QString::fromStdString(ImportReport::filesAndSidecars(session.fileCount, session.sidecarCount)) +
                QStringLiteral(" \u00B7 ") + format::bytes(session.totalBytes);
    t.date = DateText::mediumDateTime(session.startedAt);
    t.staysOnCard = QString::fromStdString(
        StaysOnCard::line(session.leftOut, session.leftOutNames, session.staysOnCard, session.staysOnCardKinds,
                          session.notCopied, session.notCopiedNames, session.unchecked, session.uncheckedNames));
    // Order is fixed: not copied, unchecked, left out, then files no import takes. A group with
    // nothing in it gives an empty line and adds no row line.
    for (const std::string& line : {StaysOnCard::notCopiedLine(session.notCopied, session.notCopiedNames),
                                    StaysOnCard::uncheckedLine(session.unchecked, session.uncheckedNames),
                                    StaysOnCard::leftOutLine(session.leftOut, session.leftOutNames),
                                    StaysOnCard::line(session.staysOnCard, session.staysOnCardKinds)})
        if (!line.empty()) t.staysLines.push_back(QString::fromStdString(line));
    const std::string& status = session.status;
    if (status == "completed") {
        // A completed run counts as clean only if no file of any of the four groups stayed behind.
        // Otherwise it keeps an empty status but gets the orange "!".
        t.completed =
            session.staysOnCard == 0 && session.leftOut == 0 && session.notCopied == 0 && session.unchecked == 0;
        t.mark = t.completed ? QStringLiteral("\u2713") : QStringLiteral("!");
        t.tone = t.completed ? SystemColor::green : SystemColor::orange;
    } else if (status == "cancelled") {
        t.status = QStringLiteral("Cancelled");
        t.mark = QStringLiteral("\u2013");
        t.tone = SystemColor::secondaryLabel;
    } else if (status == "interrupted") {
        t.status = QStringLiteral("Interrupted");
        t.mark = QStringLiteral("\u00D7");
        t.tone = SystemColor::orange;
    } else if (status == "running") {
        t.status = QStringLiteral("Running");
        t.mark = QStringLiteral("\u2026");
        t.tone = SystemColor::tint;
    } else {
        t.status = QStringLiteral("Finished with errors");
        t.mark = QStringLiteral("!");
        t.tone = SystemColor::orange;
    }
    return t;
}

HistoryTab::HistoryTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("HistoryTab"));
    setProperty("screenName", QStringLiteral("HistoryTab"));
    // The stack must be the first item of this layout, because rebuild finds it through itemAt(0).
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* stack = new QStackedLayout;
    outer->addLayout(stack);

    empty_ = new QLabel(this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setFont(SystemStyle::font(TextStyle::body));
    // Index 0 of the stack, shown when there are no rows.
    stack->addWidget(empty_);

    auto* scroll = new QScrollArea(this);
    // Resizable content tracks the viewport width, and with no horizontal bar rows are elided
    // rather than scrolled sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget;
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(8);
    setClearScrollContent(*scroll, list_);
    stack->addWidget(scroll);

    connect(&state_.importHistory(), &ImportHistory::changed, this, [this](ImportHistory::Changes what) {
        // Other kinds of history change leave the list as it is.
        if (what & ImportHistory::Change::sessions) rebuild();
    });
    rebuild();
    recolour();
}

// Reads the label's current text only while no rows are shown, so a stale message is never
// reported next to rows.
QString HistoryTab::emptyText() const { return shown_.empty() ? empty_->text() : QString(); }

int HistoryTab::rowCount() const { return static_cast<int>(shown_.size()); }

// at() throws for an index outside the shown rows.
HistoryTab::RowTexts HistoryTab::row(int index) const { return shown_.at(static_cast<std::size_t>(index)); }

void HistoryTab::rebuild()
{
    // Empties the layout completely, deleting each row widget and also the trailing stretch item
    // added by the previous rebuild.
    while (auto* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    shown_.clear();
    for (const auto& s : state_.importHistory().sessions()) shown_.push_back(rowTexts(s));
    for (const auto& t : shown_) rows_->addWidget(new HistoryRow(t, list_));
    // The stretch keeps rows packed at the top when they don't fill the scroll area.
    rows_->addStretch(1);

    // A read that failed, or no database and nothing in memory, is said as such (not "no imports").
    const bool unreadable = state_.importHistory().readFailed() || state_.database() == nullptr;
    empty_->setText(unreadable ? QStringLiteral("Couldn\u2019t read the import history.") : QStringLiteral("No imports yet."));
    auto* stack = static_cast<QStackedLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(0)->layout());
    // Index 0 is the empty label and index 1 the scroll area, as added in the constructor.
    stack->setCurrentIndex(shown_.empty() ? 0 : 1);
}

void HistoryTab::recolour()
{
    QPalette pal = empty_->palette();
    // Only the empty label needs a palette; rows look up the scheme each time they paint.
    pal.setColor(QPalette::WindowText, SystemStyle::color(SystemColor::secondaryLabel, schemeOf(this)));
    empty_->setPalette(pal);
}

void HistoryTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs each time the tab is shown, so sessions written since the last visit show up through
    // the changed signal.
    state_.importHistory().reload();
}

void HistoryTab::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The label's colour depends on the scheme, so it is recomputed, and update repaints with
        // the new palette.
        recolour();
        update();
    }
}

} // namespace vesk
