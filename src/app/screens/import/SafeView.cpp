/*
 * Builds the screen shown once a card import has finished: a badge, caption, headline and lines
 * saying what the run did, then one card per library or one text line per library, then the
 * buttons. refresh takes its figures from the last run's outcome or, when that has no targets,
 * from the current selection and registry; textsFor turns the outcome into the flags
 * ImportTexts::safeTexts needs, and SafeTexts::cards picks cards or lines. refresh runs on
 * registry config changes and on many CardImport changes, rebuilding the cards and lines each
 * time. Which buttons show depends on whether the finished card is still there, and
 * keepFocusOffEject and takeKeyboard move keyboard focus off the eject button to the next one
 * shown.
 */
#include "app/screens/import/SafeView.h"

#include "app/design/ClearScroll.h"
#include "app/design/ContinuousCorners.h"
#include "app/design/Scheme.h"
#include "app/design/ScreenFocus.h"
#include "app/design/SymbolGlyph.h"
#include "app/design/TextButton.h"
#include "app/design/TokenLabel.h"
#include "app/design/Tokens.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskGhostButton.h"
#include "app/design/VeskPrimaryButton.h"
#include "app/model/AppState.h"
#include "app/screens/import/ImportTexts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk {
namespace {

// One library's card: its name over "✓ C verified" (or, faint, why it got no copy).
class LibraryCard final : public QWidget {
public:
    // tone colours the card's line: accent for a library that got a copy, textFaint for one that
    // was not plugged in.
    LibraryCard(const QString& name, const QString& line, QWidget* parent, Token tone = Token::accent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("libraryCard"));
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(20, 12, 20, 12);
        v->setSpacing(2);
        auto* title = new TokenLabel(name, veskFont(fonts::sans, 11), Token::textFaint, this);
        title->setObjectName(QStringLiteral("libraryName"));
        auto* count = new TokenLabel(line, veskFont(fonts::sans, 14, QFont::DemiBold), tone, this);
        count->setObjectName(QStringLiteral("cardLine"));
        v->addWidget(title);
        v->addWidget(count);
    }

protected:
    // Paints its own card background and a one-wide border with the same 12 radius, in the colours
    // of the widget's current scheme, on every paint.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme scheme = schemeOf(this);
        p.fillPath(continuousRoundedRect(QRectF(rect()), 12), color(Token::card, scheme));
        p.setPen(QPen(color(Token::cardBorder, scheme), 1));
        p.drawPath(insetStrokePath(QRectF(rect()), 12, 1));
    }
};

} // namespace

SafeView::SafeView(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("safeView"));
    // The view scrolls when its lines outgrow the window (a failed run names each library and its
    // reason), so no line is squeezed and cut; while they fit it stays centred as before.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The page resizes with the scroll area and never scrolls sideways, so long lines wrap at
    // their set widths and the view scrolls only up and down.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("safeScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(0);
    layout->addStretch(1);
    // The 80×80 round badge: a check on the soft accent, or a warning triangle on a soft clay tint.
    auto* badge = new SymbolGlyph({}, 34, Token::accent, {80, 80}, this, QFont::DemiBold);
    badge->setObjectName(QStringLiteral("badge"));
    badge_ = badge;
    layout->addWidget(badge_, 0, Qt::AlignHCenter);
    layout->addSpacing(26);
    QFont captionFont = veskFont(fonts::sans, 11, QFont::DemiBold);
    // The caption is uppercased in refresh and drawn with 4.0 of extra spacing between letters.
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.6 + 2.4);
    caption_ = new TokenLabel({}, captionFont, Token::textFaint, this);
    caption_->setObjectName(QStringLiteral("caption"));
    layout->addWidget(caption_, 0, Qt::AlignHCenter);
    layout->addSpacing(14);
    headline_ = new TokenLabel({}, veskFont(fonts::serif, 46), Token::textPrimary, this);
    headline_->setObjectName(QStringLiteral("headline"));
    headline_->setWordWrap(900, Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(headline_, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    sentence_ = new TokenLabel({}, veskFont(fonts::sans, 16), Token::textSecondary, this);
    sentence_->setObjectName(QStringLiteral("sentence"));
    sentence_->setWordWrap(460, Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(sentence_, 0, Qt::AlignHCenter);
    summary_ = new TokenLabel({}, veskFont(fonts::sans, 16), Token::textSecondary, this);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setWordWrap(460, Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(summary_, 0, Qt::AlignHCenter);
    stays_ = new TokenLabel({}, veskFont(fonts::sans, 14, QFont::DemiBold), Token::clayEvent, this);
    stays_->setObjectName(QStringLiteral("staysOnCard"));
    stays_->setWordWrap(460, Qt::AlignHCenter | Qt::AlignTop);
    layout->addSpacing(8);
    layout->addWidget(stays_, 0, Qt::AlignHCenter);
    renamed_ = new TokenLabel({}, veskFont(fonts::sans, 14), Token::textSecondary, this);
    renamed_->setObjectName(QStringLiteral("renamed"));
    renamed_->setWordWrap(460, Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(renamed_, 0, Qt::AlignHCenter);
    // Holds one text line per library, rebuilt in refresh and filled only when the run is not
    // shown as cards.
    failures_ = new QWidget(this);
    failures_->setObjectName(QStringLiteral("failures"));
    auto* failureLines = new QVBoxLayout(failures_);
    failureLines->setContentsMargins(0, 0, 0, 0);
    failureLines->setSpacing(0);
    layout->addWidget(failures_, 0, Qt::AlignHCenter);
    layout->addSpacing(32);
    // Holds the library cards, rebuilt in refresh; its bottom margin of 28 spaces the cards from
    // the buttons only while it is shown.
    cards_ = new QWidget(this);
    cards_->setObjectName(QStringLiteral("libraryCards"));
    cardsLayout_ = new QHBoxLayout(cards_);
    cardsLayout_->setContentsMargins(0, 0, 0, 28);
    cardsLayout_->setSpacing(12);
    layout->addWidget(cards_, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(14);
    auto* eject = new VeskPrimaryButton(QStringLiteral("Eject card"), this);
    eject->setObjectName(QStringLiteral("ejectButton"));
    eject->setSymbol(QStringLiteral("eject"));
    eject_ = eject;
    ScreenFocus::markConsequential(*eject);
    // The view's own card, never another one chosen since.
    connect(eject, &QAbstractButton::clicked, this, [this] {
        // When the finished card is no longer known the click does nothing.
        if (auto card = state_.cardImport().finishedCard()) state_.cardImport().eject(*card);
    });
    importMore_ = new VeskGhostButton(QStringLiteral("Import more"), 13, this);
    importMore_->setObjectName(QStringLiteral("importMore"));
    // Back to the review of the same card, scanned afresh, so what was just copied shows as
    // already on the drives.
    connect(importMore_, &QAbstractButton::clicked, this, [this] {
        // The card is taken before dismissFinished runs, and when there is none or it needs access
        // the click only dismisses the finished view, with no choice made and no scan.
        const auto card = state_.cardImport().finishedCard();
        state_.cardImport().dismissFinished();
        if (!card || card->needsAccess) return;
        state_.cardImport().chooseSource(card->id());
        state_.cardImport().scan();
    });
    // Once its card has left, a view that asks to keep the card stays to be read until put away.
    dismiss_ = new VeskGhostButton(QStringLiteral("Dismiss"), 13, this);
    dismiss_->setObjectName(QStringLiteral("dismissFinished"));
    connect(dismiss_, &QAbstractButton::clicked, this, [this] { state_.cardImport().dismissFinished(); });
    auto* calendar = new TextButton(QStringLiteral("View on calendar →"), veskFont(fonts::sans, 14, QFont::DemiBold),
                                    Token::accent, this);
    calendar->setObjectName(QStringLiteral("viewOnCalendar"));
    calendar->setAccessibleName(QStringLiteral("View on calendar")); // read without the arrow
    // The calendar opens on the imported files' day, in their year.
    connect(calendar, &QAbstractButton::clicked, this, [this] {
        // The day is read before dismissing; without one the calendar section opens with no day
        // selected.
        const std::optional<Date> day = state_.cardImport().importedDay();
        state_.cardImport().dismissFinished();
        if (day) state_.calendar().selectDay(*day);
        state_.setSection(AppSection::calendar);
    });
    buttons->addStretch(1);
    buttons->addWidget(eject);
    buttons->addWidget(importMore_);
    buttons->addWidget(dismiss_);
    buttons->addWidget(calendar);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    setClearScrollContent(*scroll, page);

    // A config change can change the configured destinations and their drive count, which the
    // fallback figures in refresh are drawn from.
    connect(&state_.registry(), &LibraryRegistry::changed, this, [this](LibraryRegistry::Changes what) {
        if (what & LibraryRegistry::Change::config) refresh();
    });
    using C = CardImport::Change;
    connect(&state_.cardImport(), &CardImport::changed, this, [this](CardImport::Changes what) {
        if (what & (C::phase | C::progress | C::imported | C::selection | C::needed | C::libraries | C::sources | C::outcome)) refresh();
    });
    refresh();
}

// Turns the outcome into safeTexts' flags. A cancel is never also a failure: failed needs a run
// that was neither cancelled nor complete. Without an outcome the run counts as verified, with no
// files staying and 0 sidecars.
ImportTexts::SafeTexts SafeView::textsFor(const std::optional<CardImport::ImportOutcome>& outcome, std::int64_t count,
                                          std::int64_t drives, const QString& summary)
{
    const bool cancelled = outcome && outcome->cancelled;
    const bool failed = outcome && !outcome->cancelled && !outcome->complete();
    const bool verified = !outcome || outcome->verified;
    const QString stays = outcome ? QString::fromStdString(outcome->staysOnCard.line()) : QString();
    const std::int64_t sidecars = outcome ? outcome->copiedSidecars : 0;
    // A cancel that landed once every library held the whole run stopped nothing.
    const bool cancelledAtEnd = cancelled && !outcome->targets.empty() && outcome->done();
    return ImportTexts::safeTexts(count, drives, verified, cancelled, failed, summary, stays, sidecars, cancelledAtEnd);
}

// Leaves focus alone unless Eject holds it.
void SafeView::keepFocusOffEject()
{
    if (eject_->hasFocus()) takeKeyboard();
}

void SafeView::takeKeyboard()
{
    // Import more is preferred while it is shown (only while the card is still here); otherwise
    // focus goes to the calendar button, found by its object name.
    QWidget* next = importMore_->isVisibleTo(this) ? importMore_ : findChild<QWidget*>(QStringLiteral("viewOnCalendar"));
    next->setFocus(Qt::OtherFocusReason);
}

void SafeView::refresh()
{
    // A finished run names only the libraries it wrote to, with what each of them holds; the
    // libraries selected now have nothing to say about it.
    struct Card {
        QString name;
        std::int64_t count = 0;
        bool offline = false; // ticked, not plugged in: no copy made there
    };
    std::vector<Card> cards;
    std::vector<ImportTexts::LibraryResult> libraries;
    std::int64_t count = 0;
    std::int64_t drives = 0;
    const auto& outcome = state_.cardImport().lastImportOutcome();
    // Only an outcome with targets is used for the figures; otherwise they come from the current
    // state in the else branch.
    if (outcome && !outcome->targets.empty()) {
        // The files that made landfall: those the run copied, as History and the summary count them.
        count = outcome->copied;
        drives = outcome->drives();
        for (const auto& t : outcome->targets) {
            // Every file and sidecar of the run the library holds: a run of sidecars alone counts them.
            cards.push_back({QString::fromStdString(t.name), t.files + t.sidecars});
            libraries.push_back({QString::fromStdString(t.name), t.files + t.sidecars, t.failed, t.missing,
                                 QString::fromStdString(t.error.value_or("")), false, t.unchecked});
        }
        // Ticked libraries that were not plugged in follow the targets, with no counts and marked
        // offline, so they get the faint card or the "not plugged in" line.
        for (const auto& name : outcome->offline) {
            cards.push_back({QString::fromStdString(name), 0, true});
            libraries.push_back({QString::fromStdString(name), 0, 0, 0, {}, true});
        }
    } else {
        // Without a usable outcome the count is the larger of the imported IDs and the files to
        // import: 30 imported and 45 to import give 45.
        count = std::max<std::int64_t>(std::int64_t(state_.cardImport().importedIDs().size()),
                                       std::int64_t(state_.cardImport().filesToImport().size()));
        // The libraries ticked now, or every configured destination when none are; these cards are
        // never offline.
        std::vector<Destination> libraries = state_.cardImport().selectedDestinations();
        if (libraries.empty()) libraries = state_.registry().config().destinations;
        drives = state_.registry().driveCount(libraries);
        for (const auto& library : libraries) cards.push_back({QString::fromStdString(library.name), count});
    }
    // The same rule textsFor uses, so the card lines and the texts agree on verified or copied.
    const bool verified = !outcome || outcome->verified;
    const auto texts = textsFor(outcome, count, drives, QString::fromStdString(state_.cardImport().phase().summary));
    badge_->setSymbol(texts.badgeSymbol);
    badge_->setToken(texts.warning ? Token::clayEvent : Token::accent);
    // A warning puts the symbol on a clay tint at 0.16; otherwise it sits on the soft accent
    // background.
    if (texts.warning) badge_->setTile(Token::clayEvent, -1, 0.16);
    else badge_->setTile(Token::accentSoftBg, -1);
    caption_->setText(texts.caption.toUpper());
    headline_->setText(texts.headline);
    sentence_->setText(texts.sentence);
    sentence_->setVisible(!texts.sentence.isEmpty());
    summary_->setText(texts.summary);
    summary_->setVisible(!texts.summary.isEmpty());
    stays_->setText(texts.staysOnCard);
    stays_->setVisible(!texts.staysOnCard.isEmpty());
    const QString renamed = outcome ? ImportTexts::renamedLine(outcome->renamed) : QString();
    renamed_->setText(renamed);
    renamed_->setVisible(!renamed.isEmpty());

    // The old cards are taken out on each refresh and deleted through the event loop, so the same
    // cards are never added twice.
    while (QLayoutItem* item = cardsLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    if (texts.cards)
        for (const Card& card : cards)
            cardsLayout_->addWidget(card.offline ? new LibraryCard(card.name, ImportTexts::notPluggedIn(), cards_, Token::textFaint)
                                                 : new LibraryCard(card.name, ImportTexts::safeCardLine(card.count, verified), cards_));
    // The card row is hidden when the texts ask for lines or when there is no library to show.
    cards_->setVisible(texts.cards && !cards.empty());
    // A library that holds the whole run is no failure: only the others take the failure colour.
    QLayout* failureLines = failures_->layout();
    while (QLayoutItem* item = failureLines->takeAt(0)) {
        delete item->widget(); // plain text: nothing of it is on the stack
        delete item;
    }
    if (!texts.cards)
        for (const auto& library : libraries) {
            // Each line is coloured by libraryComplete: a library holding the whole run reads as
            // secondary text, any other in the clay colour.
            auto* line = new TokenLabel(ImportTexts::libraryLine(library, verified), veskFont(fonts::sans, 14),
                                        ImportTexts::libraryComplete(library) ? Token::textSecondary : Token::clayEvent,
                                        failures_);
            line->setObjectName(QStringLiteral("libraryLine"));
            line->setWordWrap(460, Qt::AlignHCenter | Qt::AlignTop);
            failureLines->addWidget(line);
        }
    // Shown only when the texts ask for lines and at least one library is listed.
    failures_->setVisible(!texts.cards && !libraries.empty());
    // Eject and Import more need the finished card; once it has left, only Dismiss shows.
    const bool cardHere = state_.cardImport().finishedCard().has_value();
    eject_->setVisible(cardHere);
    importMore_->setVisible(cardHere);
    dismiss_->setVisible(!cardHere);
}


} // namespace vesk
