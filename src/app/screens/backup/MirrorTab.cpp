/*
 * Builds and keeps current the back-up tab: a diagram of the source tile, a branch connector and
 * one row per target plus an optional add row, then either the running job's progress line or the
 * idle outcome and plan line, with an error row under the card. Model signals lead to
 * scheduleRebuild, updateProgress or updateError. rebuild reads a MirrorSelection, compares its
 * ShownForm with the one on screen, and either refreshes texts in place or builds a new content
 * widget and swaps it in. Member pointers such as percent_, bar_, rowStatus_ and lowerPart_ point
 * into the current content and are reset on every full rebuild; texts, button and buttonTexts read
 * the built widgets back.
 */
#include "app/screens/backup/MirrorTab.h"

#include "app/design/AccessibleRole.h"
#include "app/design/ClearScroll.h"
#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/Format.h"
#include "app/design/NextAction.h"
#include "app/design/RoundedPanel.h"
#include "app/design/Scheme.h"
#include "app/design/ScreenFocus.h"
#include "app/design/SymbolButton.h"
#include "app/design/SymbolGlyph.h"
#include "app/design/TokenDot.h"
#include "app/design/TokenLabel.h"
#include "app/design/VeskDropdown.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskGhostButton.h"
#include "app/design/VeskPrimaryButton.h"
#include "app/design/VeskProgressBar.h"
#include "app/model/AppState.h"
#include "app/model/BackupJob.h"
#include "app/screens/backup/BackupTexts.h"
#include "app/screens/backup/BranchConnector.h"
#include "app/screens/backup/DriveGlyph.h"
#include "app/screens/backup/MirrorSelection.h"
#include "app/screens/shared/FastCopyToggle.h"
#include "app/screens/shared/SharedTexts.h"
#include "core/records/MirrorReport.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

QFont sans(double px, QFont::Weight w = QFont::Normal) { return veskFont(fonts::sans, px, w); }

// An upper-case caption in Instrument Sans 11 semibold, spaced by its tracking.
QFont caption(qreal tracking)
{
    QFont f = sans(11, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

// A rounded panel: filled and bordered (rows, tiles) or dashed and empty (the add row).
RoundedPanel* panel(std::optional<Token> fill, Token border, qreal radius, bool dashed, QWidget* parent = nullptr,
                    QVector<qreal> dashes = {5, 4})
{
    // The dash pattern is set only for dashed panels; a solid panel keeps the empty one whatever
    // dashes were passed.
    RoundedPanel::Look look{fill, 1, border, 1, radius, dashed ? 1.5 : 1.0, {}};
    if (dashed) look.dashes = std::move(dashes);
    return new RoundedPanel(std::move(look), parent);
}

// strong gives the source's look (soft accent fill, accent glyph), otherwise the target rows'
// raised fill and muted glyph; fill and border share one token, so no separate ring shows. The
// glyph colour is fixed from the parent's scheme at creation.
QWidget* driveTile(bool strong, QWidget* parent)
{
    auto* tile = panel(strong ? Token::accentSoftBg : Token::raised, strong ? Token::accentSoftBg : Token::raised, 8,
                           false, parent);
    tile->setFixedSize(34, 34);
    auto* l = new QHBoxLayout(tile);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new DriveGlyph(color(strong ? Token::accent : Token::textMuted, schemeOf(parent)), 16, tile), 0,
                 Qt::AlignCenter);
    return tile;
}

// subLabel hands out the subtitle label so a caller can update its text later without a rebuild,
// as the source tile does through sourceSub_.
QWidget* titledBlock(const QString& title, const QFont& titleFont, Token titleToken, const QString& sub,
                     const QFont& subFont, QWidget* parent, bool elideTitle = false, TokenLabel** subLabel = nullptr)
{
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    auto* titleLabel = new TokenLabel(title, titleFont, titleToken, w);
    titleLabel->setElideMiddle(elideTitle);
    v->addWidget(titleLabel);
    auto* subText = new TokenLabel(sub, subFont, Token::textFaint, w);
    v->addWidget(subText);
    if (subLabel) *subLabel = subText;
    return w;
}

// "primary · 1,234 files" under the source's name.
QString sourceSubText(const MirrorSelection& sel)
{
    // Without a shown source, or without stats for it, the text is just "primary".
    QString sub = QStringLiteral("primary");
    const auto primary = sel.primary();
    if (primary && sel.fileCounts.contains(primary->id))
        sub += QStringLiteral(" \u00B7 ") + format::grouped(sel.fileCounts.at(primary->id)) + QStringLiteral(" files");
    return sub;
}

// A symbol before a text, as one label; the text wraps to the width it is given, the symbol
// stays beside its first line.
QWidget* symbolLabel(const QString& symbol, double size, const QString& text, const QFont& font, Token token,
                     QWidget* parent, QFont::Weight weight = QFont::Normal)
{
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(5);
    // The glyph box is size times 1.3 rounded up, made at least one text line tall so AlignTop
    // sets the symbol level with the first line; for size 13 that is ceil(16.9) = 17.
    const int side = static_cast<int>(std::ceil(size * 1.3));
    const int lineHeight = static_cast<int>(std::ceil(QFontMetricsF(font).height()));
    auto* glyph = new SymbolGlyph(symbol, size, token, QSize(side, std::max(side, lineHeight)), w, weight);
    h->addWidget(glyph, 0, Qt::AlignTop);
    h->addWidget(TokenLabel::wrapping(text, font, token, w), 1);
    return w;
}

// The add row as a plain button, for when no library is left to offer: a click adds a drive.
class AddRowButton : public QAbstractButton {
public:
    // The label is reparented into the button and ignores the mouse, so a click anywhere on the
    // dashed row reaches the button.
    AddRowButton(QWidget* label, QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("addDriveButton"));
        setCursor(Qt::PointingHandCursor);
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        label->setParent(this);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->addWidget(label);
        focusRing::attach(*this, 11); // over the label's own tile, as on the kit's dropdown
    }

protected:
    // Paints nothing itself: the row's look is the label's dashed panel.
    void paintEvent(QPaintEvent*) override {}
};

// What a part shows, widget by widget: texts, colours, symbols and which buttons act. Two parts
// that read the same show the same.
QStringList mirrorPartLook(const QWidget& part)
{
    QStringList look;
    for (const QWidget* w : part.findChildren<QWidget*>()) {
        QString item = QString::fromLatin1(w->metaObject()->className());
        if (const auto* label = dynamic_cast<const TokenLabel*>(w))
            item += QLatin1Char(' ') + QString::number(int(label->token())) + QLatin1Char(' ') + label->text();
        else if (const auto* glyph = dynamic_cast<const SymbolGlyph*>(w))
            item += QLatin1Char(' ') + QString::number(glyph->tokenIndex()) + QLatin1Char(' ') + glyph->symbol();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            item += (button->isEnabled() ? QStringLiteral(" on ") : QStringLiteral(" off ")) + button->text();
        look << item;
    }
    return look;
}

// Whether a dropdown's list reads the same (the options' ids are made afresh each time).
bool mirrorSameChoices(const std::vector<VeskDropdownOption>& a, const std::vector<VeskDropdownOption>& b)
{
    // The four-iterator form also requires equal lengths; ids are left out since each build makes
    // new ones.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const VeskDropdownOption& x, const VeskDropdownOption& y) {
        return x.title == y.title && x.subtitle == y.subtitle && x.selected == y.selected;
    });
}

} // namespace

// Builds the fixed frame once (scroll area, header, card, error row); the card's body holds
// whatever rebuild puts in content_.
MirrorTab::MirrorTab(AppState& state, qreal rowHeight, qreal rowSpacing, int maxTargets, QWidget* parent)
    : QWidget(parent), state_(state), rowHeight_(rowHeight), rowSpacing_(rowSpacing), maxTargets_(maxTargets)
{
    setObjectName(QStringLiteral("MirrorTab"));
    setProperty("screenName", QStringLiteral("MirrorTab"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("mirror.scroll"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // scrolls by wheel and keys, no indicator
    frame->addWidget(scroll);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("mirror.page"));
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(44, 40, 44, 32);
    outer->setSpacing(16);
    setClearScrollContent(*scroll, page);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(new TokenLabel(QStringLiteral("Back up"), veskFont(fonts::serif, 40), Token::textPrimary, page));
    auto* intro = new TokenLabel(
        QStringLiteral("Mirror a library to as many backup drives as you like. Vesk writes to every destination in one "
                       "pass \u2014 copying only what\u2019s missing, verifying each file, and tracking it all as a single job."),
        sans(14.5), Token::textMuted, page);
    intro->setWordWrap(600, Qt::AlignLeft | Qt::AlignTop);
    header->addWidget(intro);
    outer->addLayout(header);

    auto* card = RoundedPanel::card(page);
    cardBody_ = new QVBoxLayout;
    card->setLayout(cardBody_);
    cardBody_->setContentsMargins(22, 22, 22, 22);
    outer->addWidget(card);

    errorRow_ = new QWidget(page);
    auto* errorLine = new QHBoxLayout(errorRow_);
    errorLine->setContentsMargins(0, 0, 0, 0);
    errorLine->setSpacing(5);
    errorLine->addWidget(new SymbolGlyph(QStringLiteral("exclamationmark.triangle"), 12, Token::clayEvent, QSize(16, 16),
                                         errorRow_));
    error_ = new TokenLabel(QString(), sans(12), Token::clayEvent, errorRow_);
    errorLine->addWidget(error_, 1);
    // Hidden until updateError finds a message.
    errorRow_->hide();
    outer->addWidget(errorRow_);
    outer->addStretch(1);

    // What the card's structure depends on rebuilds it; progress only updates it.
    connect(&state_.activity(), &JobActivity::changed, this, [this](JobActivity::Changes what) {
        // Speed and time-left texts only touch labels; they never rebuild the card.
        if (what & JobActivity::Change::texts) updateProgress();
    });
    // Config, stats and availability changes alter rows and plan, so they rebuild; an error change
    // only touches the error row.
    connect(&state_.registry(), &LibraryRegistry::changed, this, [this](LibraryRegistry::Changes what) {
        // Rows say which drives are mounted; the plan follows them through the model.
        if (what & (LibraryRegistry::Change::config | LibraryRegistry::Change::stats |
                    LibraryRegistry::Change::availability))
            scheduleRebuild();
        if (what & LibraryRegistry::Change::error) updateError();
    });
    connect(&state_.cardImport(), &CardImport::changed, this, [this](CardImport::Changes what) {
        if (what & CardImport::Change::sources) scheduleRebuild();
    });
    using C = BackupJob::Change;
    // Selection, plan, run and outcome change what the card holds; progress only changes its
    // figures.
    connect(&state_.backup(), &BackupJob::changed, this, [this](BackupJob::Changes what) {
        if (what & (C::selection | C::plan | C::run | C::outcome)) scheduleRebuild();
        if (what & C::progress) updateProgress();
        if (what & C::error) updateError();
    });
    // Built at once rather than queued, so the tab has content before its first show.
    rebuild();
    updateError();
}

void MirrorTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each showing fills in a missing source and default targets; the job's own change signals
    // then queue rebuilds, which the flag merges with the one queued here.
    mirrorActions::appear(state_, maxTargets_);
    scheduleRebuild();
}

// Merges many signals in one event-loop turn into a single rebuild run once control returns; the
// flag is cleared before rebuild so changes made during it queue another.
void MirrorTab::scheduleRebuild()
{
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        rebuildQueued_ = false;
        rebuild();
    });
}

QStringList MirrorTab::texts() const
{
    QStringList out;
    if (!content_) return out;
    for (auto* w : content_->findChildren<QWidget*>())
        if (auto* label = dynamic_cast<TokenLabel*>(w); label && !label->text().isEmpty() && label->isVisibleTo(content_))
            out << label->text();
    if (backUp_) out << static_cast<QAbstractButton*>(backUp_)->text();
    return out;
}

// Empty while the error row is hidden, even if error_ still holds an old text.
QString MirrorTab::errorText() const { return errorRow_->isVisibleTo(this) ? error_->text() : QString(); }

// The first match in findChildren order; nullptr before any content or with no match.
QAbstractButton* MirrorTab::button(const QString& text) const
{
    if (!content_) return nullptr;
    for (auto* b : content_->findChildren<QAbstractButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

QStringList MirrorTab::buttonTexts() const
{
    QStringList out;
    if (!content_) return out;
    for (auto* b : content_->findChildren<QAbstractButton*>())
        if (!b->text().isEmpty()) out << b->text();
    return out;
}

// Holds what decides the controls on screen: source, target ids and names, whether and how the add
// row is offered, the running state and the run's verify choice. Two equal forms mean only texts
// need refreshing.
MirrorTab::ShownForm MirrorTab::shownForm(const MirrorSelection& sel) const
{
    ShownForm form;
    form.running = state_.backup().running();
    if (const auto primary = sel.primary()) {
        form.source = primary->id;
        form.sourceName = primary->name;
    }
    for (const auto& d : sel.targets()) {
        form.targets.push_back(d.id);
        form.targetNames.push_back(d.name);
    }
    form.addRow = sel.showsAddRow();
    // The plain form is a button that adds a drive, used only when idle with nothing left to
    // offer.
    form.addRowPlain = form.addRow && !form.running && sel.addable().empty();
    if (form.running) form.verifies = state_.backup().runVerifies();
    return form;
}

// Refreshes an unchanged form in place: dropdown options are replaced only when their titles,
// subtitles or selection differ, each row's status is refilled, and the lower part is either
// progress or a replacement made only if it would look different.
void MirrorTab::updateShownForm(const MirrorSelection& sel)
{
    // Counts the drives of every selected target, source's drive included, for the running title.
    drivesWritten_ = state_.registry().driveCount(state_.backup().selectedTargets());
    if (sourceSub_) sourceSub_->setText(sourceSubText(sel));
    if (auto choices = sourceChoices(sel); !mirrorSameChoices(choices, sourceDropdown_->options()))
        sourceDropdown_->setOptions(std::move(choices));
    if (addDropdown_)
        if (auto choices = addChoices(sel); !mirrorSameChoices(choices, addDropdown_->options()))
            addDropdown_->setOptions(std::move(choices));
    for (const auto& d : sel.targets())
        if (const auto it = rowStatus_.find(d.id); it != rowStatus_.end()) fillRowStatus(it->second, d, sel);
    if (shown_->running) updateProgress();
    else refreshRestPart(sel);
}

// Lists every configured library, mounted or not, with a new QUuid per option. Each action
// captures the Destination by value, so it outlives the snapshot.
std::vector<VeskDropdownOption> MirrorTab::sourceChoices(const MirrorSelection& sel)
{
    const auto primary = sel.primary();
    std::vector<VeskDropdownOption> options;
    for (const auto& d : sel.destinations) {
        VeskDropdownOption o;
        o.id = QUuid::createUuid();
        o.title = QString::fromStdString(d.name);
        if (sel.fileCounts.contains(d.id)) o.subtitle = format::grouped(sel.fileCounts.at(d.id)) + QStringLiteral(" files");
        o.selected = primary && primary->id == d.id;
        o.action = [this, d] { mirrorActions::selectSource(state_, d); };
        options.push_back(std::move(o));
    }
    return options;
}

std::vector<VeskDropdownOption> MirrorTab::addChoices(const MirrorSelection& sel)
{
    std::vector<VeskDropdownOption> add;
    for (const auto& d : sel.addable()) {
        VeskDropdownOption o;
        o.id = QUuid::createUuid();
        o.title = QString::fromStdString(d.name);
        // Mount state is asked of the registry here, not taken from the snapshot's flags.
        if (!state_.registry().isAvailable(d)) o.subtitle = QStringLiteral("not mounted");
        const auto id = d.id;
        o.action = [this, id] { mirrorActions::addTarget(state_, id); };
        add.push_back(std::move(o));
    }
    return add;
}

// Made without a parent; the caller places it. backUp receives the Back up button, or nullptr when
// addPlanLine shows none.
QWidget* MirrorTab::restPart(const MirrorSelection& sel, const std::vector<Destination>& selectedList,
                             std::int64_t backupDrives, QWidget*& backUp)
{
    auto* part = new QWidget;
    part->setObjectName(QStringLiteral("mirror.lower"));
    auto* v = new QVBoxLayout(part);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    if (const auto& outcome = state_.backup().lastOutcome()) v->addWidget(outcomeBlock(*outcome, part));
    backUp = addPlanLine(v, part, sel, selectedList, backupDrives);
    return part;
}

void MirrorTab::refreshRestPart(const MirrorSelection& sel)
{
    const std::vector<Destination> selectedList = state_.backup().selectedTargets();
    const std::int64_t backupDrives = state_.registry().driveCount(sel.offSourceDrive(selectedList));
    QWidget* backUp = nullptr;
    auto* fresh = restPart(sel, selectedList, backupDrives, backUp);
    // A candidate is built in full and compared, so an unchanged lower part keeps its widgets and
    // keyboard focus.
    QStringList look = mirrorPartLook(*fresh);
    if (look == lowerPartLook_) {
        delete fresh; // never shown
        return;
    }
    lowerPartLook_ = std::move(look);
    backUp_ = backUp;
    QWidget* old = lowerPart_;
    // Inserted at the old part's index so the new one takes its place in the layout.
    contentBody_->insertWidget(contentBody_->indexOf(old), fresh);
    contentBody_->removeWidget(old);
    lowerPart_ = fresh;
    // Focus moves to the new part before the old one is hidden; the old one is deleted later
    // because it may be in the middle of an event.
    if (isVisible()) {
        fresh->show();
        ScreenFocus::handOver(*old, *fresh);
    }
    old->hide();
    old->deleteLater();
}

// Rebuilds a row's status widget only when its text changes. writing uses the accent, ready the
// muted text and every other status the clay token; writing and needsMore are semibold, notMounted
// medium, the rest normal.
void MirrorTab::fillRowStatus(QWidget* holder, const Destination& library, const MirrorSelection& sel)
{
    const bool running = state_.backup().running();
    BackupTexts::RowState rs{running, state_.registry().isAvailable(library), {}, {}, sel.onSourceDrive(library)};
    if (const auto tp = sel.targetPlan(library)) {
        rs.bytesToCopy = tp->bytesToCopy;
        if (tp->spaceKnown) rs.availableBytes = tp->availableBytes;
    }
    const QString text = BackupTexts::rowStatusText(rs);
    auto* layout = holder->layout();
    // The count check makes the first fill always build, even though operator[] and an empty entry
    // would otherwise compare equal to an empty text.
    if (layout->count() > 0 && rowStatusText_[library.id] == text) return;
    rowStatusText_[library.id] = text;
    // Old widgets are hidden at once and deleted later, since one may still be handling an event.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto status = BackupTexts::rowStatus(rs);
    const Token statusToken = status == BackupTexts::RowStatus::writing ? Token::accent
                              : status == BackupTexts::RowStatus::ready ? Token::textMuted
                                                                        : Token::clayEvent;
    const bool strong = status == BackupTexts::RowStatus::writing || status == BackupTexts::RowStatus::needsMore;
    const QFont statusFont = sans(11.5, strong                                          ? QFont::DemiBold
                                        : status == BackupTexts::RowStatus::notMounted ? QFont::Medium
                                                                                       : QFont::Normal);
    if (status == BackupTexts::RowStatus::writing) {
        auto* writing = new QWidget(holder);
        auto* wl = new QHBoxLayout(writing);
        wl->setContentsMargins(0, 0, 0, 0);
        wl->setSpacing(6);
        wl->addWidget(new TokenDot(7, Token::accent, writing), 0, Qt::AlignVCenter);
        wl->addWidget(new TokenLabel(text, statusFont, statusToken, writing), 0, Qt::AlignVCenter);
        layout->addWidget(writing);
    } else if (status == BackupTexts::RowStatus::needsMore) {
        // One line, centred in the row like the other statuses: the library's name gives way first.
        auto* needs = new QWidget(holder);
        auto* nl = new QHBoxLayout(needs);
        nl->setContentsMargins(0, 0, 0, 0);
        nl->setSpacing(5);
        // 11.5 times 1.3 is 14.95, rounded up to a 15 px square.
        const int side = static_cast<int>(std::ceil(11.5 * 1.3));
        nl->addWidget(new SymbolGlyph(QStringLiteral("exclamationmark.triangle.fill"), 11.5, statusToken, QSize(side, side),
                                      needs),
                      0, Qt::AlignVCenter);
        auto* label = new TokenLabel(text, statusFont, statusToken, needs);
        // At least the text's full advance plus one pixel, so the layout cannot narrow the status;
        // the name block to its left is what shrinks.
        label->setMinimumWidth(QFontMetrics(label->font()).horizontalAdvance(text) + 1);
        nl->addWidget(label, 0, Qt::AlignVCenter);
        layout->addWidget(needs);
    } else {
        layout->addWidget(new TokenLabel(text, statusFont, statusToken, holder));
    }
    // Shown now, not a turn later: the row says its new status as soon as it has it.
    if (QWidget* shown = layout->itemAt(0)->widget()) shown->show();
}

void MirrorTab::rebuild()
{
    const auto sel = MirrorSelection::read(state_, maxTargets_);
    const BackupJob& job = state_.backup();
    const bool running = job.running();
    // A form shown as it was: drives and cards coming and going, pause, progress, the plan and the
    // outcome change its texts, never its controls (a press on Pause or Cancel must find its button
    // on release; the keyboard stays where the user put it).
    const ShownForm form = shownForm(sel);
    // Equal forms keep every control and only refresh texts, so the rest of this method runs only
    // when the controls change.
    if (content_ && shown_ && *shown_ == form) {
        updateShownForm(sel);
        return;
    }
    const std::vector<Destination> selectedList = job.selectedTargets();
    // Counts are of drives: two libraries on one drive are one copy, and one on the source's own
    // drive is no backup at all.
    drivesWritten_ = state_.registry().driveCount(selectedList);
    const std::int64_t backupDrives = state_.registry().driveCount(sel.offSourceDrive(selectedList));

    // The old contents may be mid-event (a click, a show): let them go once control returns, and
    // once the new ones stand, so the keyboard on them goes straight to its new place.
    QWidget* old = content_;
    // Taken out of the card's layout but kept alive until the new content stands, so focus can be
    // handed over.
    if (old) cardBody_->removeWidget(old);
    // Every pointer into the old content is cleared here; leaving one set would let updateProgress
    // or updateShownForm write into widgets about to be deleted.
    backUp_ = nullptr;
    removeControls_ = 0;
    pauseButton_ = nullptr;
    sourceSub_ = nullptr;
    rowStatus_.clear();
    rowStatusText_.clear();
    shown_ = form;
    addDropdown_ = nullptr;
    lowerPart_ = nullptr;
    lowerPartLook_.clear();
    percent_ = nullptr;
    bar_ = nullptr;
    runTitle_ = nullptr;
    detail_ = nullptr;
    content_ = new QWidget;
    cardBody_->addWidget(content_);
    auto* body = new QVBoxLayout(content_);
    contentBody_ = body;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(16);

    // Diagram: source column, connector, target column.
    const int n = sel.rowCount();
    // n is 0 only while running with no targets, yet one row's height and one branch are still
    // drawn.
    const qreal height = std::max(rowHeight_, BranchConnector::diagramHeight(std::max(n, 1), rowHeight_, rowSpacing_));
    auto* diagram = new QWidget(content_);
    // At least the rows' height; taller only where the source column needs it (with one row, the
    // eyebrow and the source tile do), so nothing in it is squeezed. The rows stay centred.
    diagram->setMinimumHeight(static_cast<int>(height));
    diagram->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(diagram);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sourceColumn = new QWidget(diagram);
    auto* sc = new QVBoxLayout(sourceColumn);
    sc->setContentsMargins(0, 0, 0, 0);
    sc->setSpacing(9);
    sc->addStretch(1);
    sc->addWidget(new TokenLabel(QStringLiteral("SOURCE"), caption(1.6), Token::textFaint, sourceColumn));
    const auto primary = sel.primary();
    auto* tile = panel(Token::card, Token::cardBorder, 11, false);
    auto* tl = new QHBoxLayout(tile);
    tl->setContentsMargins(13, 11, 13, 11);
    tl->setSpacing(11);
    tl->addWidget(driveTile(true, this));
    tl->addWidget(titledBlock(primary ? QString::fromStdString(primary->name) : QStringLiteral("Choose\u2026"),
                              sans(14, QFont::DemiBold), Token::textPrimary, sourceSubText(sel), sans(11.5), tile, false,
                              &sourceSub_));
    tl->addStretch(1);
    // Secondary, not faint, and a touch larger: a faint 9-point chevron all but vanishes on the
    // light card, and it is what says the tile opens a menu.
    tl->addWidget(new SymbolGlyph(QStringLiteral("chevron.down"), 10, Token::textSecondary, QSize(12, 12), tile, QFont::DemiBold));
    sourceDropdown_ = new VeskDropdown(tile, sourceChoices(sel), 240, sourceColumn);
    sourceDropdown_->setAccessibleName(QStringLiteral("Source: ") +
                                       (primary ? QString::fromStdString(primary->name) : QStringLiteral("Choose\u2026")));
    // A running backup keeps the source it started with.
    sourceDropdown_->setEnabled(!running);
    sc->addWidget(sourceDropdown_);
    sc->addStretch(1);
    row->addWidget(sourceColumn, 1);

    auto* connector = new BranchConnector(rowHeight_, rowSpacing_, diagram);
    // At least one branch, matching the height computed above.
    connector->setCount(std::max(n, 1));
    row->addWidget(connector, 0, Qt::AlignVCenter);

    auto* targetColumn = new QWidget(diagram);
    auto* tc = new QVBoxLayout(targetColumn);
    tc->setContentsMargins(0, 0, 0, 0);
    tc->setSpacing(static_cast<int>(rowSpacing_));
    tc->addStretch(1);
    for (const auto& d : sel.targets()) {
        auto* r = panel(Token::card, Token::cardBorder, 11, false, targetColumn);
        r->setFixedHeight(static_cast<int>(rowHeight_));
        auto* rl = new QHBoxLayout(r);
        rl->setContentsMargins(14, 0, 14, 0);
        rl->setSpacing(11);
        rl->addWidget(driveTile(false, this));
        // A long name gives way to the status (it is shortened in the middle), so the row keeps its width.
        rl->addWidget(titledBlock(QString::fromStdString(d.name), sans(13.5, QFont::DemiBold), Token::textPrimary,
                                  QStringLiteral("destination"), sans(11), r, true),
                      1);
        rl->addSpacing(6);
        auto* statusHolder = new QWidget(r);
        auto* sh = new QHBoxLayout(statusHolder);
        sh->setContentsMargins(0, 0, 0, 0);
        sh->setSpacing(0);
        fillRowStatus(statusHolder, d, sel);
        // Kept by library id so updateShownForm can refill this row's status without a rebuild.
        rowStatus_[d.id] = statusHolder;
        rl->addWidget(statusHolder, 0, Qt::AlignVCenter);
        // The remove control exists only while idle; removeControls_ counts those built.
        if (!running) {
            auto* remove = new SymbolButton(QStringLiteral("xmark.circle.fill"), 14, Token::textFaint, r);
            remove->setObjectName(QStringLiteral("removeTarget"));
            ScreenFocus::markConsequential(*remove);
            remove->setToolTip(QStringLiteral("Remove backup destination"));
            remove->setAccessibleName(QStringLiteral("Remove backup destination \u201C%1\u201D").arg(QString::fromStdString(d.name)));
            const auto id = d.id;
            connect(remove, &QAbstractButton::clicked, this, [this, id] { mirrorActions::removeTarget(state_, id); });
            rl->addWidget(remove);
            ++removeControls_;
        }
        tc->addWidget(r);
    }
    // Three forms: while running a dimmed row at 0.4 opacity with no control; when idle a dropdown
    // of addable libraries; or, with none left, the row itself as a button that adds a drive.
    if (sel.showsAddRow()) {
        auto* label = panel(std::nullopt, Token::cardBorder, 11, true);
        label->setFixedHeight(static_cast<int>(rowHeight_));
        auto* ll = new QHBoxLayout(label);
        ll->setContentsMargins(14, 0, 14, 0);
        ll->setSpacing(11);
        auto* plusBox = panel(std::nullopt, Token::cardBorder, 8, true, label, {3.5, 3});
        plusBox->setFixedSize(34, 34);
        auto* pl = new QHBoxLayout(plusBox);
        pl->setContentsMargins(0, 0, 0, 0);
        pl->addWidget(new SymbolGlyph(QStringLiteral("plus"), 12, Token::textFaint, QSize(16, 16), plusBox, QFont::DemiBold),
                      0, Qt::AlignCenter);
        ll->addWidget(plusBox);
        auto* block = titledBlock(QStringLiteral("Add a backup drive"), sans(13.5, QFont::DemiBold), Token::textMuted,
                                  QStringLiteral("mirror to one more"), sans(11), label);
        ll->addWidget(block);
        ll->addStretch(1);
        if (running) {
            label->setParent(targetColumn);
            label->setObjectName(QStringLiteral("addRowDimmed"));
            auto* dim = new QGraphicsOpacityEffect(label);
            dim->setOpacity(0.4);
            label->setGraphicsEffect(dim);
            tc->addWidget(label);
        } else {
            std::vector<VeskDropdownOption> add = addChoices(sel);
            if (add.empty()) {
                // Nothing left to choose from: the row itself adds a drive.
                auto* plain = new AddRowButton(label, targetColumn);
                plain->setAccessibleName(QStringLiteral("Add a backup drive"));
                connect(plain, &QAbstractButton::clicked, this, [this] {
                    // Marks the add as made from this tab, so updateError shows the registry's
                    // refusal here and not for adds made elsewhere.
                    addTriedHere_ = true;
                    mirrorActions::addDrive(state_);
                    // On a refusal, a NextAction on this tab gets a callback that clears the mark
                    // and refreshes the error row.
                    if (state_.registry().addRefusal())
                        new NextAction(*this, [this] {
                            addTriedHere_ = false;
                            updateError();
                        });
                });
                tc->addWidget(plain);
            } else {
                auto* adder = new VeskDropdown(label, std::move(add), 240, targetColumn);
                adder->setObjectName(QStringLiteral("addDriveDropdown"));
                adder->setAccessibleName(QStringLiteral("Add a backup drive"));
                tc->addWidget(adder);
                addDropdown_ = adder;
            }
        }
    }
    tc->addStretch(1);
    row->addWidget(targetColumn, 1);
    body->addWidget(diagram);

    // A one-pixel panel filled with the hairline token serves as the divider.
    auto* rule = panel(Token::hairline, Token::hairline, 0, false, content_);
    rule->setFixedHeight(1);
    body->addSpacing(2);
    body->addWidget(rule);

    // Progress area.
    if (running) {
        // The progress widgets start empty; updateProgress at the end of this branch fills them.
        auto* top = new QHBoxLayout;
        top->addWidget(new TokenLabel(QStringLiteral("ONE JOB \u00B7 ALL DESTINATIONS"), caption(1), Token::accentText,
                                      content_));
        top->addStretch(1);
        percent_ = new TokenLabel(QString(), veskFont(fonts::serif, 20), Token::accent, content_);
        top->addWidget(percent_);
        body->addLayout(top);
        bar_ = new VeskProgressBar(job.fraction(), Token::accent, Token::hairline, 8, content_);
        body->addWidget(bar_);
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        runTitle_ = new TokenLabel(QString(), sans(13), Token::textSecondary, content_);
        runTitle_->setElideMiddle(true);
        line->addWidget(runTitle_, 1);
        detail_ = new TokenLabel(QString(), veskFont(fonts::mono, 12), Token::textMuted, content_);
        line->addWidget(detail_);
        // The run's own verify choice, fixed when it started (not the switch as it is now).
        if (BackupTexts::showsVerifyBadge(job.runVerifies()))
            line->addWidget(new TokenLabel(QStringLiteral("\u2713 sha-256"), veskFont(fonts::mono, 12), Token::accent, content_));
        // One button for both: pausing and resuming change its text, not the widget.
        auto* pause = new VeskGhostButton(job.paused() ? QStringLiteral("Resume") : QStringLiteral("Pause"), 12, content_);
        // Reads the paused state at click time, so the same button pauses and resumes.
        connect(pause, &QAbstractButton::clicked, this, [this] {
            if (state_.backup().paused()) state_.backup().resume();
            else state_.backup().pause();
        });
        line->addWidget(pause);
        pauseButton_ = pause;
        auto* cancel = new VeskGhostButton(QStringLiteral("Cancel"), 12, content_);
        connect(cancel, &QAbstractButton::clicked, this, [this] { state_.backup().cancel(); });
        line->addWidget(cancel);
        body->addLayout(line);
        updateProgress();
    } else {
        // The idle lower part and its look are recorded for later comparison in refreshRestPart.
        lowerPart_ = restPart(sel, selectedList, backupDrives, backUp_);
        lowerPartLook_ = mirrorPartLook(*lowerPart_);
        body->addWidget(lowerPart_);
    }
    // When the tab is hidden no focus is handed over; the old content is still hidden and deleted
    // later.
    if (old) {
        if (isVisible()) {
            content_->show();
            ScreenFocus::handOver(*old, *content_);
        }
        old->hide();
        old->deleteLater();
    }
}

// Precedence is cancelled, then errors, then conflicts, then complete; for example 0 failures and
// 2 conflicts give conflicts. complete shows the accent check, cancelled a muted cross, and the
// other two a clay warning.
QWidget* MirrorTab::outcomeBlock(const BackupJob::Outcome& outcome, QWidget* host)
{
    using K = BackupTexts::OutcomeKind;
    // A source file that another file kept from its target has no copy there: never "complete".
    const K kind = outcome.cancelled       ? K::cancelled
                   : outcome.failed > 0    ? K::errors
                   : outcome.conflicts > 0 ? K::conflicts
                                           : K::complete;
    auto* block = new QWidget(host);
    block->setObjectName(QStringLiteral("outcome"));
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    const QString symbol = kind == K::complete    ? QStringLiteral("checkmark.circle.fill")
                           : kind == K::cancelled ? QStringLiteral("xmark.circle")
                                                  : QStringLiteral("exclamationmark.triangle.fill");
    const Token token = kind == K::complete ? Token::accent : kind == K::cancelled ? Token::textMuted : Token::clayEvent;
    v->addWidget(symbolLabel(symbol, 13, BackupTexts::outcomeLine(kind, state_.backup().status(), outcome.conflictPaths), sans(13, QFont::Medium),
                             token, block));
    // Each library with failures, by name, with the first reason.
    for (const auto& failures : outcome.failedOn) {
        if (failures.count > 0) {
            const auto line = MirrorReport::failureLine(failures.count, failures.library, failures.source, failures.reason);
            v->addWidget(TokenLabel::wrapping(QString::fromStdString(line), sans(12), Token::clayEvent, block));
        }
        if (failures.changedAfterWritten > 0 || !failures.damagedFolders.empty()) {
            const auto advice = MirrorReport::damagedDriveLine(failures.changedAfterWritten, failures.library,
                                                               failures.damagedFolders);
            v->addWidget(TokenLabel::wrapping(QString::fromStdString(advice), sans(12), Token::clayEvent, block));
        }
    }
    return block;
}

// Shows either a summary with a Back up button, when anything is to copy or compare, or an idle
// line with at most a layout button; returns the Back up button or nullptr.
QWidget* MirrorTab::addPlanLine(QVBoxLayout* body, QWidget* host, const MirrorSelection& sel,
                                const std::vector<Destination>& selectedList, std::int64_t backupDrives)
{
    const BackupJob& job = state_.backup();
    const auto selected = static_cast<std::int64_t>(selectedList.size());
    // Chosen targets the plan cannot cover (not mounted) or that hold no backup (the source's drive).
    std::vector<std::string> unmounted;
    for (const auto& d : job.unmountedTargets()) unmounted.push_back(d.name);
    std::vector<std::string> sameDrive;
    for (const auto& d : selectedList)
        if (sel.onSourceDrive(d)) sameDrive.push_back(d.name);
    // Source files another file keeps from a target: named whether or not others remain to copy.
    std::vector<std::string> conflicts;
    for (const auto& d : selectedList)
        if (const auto tp = sel.targetPlan(d))
            for (const auto& path : tp->conflicts) conflicts.push_back(path + " on \u201C" + d.name + "\u201D");
    // Same-size files whose content is not known to match: the run compares them, so Back up
    // stays offered and the plan is never in sync.
    const std::int64_t checks = sel.combinedChecks();
    // Example: 0 files to copy but 3 to compare still takes this branch and offers the check
    // button.
    if (sel.combinedFiles() >= 1 || checks >= 1) {
        auto* line = new QHBoxLayout;
        auto* left = new QVBoxLayout;
        left->setSpacing(2);
        // The drive count stands over the files bound for backup drives only; copies onto the
        // source's own drive are named apart.
        std::int64_t files = 0;
        std::int64_t bytes = 0;
        // Only the drives that get copies count: one already in sync is not "across" it.
        std::vector<Destination> receiving;
        // Only off-source-drive targets with a plan entry are summed here; a target on the
        // source's drive adds nothing.
        for (const auto& d : sel.offSourceDrive(selectedList))
            if (const auto tp = sel.targetPlan(d)) {
                files += tp->filesToCopy;
                bytes += tp->bytesToCopy;
                if (tp->filesToCopy >= 1) receiving.push_back(d);
            }
        const bool backsUp = backupDrives > 0;
        const bool overDrives = backsUp && files >= 1;
        // With no backup drive receiving files, the figures fall back to the plan's totals.
        // Example: 10 files bound only for a library on the source's drive give files 0 here, so
        // overDrives is false and the line shows all 10.
        if (!overDrives) {
            files = sel.combinedFiles();
            bytes = sel.combinedBytes();
        }
        left->addWidget(TokenLabel::wrapping(files >= 1 ? BackupTexts::summary(files, bytes) : BackupTexts::checkSummary(checks),
                                             sans(13.5, QFont::DemiBold), Token::textPrimary, host));
        if (checks >= 1)
            left->addWidget(TokenLabel::wrapping(BackupTexts::checkLine(checks), sans(12), Token::textMuted, host));
        // A copy on the source's own drive alone is no backup: no drive count, no button.
        if (overDrives || !sel.allFit())
            left->addWidget(TokenLabel::wrapping(BackupTexts::fitLine(sel.allFit(), state_.registry().driveCount(receiving)), sans(12),
                                                 sel.allFit() ? Token::textMuted : Token::clayEvent, host));
        if (!sameDrive.empty())
            left->addWidget(TokenLabel::wrapping(BackupTexts::sameDriveLine(sameDrive), sans(12),
                                                 backsUp ? Token::textMuted : Token::clayEvent, host));
        if (!conflicts.empty())
            left->addWidget(TokenLabel::wrapping(BackupTexts::conflictLine(conflicts), sans(12), Token::clayEvent, host));
        if (!unmounted.empty())
            left->addWidget(TokenLabel::wrapping(BackupTexts::plugInLine(unmounted), sans(12), Token::textMuted, host));
        line->addLayout(left, 1);
        line->addSpacing(12);
        line->addWidget(new FastCopyToggle(state_, host), 0, Qt::AlignVCenter);
        // The button states the figures of the line beside it.
        auto* button = new VeskPrimaryButton(files >= 1 ? BackupTexts::backUpButton(bytes) : BackupTexts::checkButton(), host);
        // Enabled only when every target fits, at least one is selected and at least one lies off
        // the source's drive.
        button->setEnabled(sel.allFit() && selected > 0 && backsUp);
        connect(button, &QAbstractButton::clicked, this, [this] { state_.backup().run(); });
        ScreenFocus::markConsequential(*button); // starts the backup
        line->addWidget(button, 0, Qt::AlignVCenter);
        body->addLayout(line);
        return button;
    } else {
        BackupTexts::IdleState idle;
        idle.selectedTargets = selected;
        idle.unmountedTargets = unmounted;
        idle.sameDriveTargets = sameDrive;
        idle.conflicts = conflicts;
        const auto& ps = job.planState();
        using K = BackupJob::PlanState::Kind;
        // Any other plan state maps to none.
        idle.plan = ps.kind == K::computing          ? BackupTexts::PlanKind::computing
                    : ps.kind == K::ready            ? BackupTexts::PlanKind::ready
                    : ps.kind == K::failed           ? BackupTexts::PlanKind::failed
                    : ps.kind == K::sourceNotMounted ? BackupTexts::PlanKind::sourceNotMounted
                                                     : BackupTexts::PlanKind::none;
        if (ps.problem) idle.planError = BackupTexts::problem(*ps.problem).toStdString();
        if (BackupTexts::isInSync(idle)) {
            body->addWidget(symbolLabel(QStringLiteral("checkmark.circle.fill"), 13, BackupTexts::idleLine(idle),
                                        sans(13, QFont::Medium), Token::accent, host));
        } else if (ps.problem && ps.problem->kind == MirrorProblem::Kind::layoutBehind) {
            // A library left behind by a layout change: its files are moved first, as Settings does.
            auto* line = new QHBoxLayout;
            line->addWidget(TokenLabel::wrapping(BackupTexts::idleLine(idle), sans(13), Token::clayEvent, host), 1);
            line->addSpacing(12);
            auto* finish = new VeskPrimaryButton(BackupTexts::finishLayoutButton(), host);
            ScreenFocus::markConsequential(*finish); // starts moving the library's files
            connect(finish, &QAbstractButton::clicked, this, [this] {
                // Requests the layout change with the currently configured path template.
                state_.layoutChange().request(state_.registry().config().pathTemplate);
            });
            line->addWidget(finish, 0, Qt::AlignVCenter);
            body->addLayout(line);
        } else {
            const QString line = BackupTexts::idleLine(idle);
            body->addWidget(TokenLabel::wrapping(line, sans(13), Token::textMuted, host));
            // What to plug in or the same-drive note comes first; the conflicts are named too.
            if (!conflicts.empty() && line != BackupTexts::conflictLine(conflicts))
                body->addWidget(
                    TokenLabel::wrapping(BackupTexts::conflictLine(conflicts), sans(12), Token::clayEvent, host));
        }
    }
    return nullptr;
}

// Does nothing unless the running form is built, since percent_ is set only then.
void MirrorTab::updateProgress()
{
    if (!percent_) return;
    const BackupJob& job = state_.backup();
    percent_->setText(format::percent(job.fraction()));
    if (pauseButton_) pauseButton_->setText(job.paused() ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    bar_->setValue(job.fraction());
    runTitle_->setText(BackupTexts::runningTitle(job.paused(), job.status(), drivesWritten_, job.runVerifies()));
    const JobActivity& activity = state_.activity();
    // No speed or time left while paused; the detail label is hidden whenever there is none.
    const auto detail = job.paused() ? std::nullopt
                                     : SharedTexts::speedAndTimeLeft(activity.speedText(JobActivity::Job::mirror),
                                                                     activity.etaText(JobActivity::Job::mirror));
    detail_->setText(detail.value_or(QString()));
    detail_->setVisible(detail.has_value());
}

void MirrorTab::updateError()
{
    // The backup's own error and a failed save of a drive added here; other workflows' failures
    // belong on their screens.
    const auto& own = state_.backup().error();
    const auto err = SharedTexts::withSaveError(own ? std::optional(BackupTexts::problem(*own)) : std::nullopt,
                                                addTriedHere_ ? state_.registry().addRefusal() : std::nullopt,
                                                state_.registry().error());
    // Only a message differing from the one shown is announced, so repeated updates with the same
    // error stay silent.
    const bool fresh = err && *err != error_->text();
    error_->setText(err.value_or(QString()));
    errorRow_->setVisible(err.has_value());
    if (fresh) AccessibleRole::alert(*error_); // heard while the keyboard is elsewhere
}

} // namespace vesk
