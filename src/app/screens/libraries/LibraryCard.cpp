/*
 * A card for one library. Its title row holds an availability dot, an editable name, an offline
 * note and a remove button. Below come the shortened path, two error lines, a capacity bar while
 * the drive is present, figures from the index statistics, and a switch with two year steppers.
 * The constructor builds the card, sets default range controls, lets load() copy the name and
 * stored range from the record once, then calls refresh(). Later records arrive only through
 * refresh(), which renews availability, path, errors, figures and capacity but not the name field
 * or the range controls. Edits go straight to the registry: the name on Return, the range on every
 * change of the switch or a stepper.
 */
#include "app/screens/libraries/LibraryCard.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/Format.h"
#include "app/design/Hairline.h"
#include "app/design/Scheme.h"
#include "app/design/ScreenFocus.h"
#include "app/design/SmallSwitch.h"
#include "app/design/SymbolButton.h"
#include "app/design/TokenDot.h"
#include "app/design/TokenLabel.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskProgressBar.h"
#include "app/model/AppState.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vesk {
namespace {

// The library path on one line, shortened in its middle, selectable.
class PathLabel final : public QLabel {
public:
    // The full path is kept in full_. The label shows a copy shortened in the middle to the
    // current width, recomputed on every resize and every setFullText. Because the horizontal
    // policy is Ignored, a long path never widens the card.
    PathLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text)
    {
        setFont(veskFont(fonts::mono, 11.5));
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setToolTip(format::plainToolTip(text));
        setForegroundRole(QPalette::PlaceholderText);
        relayout();
    }
    void setFullText(const QString& text)
    {
        full_ = text;
        setToolTip(format::plainToolTip(text));
        relayout();
    }
    QString fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        relayout();
    }

private:
    // The floor of 40 pixels keeps some text visible while the label is still unlaid or very
    // narrow.
    void relayout() { setText(QFontMetrics(font()).elidedText(full_, Qt::ElideMiddle, std::max(width(), 40))); }
    QString full_;
};

// One figure over its caption. The object name carries the caption, for example
// "library.stat.files".
QWidget* statBlock(const QString& value, const QString& label, QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("library.stat.") + label);
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    auto* figure = new TokenLabel(value, veskFont(fonts::serif, 22), Token::textPrimary, block);
    figure->setObjectName(QStringLiteral("value"));
    v->addWidget(figure);
    v->addWidget(new TokenLabel(label, veskFont(fonts::sans, 11), Token::textFaint, block));
    return block;
}

QSpinBox* yearStepper(const QString& prefix, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setPrefix(prefix);
    box->setFont(veskFont(fonts::sans, 13));
    box->setSingleStep(1);
    // A typed year counts once it is complete (Return or leaving the field), not per digit.
    box->setKeyboardTracking(false);
    focusRing::attach(*box, focusRing::kPlainRadius);
    // Both steppers start with the full range of years. The card later narrows them so that each
    // one bounds the other.
    box->setRange(LibrariesTexts::kFirstYear, LibrariesTexts::kLastYear);
    return box;
}

int currentYear(const AppState& state)
{
    // The year comes from the local date of AppState's clock, not directly from the system time.
    return int(dates::localFields(state.now()).year);
}

} // namespace

LibraryCard::LibraryCard(AppState& state, Destination destination, QWidget* parent)
    : QWidget(parent), state_(state), destination_(std::move(destination))
{
    setObjectName(QStringLiteral("LibraryCard"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    // Title row.
    auto* title = new QHBoxLayout;
    title->setSpacing(9);
    // The dot starts faint; refresh() turns it to accent while the library is available.
    dot_ = new TokenDot(9, Token::textFaint, this);
    dot_->setObjectName(QStringLiteral("library.dot"));
    title->addWidget(dot_);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("library.name"));
    name_->setPlaceholderText(QStringLiteral("Library name"));
    name_->setFrame(false);
    name_->setFont(veskFont(fonts::sans, 16, QFont::DemiBold));
    name_->setTextMargins(0, 0, 0, 0);
    name_->setMinimumWidth(120);
    name_->setAttribute(Qt::WA_MacShowFocusRect, false);
    focusRing::attach(*name_, focusRing::kPlainRadius);
    title->addWidget(name_, 1);
    offline_ = new TokenLabel(QStringLiteral("resting offline"), veskFont(fonts::sans, 12, QFont::Medium),
                              Token::clayEvent, this);
    offline_->setObjectName(QStringLiteral("library.offline"));
    offline_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    title->addWidget(offline_);
    title->addSpacing(12);
    auto* remove = new SymbolButton(QStringLiteral("trash"), 12, Token::textFaint, this);
    remove_ = remove;
    remove->setObjectName(QStringLiteral("library.remove"));
    ScreenFocus::markConsequential(*remove);
    remove->setToolTip(QStringLiteral("Remove library"));
    title->addWidget(remove);
    column->addLayout(title);

    // The path shown is the one the registry gives for this record.
    path_ = new PathLabel(QString::fromStdString(state_.registry().shownPath(destination_)), this);
    path_->setObjectName(QStringLiteral("library.path"));
    column->addWidget(path_);

    sidecarError_ = new TokenLabel(QString(), veskFont(fonts::sans, 12), Token::clayEvent, this);
    sidecarError_->setObjectName(QStringLiteral("library.sidecarError"));
    sidecarError_->setWordWrap(QWIDGETSIZE_MAX, Qt::AlignLeft | Qt::AlignTop);
    sidecarError_->hide();
    column->addWidget(sidecarError_);

    unreadable_ = new TokenLabel(QString(), veskFont(fonts::sans, 12), Token::clayEvent, this);
    unreadable_->setObjectName(QStringLiteral("library.unreadable"));
    unreadable_->setWordWrap(QWIDGETSIZE_MAX, Qt::AlignLeft | Qt::AlignTop);
    unreadable_->hide();
    column->addWidget(unreadable_);

    // Capacity.
    capacityRow_ = new QWidget(this);
    capacityRow_->setObjectName(QStringLiteral("library.capacity"));
    auto* capacity = new QVBoxLayout(capacityRow_);
    capacity->setContentsMargins(0, 0, 0, 0);
    capacity->setSpacing(6);
    capacityBar_ = new VeskProgressBar(0, Token::accent, Token::hairline, 5, capacityRow_);
    capacity->addWidget(capacityBar_);
    capacityText_ = new TokenLabel(QString(), veskFont(fonts::mono, 11), Token::textFaint, capacityRow_);
    capacityText_->setObjectName(QStringLiteral("library.capacityText"));
    capacity->addWidget(capacityText_);
    capacityRow_->hide();
    column->addWidget(capacityRow_);

    // Figures, rebuilt from the statistics.
    figures_ = new QWidget(this);
    figures_->setObjectName(QStringLiteral("library.figures"));
    auto* figures = new QHBoxLayout(figures_);
    figures->setContentsMargins(0, 0, 0, 0);
    figures->setSpacing(26);
    // This row starts empty; updateFigures fills it on every refresh.
    column->addWidget(figures_);

    column->addWidget(new Hairline(this));

    // Year range.
    auto* switchRow = new QHBoxLayout;
    switchRow->setSpacing(10);
    limitYears_ = new SmallSwitch(this);
    limitYears_->setObjectName(QStringLiteral("library.limitYears"));
    auto* switchLabel = new TokenLabel(QStringLiteral("Hold a specific year range"), veskFont(fonts::sans, 13.5),
                                       Token::textPrimary, this);
    switchLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    switchRow->addWidget(switchLabel);
    switchRow->addWidget(limitYears_);
    switchRow->addStretch(1);
    column->addLayout(switchRow);

    rangeRow_ = new QWidget(this);
    rangeRow_->setObjectName(QStringLiteral("library.range"));
    auto* range = new QVBoxLayout(rangeRow_);
    range->setContentsMargins(0, 0, 0, 0);
    range->setSpacing(8);
    auto* steppers = new QHBoxLayout;
    steppers->setSpacing(12);
    startYear_ = yearStepper(QStringLiteral("From "), rangeRow_);
    startYear_->setObjectName(QStringLiteral("library.from"));
    endYear_ = yearStepper(QStringLiteral("To "), rangeRow_);
    endYear_->setObjectName(QStringLiteral("library.to"));
    // Each step is saved at once.
    ScreenFocus::markConsequential(*rangeRow_);
    steppers->addWidget(startYear_);
    steppers->addWidget(endYear_);
    steppers->addStretch(1);
    range->addLayout(steppers);
    range->addWidget(new TokenLabel(QStringLiteral("Stored for future auto-routing \u2014 not enforced yet."),
                                    veskFont(fonts::sans, 11), Token::textFaint, rangeRow_));
    column->addWidget(rangeRow_);

    // Only Return saves the name; leaving the field with an unsaved edit sends nothing.
    connect(name_, &QLineEdit::returnPressed, this, [this] { commitName(); });
    // Settings-file errors are watched here directly. Every other change reaches the card through
    // the tab's call to refresh().
    connect(&state_.registry(), &LibraryRegistry::changed, this, [this](LibraryRegistry::Changes what) {
        if (what & LibraryRegistry::Change::sidecars) updateSidecarError();
    });
    // The card's own copy of the record is sent. The tab then takes the card away with
    // deleteLater, because this handler is still running.
    connect(remove, &QAbstractButton::clicked, this, [this] { state_.registry().removeDestination(destination_); });
    // Turning the switch off commits no range, which clears the stored one.
    connect(limitYears_, &QAbstractButton::toggled, this, [this](bool on) {
        rangeRow_->setVisible(on);
        commitRange();
    });
    // Each stepper bounds the other, so From never passes To.
    connect(startYear_, &QSpinBox::valueChanged, this, [this](int year) {
        endYear_->setMinimum(year);
        commitRange();
    });
    connect(endYear_, &QSpinBox::valueChanged, this, [this](int year) {
        startYear_->setMaximum(year);
        commitRange();
    });

    // These defaults are off, 2015 and the current year. load() replaces them when the record
    // holds a range.
    setRangeControls(LibrariesTexts::rangeControls(std::nullopt, currentYear(state_)));
    load();
    refresh(destination_);
}

void LibraryCard::setRangeControls(const LibrariesTexts::RangeControls& controls)
{
    // Signals are blocked so that these settings do not fire toggled or valueChanged and send a
    // commit back to the registry.
    const QSignalBlocker blockSwitch(limitYears_);
    const QSignalBlocker blockStart(startYear_);
    const QSignalBlocker blockEnd(endYear_);
    limitYears_->setChecked(controls.on);
    // The full ranges are restored before the values are set. Otherwise the old mutual bounds
    // would clamp the new values: if From's maximum were still 2018, setting From to 2020 would
    // give 2018.
    startYear_->setRange(LibrariesTexts::kFirstYear, LibrariesTexts::kLastYear);
    endYear_->setRange(LibrariesTexts::kFirstYear, LibrariesTexts::kLastYear);
    startYear_->setValue(controls.start);
    endYear_->setValue(controls.end);
    // The mutual bounds are set again only after both values are in place.
    startYear_->setMaximum(controls.end);
    endYear_->setMinimum(controls.start);
    // Visibility is set here because the blocked toggled signal cannot set it.
    rangeRow_->setVisible(controls.on);
}

void LibraryCard::load()
{
    name_->setText(QString::fromStdString(destination_.name));
    if (destination_.yearRange) {
        setRangeControls(LibrariesTexts::rangeControls(destination_.yearRange, currentYear(state_)));
    } else {
        // Off; the steppers keep what they show.
        const QSignalBlocker block(limitYears_);
        limitYears_->setChecked(false);
        rangeRow_->setVisible(false);
    }
}

void LibraryCard::refresh(const Destination& destination)
{
    destination_ = destination;
    // Availability is asked again of the registry on every refresh.
    available_ = state_.registry().isAvailable(destination_);
    updateNames();
    static_cast<TokenDot*>(dot_)->setToken(available_ ? Token::accent : Token::textFaint);
    offline_->setVisible(!available_);
    static_cast<PathLabel*>(path_)->setFullText(QString::fromStdString(state_.registry().shownPath(destination_)));
    updateSidecarError();
    updateFigures();

    // Each refresh takes a new generation number, and an answer is used only if its number is
    // still current. For example, if refresh 3 and then refresh 4 both ask, the answer for 3 is
    // dropped when it arrives.
    const int generation = ++measureGeneration_;
    if (!available_) {
        // For an unavailable library the sizes are zeroed, which hides the capacity row. The
        // bumped generation also discards any measurement still pending from earlier.
        freeBytes_ = totalBytes_ = 0;
        updateCapacity();
        return;
    }
    ++pendingMeasures_;
    // One URL is asked for, so its answer is the first entry. A missing answer leaves both sizes
    // at 0, which hides the row.
    state_.registry().measureCapacities({destination_.url()}, this, [this, generation](LibraryRegistry::Capacities found) {
        --pendingMeasures_;
        if (generation != measureGeneration_ || !available_) return; // a newer refresh asked again
        const auto& capacity = found.front();
        freeBytes_ = capacity ? capacity->availableBytes : 0;
        totalBytes_ = capacity ? capacity->totalBytes : 0;
        updateCapacity();
    });
}

void LibraryCard::updateCapacity()
{
    // A total of at least 1 byte avoids dividing by zero. The bar shows the used share: 200 GB
    // free of 1,000 GB fills it to 0.8.
    const bool shown = available_ && totalBytes_ >= 1;
    if (shown) {
        capacityBar_->setValue(double(totalBytes_ - freeBytes_) / double(totalBytes_));
        capacityText_->setText(LibrariesTexts::capacity(freeBytes_, totalBytes_));
    }
    capacityRow_->setVisible(shown);
}

void LibraryCard::updateNames()
{
    // Every card has the same controls: each says which library it belongs to.
    const QString library = QString::fromStdString(destination_.name);
    setAccessibleName(library);
    name_->setAccessibleName(QStringLiteral("Library name for ") + library);
    remove_->setAccessibleName(QStringLiteral("Remove ") + library);
    limitYears_->setAccessibleName(QStringLiteral("Hold a specific year range for ") + library);
    startYear_->setAccessibleName(QStringLiteral("From year for ") + library);
    endYear_->setAccessibleName(QStringLiteral("To year for ") + library);
}

void LibraryCard::updateSidecarError()
{
    const auto error = state_.registry().sidecarError(destination_.id);
    sidecarError_->setText(error ? LibrariesTexts::sidecarError(QString::fromStdString(*error)) : QString());
    sidecarError_->setVisible(error.has_value());
}

void LibraryCard::updateFigures()
{
    auto* row = static_cast<QHBoxLayout*>(figures_->layout());
    // takeAt(0) is repeated until the row is empty, which removes the old blocks, label and
    // stretch. Each layout item is deleted after its widget is detached.
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->setParent(nullptr); // gone from the card at once, freed later
            w->deleteLater();
        }
        delete item;
    }
    const auto& stats = state_.registry().libraryStats();
    const auto found = stats.find(destination_.id);
    // With no statistics for this id, the unreadable count is 0 and its line is hidden.
    const std::int64_t unreadable = found == stats.end() ? 0 : found->second.unreadableFiles;
    unreadable_->setText(unreadable > 0 ? LibrariesTexts::unreadableFiles(unreadable, QString::fromStdString(destination_.name))
                                        : QString());
    unreadable_->setVisible(unreadable > 0);
    // With statistics there are two blocks, plus a third only when a year span is known. Without
    // statistics a single "Not indexed yet" hint is shown.
    if (auto it = found; it != stats.end()) {
        const auto& stat = it->second;
        row->addWidget(statBlock(format::grouped(stat.fileCount), QStringLiteral("files"), figures_));
        row->addWidget(statBlock(format::bytes(stat.totalBytes), QStringLiteral("indexed"), figures_));
        if (stat.yearSpan)
            row->addWidget(statBlock(LibrariesTexts::years(*stat.yearSpan), QStringLiteral("years on disk"), figures_));
    } else {
        auto* none = new TokenLabel(QStringLiteral("Not indexed yet \u2014 open Calendar \u25B8 Refresh Index."),
                                    veskFont(fonts::sans, 12), Token::textMuted, figures_);
        none->setObjectName(QStringLiteral("library.notIndexed"));
        row->addWidget(none);
    }
    // The trailing stretch keeps the blocks packed to the left.
    row->addStretch(1);
}

void LibraryCard::commitName()
{
    // The trimmed copy only tests for blankness. The registry receives the text exactly as typed,
    // so "  Photos " is sent with its spaces.
    const QString typed = name_->text();
    QString trimmed = typed;
    while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t')) trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && (trimmed.back() == u' ' || trimmed.back() == u'\t')) trimmed.chop(1);
    // A blank entry keeps whatever name the library has now; the field still shows it as typed.
    if (trimmed.isEmpty()) return;
    state_.registry().renameLibrary(destination_.id, typed.toStdString());
}

void LibraryCard::commitRange()
{
    std::optional<YearRange> range;
    if (limitYears_->isChecked()) {
        const int a = startYear_->value(), b = endYear_->value();
        // The steppers already keep From at or below To; min and max still order the pair before
        // it is stored.
        range = YearRange{std::min(a, b), std::max(a, b)};
    }
    state_.registry().setLibraryYearRange(destination_.id, range);
}

void LibraryCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme s = schemeOf(this);
    // The radius of 14 is used for both the fill and the border. The border path is inset by its
    // 1-pixel width, so it stays inside the widget's rect.
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()), 14);
    p.fillPath(shape, color(Token::card, s));
    p.strokePath(insetStrokePath(QRectF(rect()), 14, 1), QPen(color(Token::cardBorder, s), 1));
}

} // namespace vesk
