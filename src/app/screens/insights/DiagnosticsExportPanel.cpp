/*
 * Builds a modal sheet that lists what a diagnostics report contains, previews its newest redacted
 * lines in a box that scrolls sideways, and offers buttons to inspect or save the report. Every
 * piece of changing text comes from refresh(), which makes a fresh report from the insights model.
 * It runs at construction, on each show, after each inspect or save attempt, one event-loop turn
 * after a consent change, and whenever a half-second timer sees a new newest log line. That timer
 * runs only between showEvent and hideEvent. Inspect or save failures appear in a red line under
 * the buttons.
 */
#include "app/screens/insights/DiagnosticsExportPanel.h"

#include "app/design/ClearScroll.h"
#include "app/design/FocusRing.h"
#include "app/design/RoundedPanel.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolButton.h"
#include "app/design/SymbolGlyph.h"
#include "app/design/TokenLabel.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskGhostButton.h"
#include "app/design/VeskPrimaryButton.h"
#include "app/model/AppState.h"
#include "app/screens/insights/InsightsTexts.h"
#include "core/insights/DiagnosticsReport.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QLinearGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk {
namespace {

// Over the preview's trailing edge while a line runs on past it: the lines fade into the box's
// surface, so a line cut there shows it goes on (the box scrolls sideways).
class PreviewRunsOnFade final : public QWidget {
public:
    // Parented to the viewport, so its coordinates are those of the visible area, not of the
    // scrolled content. It follows the horizontal bar's range and value and the viewport's size,
    // which together decide where it sits and whether any text is hidden to the right.
    explicit PreviewRunsOnFade(QScrollArea& box) : QWidget(box.viewport()), box_(box)
    {
        setObjectName(QStringLiteral("previewRunsOn"));
        // Mouse events pass through to the preview underneath, so the overlay never blocks clicks
        // or focus.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        box.viewport()->installEventFilter(this);
        QScrollBar* bar = box.horizontalScrollBar();
        connect(bar, &QScrollBar::rangeChanged, this, [this] { follow(); });
        connect(bar, &QScrollBar::valueChanged, this, [this] { follow(); });
        follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only resizes of the viewport matter here, and the event is always passed on to the base
        // filter rather than consumed.
        if (watched == box_.viewport() && event->type() == QEvent::Resize) follow();
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const ColorScheme scheme = schemeOf(this);
        QColor clear = color(Token::raised, scheme);
        clear.setAlpha(0);
        // The gradient runs from fully transparent at the left edge to the opaque surface colour
        // at 45% of the width and stays solid beyond that. With a 34-point width, the text is
        // fully hidden over roughly the last 19 points.
        QLinearGradient fade(0, 0, width(), 0);
        fade.setColorAt(0, clear);
        fade.setColorAt(0.45, color(Token::raised, scheme));
        p.fillRect(rect(), fade);
    }

private:
    void follow()
    {
        const QWidget* viewport = box_.viewport();
        constexpr int kFadeWidth = 34;
        // Pinned to the viewport's right edge at full height. It shows only while the bar can
        // still move right. A line that fits gives a range of 0..0, and a box scrolled fully right
        // has value equal to maximum, so the fade hides in both cases.
        setGeometry(viewport->width() - kFadeWidth, 0, kFadeWidth, viewport->height());
        const QScrollBar* bar = box_.horizontalScrollBar();
        setVisible(bar->value() < bar->maximum());
        // The preview content is a sibling inside the viewport, and raising keeps the fade painted
        // above it.
        raise();
    }

    QScrollArea& box_;
};

} // namespace

DiagnosticsExportPanel::DiagnosticsExportPanel(AppState& state, QWidget* parent) : QDialog(parent), state_(state)
{
    setObjectName(QStringLiteral("sheet_DiagnosticsExportPanel"));
    setWindowTitle(QStringLiteral("Export Diagnostics"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // With SetFixedSize the dialog takes its layout's size hint, so the sheet grows or shrinks as
    // refresh() changes the preview's height or the error line appears.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("diagnosticsHeader"));
    header->setFixedWidth(kWidth);
    auto* headRow = new QHBoxLayout(header);
    headRow->setContentsMargins(22, 18, 22, 18);
    headRow->setSpacing(11);
    auto* tile = new SymbolGlyph(QStringLiteral("doc.text.magnifyingglass"), 19, Token::accent, QSize(38, 38), header);
    tile->setTile(Token::accentSoftBg, 10);
    headRow->addWidget(tile);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(TokenLabel::qlabel(QStringLiteral("Export Diagnostics"),
                                         veskFont(fonts::serif, 21, QFont::Normal), Token::textPrimary, header));
    auto* sub = TokenLabel::qlabel(QStringLiteral("One file you can email us or attach to a bug report."),
                                   veskFont(fonts::sans, 12.5, QFont::Normal), Token::textMuted, header);
    sub->setWordWrap(true);
    titles->addWidget(sub);
    headRow->addLayout(titles, 1);
    auto* close = new SymbolButton(QStringLiteral("xmark"), 13, Token::textFaint, header);
    close->setFixedSize(22, 22);
    close->setObjectName(QStringLiteral("close"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(close->toolTip());
    // The close button does not close the dialog itself; it asks the insights model to dismiss the
    // diagnostics sheet.
    connect(close, &QAbstractButton::clicked, this, [this] { state_.insights().dismissDiagnostics(); });
    headRow->addWidget(close);
    stack->addWidget(header);
    stack->addSpacing(1); // the hairline, painted

    auto* content = new QWidget(this);
    content->setFixedWidth(kWidth);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(22, 0, 22, 22); // nothing on top: the header's rule is the gap
    body->setSpacing(0);
    auto* insideCaption = TokenLabel::eyebrow(QStringLiteral("What's inside"), content, TokenLabel::Layout::qlabel);
    insideCaption->setObjectName(QStringLiteral("insideCaption"));
    body->addWidget(insideCaption);
    body->addSpacing(11);
    // Adds one icon-and-text line, tints the icon with the clay token for danger lines, and leaves
    // 10 points after it. It returns the label so callers can name it or fill it in later.
    const auto row = [&](const QString& symbol, const QString& text, bool danger) {
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        line->addWidget(new SymbolGlyph(symbol, 13, danger ? Token::clayEvent : Token::accentText, QSize(16, 16), content,
                                        QFont::Medium));
        auto* label = TokenLabel::qlabel(text, veskFont(fonts::sans, 13, QFont::Normal), Token::textSecondary, content);
        label->setWordWrap(true);
        line->addWidget(label, 1);
        body->addLayout(line);
        body->addSpacing(10);
        return label;
    };
    row(QStringLiteral("list.bullet"), QStringLiteral("Recent Vesk logs (last 48 hours)"), false);
    row(QStringLiteral("desktopcomputer"), QString::fromStdString(InsightsTexts::environmentLine(state_.environment())), false)
        ->setObjectName(QStringLiteral("environmentRow"));
    // Left empty here; refresh() writes the last-backup text from each new report.
    backupLine_ = row(QStringLiteral("chart.line.uptrend.xyaxis"), {}, false);
    backupLine_->setObjectName(QStringLiteral("lastBackupLine"));
    row(QStringLiteral("xmark.circle"), QStringLiteral("No photos, no filenames, no locations — paths reduced to a shape"),
        true);
    body->addSpacing(8);
    body->addWidget(TokenLabel::eyebrow(QStringLiteral("Preview · redacted"), content, TokenLabel::Layout::qlabel));
    body->addSpacing(8);

    // The preview lines never wrap; a long line scrolls sideways inside the box, whose surface
    // stays put around it.
    auto* surface = previewSurface_ = RoundedPanel::surface(Token::raised, 10, content);
    surface->setObjectName(QStringLiteral("previewSurface"));
    auto* surfaceLayout = new QVBoxLayout(surface);
    surfaceLayout->setContentsMargins(1, 1, 1, 1);
    auto* box = new QScrollArea(surface);
    box->setObjectName(QStringLiteral("previewBox"));
    box->setAccessibleName(QStringLiteral("Diagnostics preview"));
    box->setWidgetResizable(true);
    // Both bars are hidden, but the horizontal one still keeps its range and value. The fade
    // overlay and keyboard scrolling in the box both depend on them.
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    preview_ = new QWidget(box);
    previewLayout_ = new QVBoxLayout(preview_);
    previewLayout_->setContentsMargins(12, 12, 12, 12); // 13 in from the surface's edges
    previewLayout_->setSpacing(4);
    setClearScrollContent(*box, preview_);
    // Lines wider than the box scroll sideways from the keyboard too: the box is a stop of its own.
    box->setFocusPolicy(Qt::StrongFocus);
    focusRing::attach(*box, *surface, 10);
    surfaceLayout->addWidget(box);
    // Owned by the viewport, so the panel keeps no pointer to it.
    new PreviewRunsOnFade(*box);
    body->addWidget(surface);
    body->addSpacing(18);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(11);
    auto* inspect = new VeskGhostButton(QStringLiteral("Open to inspect"), 13, content);
    inspect->setSymbol(QStringLiteral("magnifyingglass"));
    inspect->setObjectName(QStringLiteral("inspect"));
    auto* save = new VeskPrimaryButton(QStringLiteral("Save…"), content);
    save->setSymbol(QStringLiteral("square.and.arrow.down"));
    save->setObjectName(QStringLiteral("save"));
    actions->addWidget(inspect);
    actions->addStretch(1);
    actions->addWidget(save);
    body->addLayout(actions);
    errorLine_ = TokenLabel::qlabel({}, veskFont(fonts::sans, 12, QFont::Normal), Token::clayEvent, content);
    errorLine_->setObjectName(QStringLiteral("errorLine"));
    errorLine_->setWordWrap(true);
    errorLine_->hide();
    body->addSpacing(8);
    body->addWidget(errorLine_);
    // Only the error part of the inspect result is used; a success clears and hides the error
    // line.
    connect(inspect, &QAbstractButton::clicked, this, [this] { showError(state_.insights().inspectDiagnostics().error); });
    connect(save, &QAbstractButton::clicked, this, [this] {
        // The report text is rendered at click time, so the file holds what the log contains at
        // that moment.
        const std::string text = state_.insights().renderDiagnosticsReport();
        showError(state_.insights().saveText(text, "Vesk-Diagnostics.txt", InsightsTexts::savePanelMessage()));
    });
    stack->addWidget(content);

    // Refreshes only on consent changes. Several changes in one pass of the event loop set
    // refreshPending_ once and schedule a single zero-delay refresh. That refresh clears the flag
    // before it runs, so a later change can schedule again.
    connect(&state_.insights(), &InsightsModel::changed, this, [this](InsightsModel::Changes what) {
        if (!(what & InsightsModel::Change::consent) || refreshPending_) return;
        refreshPending_ = true;
        QTimer::singleShot(0, this, [this] {
            refreshPending_ = false;
            refresh();
        });
    });
    // Lines logged while the sheet is open show in the preview: the log is read (in memory) twice
    // a second and the preview rebuilt only when its newest line changed.
    follow_ = new QTimer(this);
    follow_->setInterval(500);
    connect(follow_, &QTimer::timeout, this, [this] {
        // When the log is empty, both sides are nullopt, so nothing is rebuilt until a first line
        // arrives.
        if (latestLine() != shownLine_) refresh();
    });
    refresh();
}

std::optional<DiagnosticsLog::Entry> DiagnosticsExportPanel::latestLine() const
{
    // Takes the model's recent entries by value and moves the last one out. An empty log gives
    // nullopt.
    auto recent = state_.insights().diagnostics().recent();
    if (recent.empty()) return std::nullopt;
    return std::move(recent.back());
}

void DiagnosticsExportPanel::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Stopping here means the log is not polled while the sheet is hidden; showEvent starts the
    // timer again.
    follow_->stop();
}

void DiagnosticsExportPanel::showError(const std::optional<InsightsModel::SaveFailure>& error)
{
    // An empty optional clears and hides the line. The refresh that follows updates the rows to
    // match the model after the attempt.
    errorLine_->setText(error ? QString::fromStdString(InsightsTexts::saveFailed(*error)) : QString());
    errorLine_->setVisible(error.has_value());
    refresh();
}

void DiagnosticsExportPanel::showEvent(QShowEvent* event)
{
    // The keyboard starts on the first control under the header: the preview, which scrolls.
    previewSurface_->findChild<QScrollArea*>(QStringLiteral("previewBox"))->setFocus(Qt::OtherFocusReason);
    QDialog::showEvent(event);
    // The timer restarts and the preview is rebuilt on every show, so lines logged while the sheet
    // was hidden appear at once.
    follow_->start();
    refresh();
}

void DiagnosticsExportPanel::refresh()
{
    // Recorded for the timer, which rebuilds only once the newest log line differs from this one.
    shownLine_ = latestLine();
    const DiagnosticsReport report = state_.insights().makeDiagnosticsReport();
    backupLine_->setText(QString::fromStdString(InsightsTexts::lastBackupLine(report.lastBackup)));
    // The lines to show, or the placeholder when there are none.
    const auto lines = report.previewLines(4);
    std::vector<std::pair<QString, Token>> wanted;
    if (lines.empty()) wanted.emplace_back(QStringLiteral("(no recent activity recorded yet)"), Token::textFaint);
    for (const auto& text : lines) {
        const bool failure = text.find("ERR") != std::string::npos; // exact case only
        wanted.emplace_back(QString::fromStdString(text), failure ? Token::clayEvent : Token::textSecondary);
    }
    // The trailing stretch is added once, on the first refresh, and keeps the lines packed at the
    // top. New labels are always inserted at index previewLines_.size(), which is just above the
    // stretch.
    if (previewLayout_->count() == 0) previewLayout_->addStretch(1);
    // Labels are reused. Surplus ones are deleted from the end (deleting a widget removes it from
    // its layout), missing ones are appended, and then all of them get new text and a new colour.
    // Going from four lines to the placeholder deletes three labels and rewrites the first.
    while (previewLines_.size() > wanted.size()) {
        delete previewLines_.back();
        previewLines_.pop_back();
    }
    while (previewLines_.size() < wanted.size()) {
        auto* label = TokenLabel::qlabel({}, veskFont(fonts::mono, 11.5, QFont::Normal), Token::textSecondary, preview_);
        label->setObjectName(QStringLiteral("previewLine"));
        previewLayout_->insertWidget(static_cast<int>(previewLines_.size()), label);
        previewLines_.push_back(label);
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        previewLines_[i]->setText(wanted[i].first);
        previewLines_[i]->setToken(wanted[i].second);
    }
    // As tall as its lines (the placeholder counts as one), at most the four it ever shows.
    const int shown = std::max<int>(1, static_cast<int>(lines.size()));
    const int line = QFontMetrics(veskFont(fonts::mono, 11.5)).height();
    // The 13 is the preview's 12-point margin plus the surface layout's 1. For a line height of 15
    // and four lines this gives 26 + 60 + 12 = 98; for the placeholder alone it gives 26 + 15 =
    // 41.
    previewSurface_->setFixedHeight(2 * 13 + shown * line + (shown - 1) * 4);
}

void DiagnosticsExportPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const ColorScheme s = schemeOf(this);
    p.fillRect(rect(), color(Token::card, s));
    // Relies on the header being the layout's first item. The rule is drawn on the 1-point spacing
    // added right after it.
    const QWidget* header = layout()->itemAt(0)->widget();
    p.fillRect(QRect(0, header->geometry().bottom() + 1, width(), 1), color(Token::hairline, s));
}

} // namespace vesk
