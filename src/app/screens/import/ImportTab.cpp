/*
 * Builds the Import screen as a stack of three phase pages (review, importing, safe) and keeps it
 * in step with the card import model. The constructor builds every widget once, then subscribes to
 * the CardImport, CameraNaming and LibraryRegistry change signals, and routes each change flag
 * only to the refreshes that depend on it. Inside the review page a second stack, content_, shows
 * one of four pages (access banner, empty text, scan progress, file list), chosen by
 * refreshContent. User actions call straight into the model, and the screen updates when the
 * model's change signal comes back.
 */
#include "app/screens/import/ImportTab.h"

#include "app/design/FocusRing.h"
#include "app/design/Format.h"
#include "app/design/Scheme.h"
#include "app/design/ScreenFocus.h"
#include "app/design/SymbolGlyph.h"
#include "app/design/SymbolIcon.h"
#include "app/design/TokenLabel.h"
#include "app/design/Tokens.h"
#include "app/design/VerifySweep.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskGhostButton.h"
#include "app/design/VeskPrimaryButton.h"
#include "app/model/AppState.h"
#include "app/screens/import/CameraResolveBanner.h"
#include "app/screens/import/DestinationsFooter.h"
#include "app/screens/import/GroupedFileGrid.h"
#include "app/screens/import/ImportTexts.h"
#include "app/screens/import/ImportingView.h"
#include "app/screens/import/SafeView.h"
#include "app/screens/import/SourcePill.h"

#include <QHBoxLayout>

#include <algorithm>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

namespace vesk {
namespace {

// Converts a model std::string to QString, reading its bytes as UTF-8.
QString qs(const std::string& s) { return QString::fromStdString(s); }

QString labelOf(const CardImport::DetectedSource& source)
{
    // With no matched profile the camera name is nullopt, so sourceLabel falls back to its
    // unknown-camera wording ahead of the volume name.
    return ImportTexts::sourceLabel(source.match ? std::optional<QString>(qs(source.match->profile.displayName))
                                                 : std::nullopt,
                                    qs(source.volume.name));
}

// The source bar's surface: a hairline along its bottom edge.
class SourceBar final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Fills only the bottom one-pixel row. The colour is looked up on every paint, so a scheme
        // change shows on the next repaint.
        p.fillRect(QRect(0, height() - 1, width(), 1), color(Token::hairline, schemeOf(this)));
    }
};

// The width a line edit needs to show its whole placeholder: the text's advance plus the edit's
// own margins and frame, as the style sizes line edits.
int widthForPlaceholder(const QLineEdit& edit)
{
    QStyleOptionFrame option;
    option.initFrom(&edit);
    // The frame width goes into the option because both the style's size computation and the floor
    // below depend on it.
    option.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit);
    const QMargins margins = edit.textMargins();
    constexpr int textSideMargin = 2; // the edit's own inset of its text on either side
    // Example: a placeholder advance of 200 with no extra text margins gives 200 + 4 + 0 + 1 =
    // 205.
    const int text = edit.fontMetrics().horizontalAdvance(edit.placeholderText()) + 2 * textSideMargin
        + margins.left() + margins.right() + 1; // +1: the cursor's pixel
    // The edit's own hint height is passed so that only the width comes from the style.
    const int styled =
        edit.style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(text, edit.sizeHint().height()), &edit).width();
    // Some styles add less than their frame on both sides: never less than text plus two frames.
    return std::max(styled, text + 2 * option.lineWidth);
}

} // namespace

ImportTab::ImportTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("ImportTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    phases_ = new QStackedWidget(this);
    phases_->setObjectName(QStringLiteral("phases"));
    review_ = buildReview();
    importing_ = new ImportingView(state_, phases_);
    safe_ = new SafeView(state_, phases_);
    // Review is added first, so it is index 0 and is shown until refreshPhase picks another page.
    phases_->addWidget(review_);
    phases_->addWidget(importing_);
    phases_->addWidget(safe_);
    layout->addWidget(phases_);

    using C = CardImport::Change;
    // Each flag runs only the refreshes that read it. A phase change runs all four of phase,
    // source bar, content and summary-free stays logic in this order; a selection change runs only
    // the stays line and the summary.
    connect(&state_.cardImport(), &CardImport::changed, this, [this](CardImport::Changes what) {
        if (what & C::phase) refreshPhase();
        if (what & (C::phase | C::sources)) refreshSourceBar();
        if (what & (C::phase | C::sources | C::files)) refreshContent();
        if (what & (C::files | C::needed | C::selection)) refreshStaysOnCard();
        // Progress updates only the scanning text, so a running scan never switches the content
        // page.
        if (what & C::progress) scanningText_->setText(ImportTexts::scanProgress(state_.cardImport().scanFound()));
        if (what & (C::files | C::needed | C::selection | C::libraries)) refreshSummary();
    });
    connect(&state_.cameraNaming(), &CameraNaming::changed, this, [this](CameraNaming::Changes what) {
        // Only a change to the typed name affects the field; other naming changes are left to the
        // banner.
        if (!(what & CameraNaming::Change::typedName)) return;
        const QString name = qs(state_.cameraNaming().unknownCameraName());
        // Our own edits come back here through typeUnknownCameraName. Comparing first leaves the
        // text, and the cursor, alone when the model already holds the same text.
        if (nameField_->text() != name) nameField_->setText(name);
    });
    connect(&state_.registry(), &LibraryRegistry::changed, this, [this](LibraryRegistry::Changes what) {
        // A library configuration change can alter the selected destinations, which the summary
        // row reads.
        if (what & LibraryRegistry::Change::config) refreshSummary();
    });
    // The signals report only later changes, so each refresh runs once here to match the model's
    // current state.
    refreshPhase();
    refreshSourceBar();
    refreshContent();
    refreshSummary();
    refreshStaysOnCard();
}

QWidget* ImportTab::buildReview()
{
    auto* review = new QWidget(phases_);
    review->setObjectName(QStringLiteral("review"));
    auto* v = new QVBoxLayout(review);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Source bar
    auto* bar = new SourceBar(review);
    bar->setObjectName(QStringLiteral("sourceBar"));
    auto* h = new QHBoxLayout(bar);
    // Left and right insets of 28 line the bar up with the summary row and the banner below.
    h->setContentsMargins(28, 30, 28, 18);
    h->setSpacing(14);
    h->addWidget(new TokenLabel(QStringLiteral("Source"), veskFont(fonts::sans, 13), Token::textMuted, bar));
    pill_ = new SourcePill(bar);
    connect(pill_, &QAbstractButton::clicked, this, [this] {
        // With zero or one source the pill offers no menu, matching the chevron that
        // refreshSourceBar shows only for two or more.
        if (state_.cardImport().sources().size() < 2) return;
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("sourceMenu"));
        const QStringList titles = sourceMenuTitles();
        for (int i = 0; i < titles.size(); ++i)
            connect(menu.addAction(format::literalAmpersands(titles[i])), &QAction::triggered, this, [this, i] { chooseSource(i); });
        // The menu opens 4 px below the pill's bottom-left corner; exec blocks until a choice or
        // dismissal, and the stack-local menu is then destroyed.
        menu.exec(pill_->mapToGlobal(QPoint(0, pill_->height() + 4)));
    });
    h->addWidget(pill_);
    nameField_ = new QLineEdit(bar);
    nameField_->setObjectName(QStringLiteral("cameraNameField"));
    nameField_->setPlaceholderText(QStringLiteral("Name this camera (e.g. Sony_A7C)"));
    // The hint leaves once typed in; the name stays.
    nameField_->setAccessibleName(QStringLiteral("Name this camera"));
    // At most 220 wide, yet never so narrow that the hint is cut off.
    const int fit = widthForPlaceholder(*nameField_);
    // The minimum keeps the whole hint visible; the maximum is 220 unless the hint needs more. For
    // example, a fit of 250 makes both 250 and the width fixed.
    nameField_->setMinimumWidth(fit);
    nameField_->setMaximumWidth(std::max(220, fit));
    nameField_->setToolTip(QStringLiteral("Vesk will remember this card and identify it automatically next time."));
    focusRing::attach(*nameField_, focusRing::kPlainRadius);
    // textEdited fires for user edits only, not for setText, so the model echo in the CameraNaming
    // handler does not loop back here.
    connect(nameField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_.cameraNaming().typeUnknownCameraName(text.toStdString()); });
    h->addWidget(nameField_);
    h->addStretch(1);
    rescan_ = new VeskGhostButton(QStringLiteral("Re-scan"), 13, bar);
    rescan_->setObjectName(QStringLiteral("rescanButton"));
    connect(rescan_, &QAbstractButton::clicked, this, [this] { state_.cardImport().scan(); });
    eject_ = new VeskGhostButton(QStringLiteral("Eject"), 13, bar);
    eject_->setObjectName(QStringLiteral("ejectButton"));
    ScreenFocus::markConsequential(*eject_);
    connect(eject_, &QAbstractButton::clicked, this, [this] {
        // Eject acts only on a selected source; with none selected the button is also hidden.
        if (auto source = state_.cardImport().selectedSource()) state_.cardImport().eject(*source);
    });
    h->addWidget(rescan_);
    h->addWidget(eject_);
    v->addWidget(bar);

    // Review content
    content_ = new QStackedWidget(review);
    content_->setObjectName(QStringLiteral("reviewContent"));

    // The first content page: it takes over whenever the selected card needs access, in every
    // phase.
    accessBanner_ = new QWidget(content_);
    accessBanner_->setObjectName(QStringLiteral("cardAccessBanner"));
    {
        auto* a = new QVBoxLayout(accessBanner_);
        a->setSpacing(14);
        a->addStretch(1);
        a->addWidget(new SymbolGlyph(QStringLiteral("lock.shield"), 40, Token::clayEvent, QSize(52, 52), accessBanner_), 0,
                     Qt::AlignHCenter);
        accessTitle_ = new TokenLabel({}, veskFont(fonts::sans, 17, QFont::DemiBold), Token::textPrimary, accessBanner_);
        accessTitle_->setObjectName(QStringLiteral("accessTitle"));
        a->addWidget(accessTitle_, 0, Qt::AlignHCenter);
        auto* text = new TokenLabel(
            QStringLiteral("This card can’t be read yet. Click below and choose the card to continue."),
            veskFont(fonts::sans, 13), Token::textMuted, accessBanner_);
        // Wraps at 440 px, centred, so the explanation breaks into lines instead of widening the
        // page.
        text->setWordWrap(440, Qt::AlignHCenter | Qt::AlignTop);
        a->addWidget(text, 0, Qt::AlignHCenter);
        auto* grant = new VeskPrimaryButton(QStringLiteral("Grant Access to This Card…"), accessBanner_);
        grant->setObjectName(QStringLiteral("grantAccess"));
        connect(grant, &QAbstractButton::clicked, this, [this] {
            // The need for access is checked again at click time, since the selection can change
            // after the banner is shown.
            if (auto source = state_.cardImport().selectedSource(); source && source->needsAccess) state_.cardImport().grantCardAccess(*source);
        });
        a->addWidget(grant, 0, Qt::AlignHCenter);
        a->addStretch(1);
    }
    content_->addWidget(accessBanner_);

    auto* empty = new QWidget(content_);
    empty->setObjectName(QStringLiteral("emptyState"));
    {
        auto* e = new QVBoxLayout(empty);
        // The label's parent is the empty page; refreshContent reaches that page through
        // emptyText_->parentWidget().
        emptyText_ = new TokenLabel({}, veskFont(fonts::sans, 14), Token::textMuted, empty);
        emptyText_->setObjectName(QStringLiteral("emptyText"));
        emptyText_->setWordWrap(560, Qt::AlignHCenter | Qt::AlignTop);
        e->addStretch(1);
        e->addWidget(emptyText_, 0, Qt::AlignCenter);
        e->addStretch(1);
    }
    content_->addWidget(empty);

    scanning_ = new QWidget(content_);
    scanning_->setObjectName(QStringLiteral("scanning"));
    {
        auto* s = new QVBoxLayout(scanning_);
        s->setSpacing(16);
        s->addStretch(1);
        s->addWidget(new VerifySweep({{96, 118, 104, 124}, 14, 11, 0.7, 1.5, {0, 0.16, 0.32, 0.48}}, scanning_), 0,
                     Qt::AlignHCenter);
        // Starts blank; refreshContent and the progress signal fill it with the found count.
        scanningText_ = new TokenLabel({}, veskFont(fonts::sans, 13), Token::textMuted, scanning_);
        scanningText_->setObjectName(QStringLiteral("scanProgress"));
        s->addWidget(scanningText_, 0, Qt::AlignHCenter);
        auto* cancel = new VeskGhostButton(QStringLiteral("Cancel Scan"), 13, scanning_);
        cancel->setObjectName(QStringLiteral("cancelScan"));
        // Cancelling only asks the model; the page changes when the resulting phase change
        // arrives.
        connect(cancel, &QAbstractButton::clicked, this, [this] { state_.cardImport().cancelScan(); });
        s->addWidget(cancel, 0, Qt::AlignHCenter);
        s->addStretch(1);
    }
    content_->addWidget(scanning_);

    fileList_ = buildFileList();
    content_->addWidget(fileList_);
    v->addWidget(content_, 1);
    // The footer sits below the content stack, so it stays visible whichever content page is
    // shown.
    v->addWidget(new DestinationsFooter(state_, review));
    return review;
}

QWidget* ImportTab::buildFileList()
{
    auto* list = new QWidget(content_);
    list->setObjectName(QStringLiteral("fileList"));
    auto* v = new QVBoxLayout(list);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // The summary row and the camera banner sit above the first day and scroll with the tiles.
    auto* lead = new QWidget(list);
    lead->setObjectName(QStringLiteral("reviewLead"));
    auto* leadColumn = new QVBoxLayout(lead);
    leadColumn->setContentsMargins(0, 0, 0, 0);
    leadColumn->setSpacing(0);
    auto* summary = new QWidget(lead);
    summary->setObjectName(QStringLiteral("summaryRow"));
    auto* h = new QHBoxLayout(summary);
    h->setContentsMargins(28, 22, 28, 18);
    // Zero spacing lets the bold and rest labels read as one sentence; the rest text begins with
    // its own space.
    h->setSpacing(0);
    // Shown instead of the bold and rest labels when no destination is selected; refreshSummary
    // toggles the two sets.
    noDestination_ = new TokenLabel(ImportTexts::kNoDestinationSummary, veskFont(fonts::sans, 14, QFont::Medium),
                                    Token::clayEvent, summary);
    noDestination_->setObjectName(QStringLiteral("noDestination"));
    summaryBold_ = new TokenLabel({}, veskFont(fonts::sans, 14, QFont::Bold), Token::textPrimary, summary);
    summaryBold_->setObjectName(QStringLiteral("summaryBold"));
    summaryRest_ = new TokenLabel({}, veskFont(fonts::sans, 14), Token::textMuted, summary);
    summaryRest_->setObjectName(QStringLiteral("summaryRest"));
    h->addWidget(noDestination_);
    h->addWidget(summaryBold_);
    h->addWidget(summaryRest_);
    h->addStretch(1);
    allNew_ = new VeskGhostButton(QStringLiteral("All new"), 12, summary);
    allNew_->setObjectName(QStringLiteral("allNew"));
    // Selection changes come back as a selection flag, which refreshes the summary and the stays
    // line.
    connect(allNew_, &QAbstractButton::clicked, this, [this] { state_.cardImport().selectAllNeeded(); });
    none_ = new VeskGhostButton(QStringLiteral("None"), 12, summary);
    none_->setObjectName(QStringLiteral("selectNone"));
    connect(none_, &QAbstractButton::clicked, this, [this] { state_.cardImport().selectNone(); });
    h->addWidget(allNew_);
    h->addSpacing(8);
    h->addWidget(none_);
    leadColumn->addWidget(summary);

    auto* staysBox = new QWidget(lead);
    auto* s = new QHBoxLayout(staysBox);
    s->setContentsMargins(28, 0, 28, 14);
    staysOnCard_ = new TokenLabel({}, veskFont(fonts::sans, 13.5, QFont::Medium), Token::clayEvent, staysBox);
    staysOnCard_->setObjectName(QStringLiteral("reviewStaysOnCard"));
    // Wraps at up to 900 px; refreshStaysOnCard hides the whole box, bottom margin included, when
    // the text is empty.
    staysOnCard_->setWordWrap(900, Qt::AlignLeft | Qt::AlignTop);
    s->addWidget(staysOnCard_, 1);
    leadColumn->addWidget(staysBox);

    auto* bannerBox = new QWidget(lead);
    auto* b = new QHBoxLayout(bannerBox);
    b->setContentsMargins(28, 0, 28, 0);
    banner_ = new CameraResolveBanner(state_, bannerBox);
    b->addWidget(banner_);
    leadColumn->addWidget(bannerBox);

    grid_ = new GroupedFileGrid(state_, list);
    // The grid owns the scrolling, and the lead is placed above the first capture day.
    grid_->setLeadWidget(lead);
    v->addWidget(grid_, 1);
    return list;
}

// Forwards to the model, which decides whether a scan is needed.
void ImportTab::autoScanIfNeeded() { state_.cardImport().autoScanIfNeeded(); }

QStringList ImportTab::sourceMenuTitles() const
{
    QStringList titles;
    // One title per source, in the model's order, even when only one source exists.
    for (const auto& source : state_.cardImport().sources()) titles << labelOf(source);
    return titles;
}

void ImportTab::chooseSource(int index)
{
    const auto& sources = state_.cardImport().sources();
    // An index outside the current sources, such as one from a stale menu, does nothing.
    if (index < 0 || std::size_t(index) >= sources.size()) return;
    // Another card drops the review of the one before: its list is not this card's. The chosen
    // card is scanned with "Re-scan".
    state_.cardImport().chooseSource(sources[std::size_t(index)].id());
}

void ImportTab::refreshPhase()
{
    using Kind = CardImport::Phase::Kind;
    switch (state_.cardImport().phase().kind) {
    case Kind::idle:
    case Kind::scanning:
    // Idle, scanning and ready all share the review page; refreshContent picks what it shows.
    case Kind::readyToImport: phases_->setCurrentWidget(review_); break;
    case Kind::importing: phases_->setCurrentWidget(importing_); break;
    case Kind::finished:
        // The focus hand-over runs only on entering the safe view, not on each repeated finished
        // refresh.
        if (phases_->currentWidget() != safe_) {
            // The stack would hand the keyboard it holds to the view's first control, "Eject card",
            // if only for a moment: the view shows first and takes it where it rests, in one move.
            const QWidget* focus = window()->focusWidget();
            // This happens only when keyboard focus is inside the stack and the stack is visible;
            // otherwise there is no focus to carry over.
            if (focus && phases_->isAncestorOf(focus) && phases_->isVisible()) {
                safe_->show();
                safe_->takeKeyboard();
            }
            phases_->setCurrentWidget(safe_);
        }
        // Called on every finished refresh, whether or not the page just switched.
        safe_->keepFocusOffEject();
        break;
    }
}

void ImportTab::refreshSourceBar()
{
    const auto& sources = state_.cardImport().sources();
    const auto selected = state_.cardImport().selectedSource();
    // Three pill states: no sources (faint, muted, no chevron), sources with none selected
    // ("Select a card"), and a selected card's label. The chevron appears only with two or more
    // sources.
    if (sources.empty()) pill_->set(Token::textFaint, QStringLiteral("No card detected"), true, false);
    else pill_->set(Token::accent, selected ? labelOf(*selected) : QStringLiteral("Select a card"), false, sources.size() >= 2);
    // The name field is shown only for a selected card that matched no camera profile.
    nameField_->setVisible(selected && !selected->match);
    rescan_->setVisible(selected.has_value());
    eject_->setVisible(selected.has_value());
    // During a scan Re-scan and Eject stay visible but disabled.
    const bool scanning = state_.cardImport().phase().kind == CardImport::Phase::Kind::scanning;
    rescan_->setEnabled(!scanning);
    eject_->setEnabled(!scanning);
}

void ImportTab::refreshContent()
{
    using Kind = CardImport::Phase::Kind;
    const auto selected = state_.cardImport().selectedSource();
    // Access comes before the phase: a card that cannot be read shows the banner even while
    // scanning or ready.
    if (selected && selected->needsAccess) {
        accessTitle_->setText(QStringLiteral("“") + qs(selected->volume.name) + QStringLiteral("” needs permission"));
        showContent(accessBanner_);
        return;
    }
    switch (state_.cardImport().phase().kind) {
    case Kind::scanning:
        scanningText_->setText(ImportTexts::scanProgress(state_.cardImport().scanFound()));
        showContent(scanning_);
        return;
    case Kind::readyToImport:
        // Ready with scanned files shows the list. With none it falls through to the empty text,
        // followed by the stays line when there is one.
        if (!state_.cardImport().scannedFiles().empty()) {
            showContent(fileList_);
            return;
        }
        // A card of files no import takes is no empty card.
        if (const QString stays = reviewStaysOnCard(); stays.isEmpty())
            emptyText_->setText(QStringLiteral("No media files found on this card."));
        else
            emptyText_->setText(QStringLiteral("No media files found on this card.\n") + stays);
        break;
    // Idle, importing and finished all land here; only idle is shown, since the other two switch
    // the phase stack away from review.
    default: emptyText_->setText(QStringLiteral("Select a source and press Re-scan.")); break;
    }
    // The empty page is reached as the label's parent, for both the ready and the default cases.
    showContent(emptyText_->parentWidget());
}

void ImportTab::showContent(QWidget* page)
{
    // The stack would hand the keyboard to a page without controls (the empty review) as it is;
    // the screen holds it until it goes to the control nearest to where it was.
    if (content_->currentWidget() != page) ScreenFocus::park(*content_->currentWidget());
    content_->setCurrentWidget(page);
}

void ImportTab::refreshSummary()
{
    const bool noDestination = state_.cardImport().selectedDestinations().empty();
    noDestination_->setVisible(noDestination);
    summaryBold_->setVisible(!noDestination);
    summaryRest_->setVisible(!noDestination);
    if (!noDestination) {
        const auto needing = state_.cardImport().filesNeedingImport();
        std::int64_t bytes = 0;
        // Bytes are summed over the files to import, while the count shown is the selected IDs
        // against all files needing import.
        for (const auto& file : state_.cardImport().filesToImport()) bytes += file.fileSize;
        // Present files: the photos and videos not needed (a needed sidecar is a new file, but a
        // present one is never counted).
        std::int64_t present = 0;
        for (const auto& file : state_.cardImport().scannedFiles())
            if (file.mediaType != MediaType::sidecar && !state_.cardImport().neededIDs().count(file.id())) ++present;
        const auto texts = ImportTexts::reviewSummary(std::int64_t(state_.cardImport().selectedIDs().size()),
                                                      std::int64_t(needing.size()), bytes, present);
        summaryBold_->setText(texts.bold);
        summaryRest_->setText(texts.rest);
    }
    // These run with or without a destination: All new needs at least one needed file, None needs
    // at least one selected.
    allNew_->setEnabled(!state_.cardImport().neededIDs().empty());
    none_->setEnabled(!state_.cardImport().selectedIDs().empty());
}

QString ImportTab::reviewStaysOnCard() const
{
    const StaysOnCard& stays = state_.cardImport().staysOnCard();
    // Combines the count and kinds of the files that stay with the count and names of those left
    // out; ImportTexts returns empty when both lines are empty.
    return ImportTexts::reviewStaysOnCard(qs(StaysOnCard::line(std::int64_t(stays.files.size()), stays.kindsText())),
                                          qs(StaysOnCard::leftOutLine(std::int64_t(stays.leftOut.size()), stays.leftOutNames())));
}

void ImportTab::refreshStaysOnCard()
{
    const QString stays = reviewStaysOnCard();
    staysOnCard_->setText(stays);
    // Hides the whole stays box, not just the label, so its 14 px bottom margin disappears too.
    staysOnCard_->parentWidget()->setVisible(!stays.isEmpty());
}

} // namespace vesk
