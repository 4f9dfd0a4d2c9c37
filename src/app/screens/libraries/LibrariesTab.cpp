/*
 * The Libraries screen is one scrolling page with a header, an error line, one LibraryCard per
 * configured library, and an empty state. The constructor asks the registry to refresh its
 * statistics, then builds the cards and the error line. After that, the registry's changed signal
 * drives the screen: configuration or statistics changes call rebuildCards, and error changes call
 * showError. rebuildCards keeps cards_, keyed by library id, in step with the configured list and
 * reuses a card while its id stays listed. showError combines the registry's own error with an add
 * refusal, and shows the refusal only while addTriedHere_ is set.
 */
#include "app/screens/libraries/LibrariesTab.h"

#include "app/design/AccessibleRole.h"
#include "app/design/NextAction.h"
#include "app/design/RodiraMark.h"
#include "app/design/ScreenFocus.h"
#include "app/design/TokenLabel.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskGhostButton.h"
#include "app/design/VeskPrimaryButton.h"
#include "app/model/AppState.h"
#include "app/screens/libraries/LibraryCard.h"
#include "app/screens/shared/SharedTexts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <set>

namespace vesk {

LibrariesTab::LibrariesTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("LibrariesTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("libraries.scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the cards' controls, scrolling them into view
    outer->addWidget(scroll);

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(44, 40, 44, 32);
    column->setSpacing(18);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(new TokenLabel(QStringLiteral("Libraries"), veskFont(fonts::serif, 40), Token::textPrimary, page));
    auto* intro = new TokenLabel(QStringLiteral("Each library is a folder on a drive that holds your organised media. "
                                                "Plug a drive in to back up to it; an unplugged library rests safely "
                                                "offline."),
                                 veskFont(fonts::sans, 14.5), Token::textMuted, page);
    intro->setWordWrap(QWIDGETSIZE_MAX, Qt::AlignLeft | Qt::AlignTop);
    titles->addWidget(intro);
    header->addLayout(titles, 1);
    header->addSpacing(16);
    auto* runSetup = new VeskGhostButton(QStringLiteral("Run setup\u2026"), 13, page);
    runSetup->setObjectName(QStringLiteral("libraries.runSetup"));
    auto* add = new VeskGhostButton(QStringLiteral("Add Library\u2026"), 13, page);
    add->setObjectName(QStringLiteral("libraries.add"));
    // The folder panel it opens takes the folder it shows at Return as a library.
    ScreenFocus::markConsequential(*add);
    header->addWidget(runSetup, 0, Qt::AlignTop);
    header->addWidget(add, 0, Qt::AlignTop);
    column->addLayout(header);

    // The registry's own error (a configuration that could not be saved), and a folder refused as
    // a library when the add was tried here.
    error_ = new TokenLabel({}, veskFont(fonts::sans, 12), Token::clayEvent, page);
    error_->setObjectName(QStringLiteral("errorText"));
    error_->setWordWrap(QWIDGETSIZE_MAX, Qt::AlignLeft | Qt::AlignTop);
    error_->hide();
    column->addWidget(error_);

    cardList_ = new QVBoxLayout;
    cardList_->setContentsMargins(0, 0, 0, 0);
    cardList_->setSpacing(18);
    column->addLayout(cardList_);

    // Empty state.
    empty_ = new QWidget(page);
    empty_->setObjectName(QStringLiteral("libraries.empty"));
    empty_->setMinimumHeight(240);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setSpacing(12);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(new RodiraMark(RodiraMark::Form::tile, 64, empty_), 0, Qt::AlignHCenter);
    auto* none = new TokenLabel(QStringLiteral("No libraries yet"), veskFont(fonts::sans, 16, QFont::DemiBold),
                                Token::textPrimary, empty_);
    none->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    emptyColumn->addWidget(none, 0, Qt::AlignHCenter);
    auto* hint = new TokenLabel(QStringLiteral("Add a folder on each drive you keep photos on."),
                                veskFont(fonts::sans, 13), Token::textMuted, empty_);
    hint->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    emptyColumn->addWidget(hint, 0, Qt::AlignHCenter);
    auto* first = new VeskPrimaryButton(QStringLiteral("Add your first library"), empty_);
    first->setObjectName(QStringLiteral("libraries.addFirst"));
    ScreenFocus::markConsequential(*first); // as "Add Library…"
    emptyColumn->addWidget(first, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    column->addWidget(empty_);
    column->addStretch(1);
    scroll->setWidget(page);

    // Run setup only raises a flag in AppState; this screen does nothing more.
    connect(runSetup, &QAbstractButton::clicked, this, [this] { state_.setRunSetup(true); });
    // A cancelled folder panel changes nothing; the result is not needed here. A refusal answers
    // this add and goes with the next action here.
    const auto addHere = [this] {
        addTriedHere_ = true;
        (void)state_.registry().addLibrary();
        if (state_.registry().addRefusal())
            new NextAction(*this, [this] {
                addTriedHere_ = false;
                showError();
            });
        // This runs whether or not the add was refused. Without a refusal, only the registry's own
        // error, if any, is shown.
        showError();
    };
    connect(add, &QAbstractButton::clicked, this, addHere);
    connect(first, &QAbstractButton::clicked, this, addHere);
    connect(&state_.registry(), &LibraryRegistry::changed, this, [this](LibraryRegistry::Changes what) {
        // Changes is a set of flags, and one signal can carry several. An error-only change never
        // rebuilds the cards.
        if (what & (LibraryRegistry::Change::config | LibraryRegistry::Change::stats)) rebuildCards();
        if (what & LibraryRegistry::Change::error) showError();
    });

    // The statistics are requested before the first build, because each card reads them for its
    // figures and its unreadable-files line.
    state_.registry().refreshLibraryStats();
    rebuildCards();
    showError();
}

void LibrariesTab::showError()
{
    // A refusal enters the message only while addTriedHere_ is set, so refusals of adds started
    // elsewhere stay off this screen.
    const auto error = SharedTexts::registryError(addTriedHere_ ? state_.registry().addRefusal() : std::nullopt,
                                                  state_.registry().error());
    // Only a new, non-empty message is announced. For example, if "X" is already shown and "X"
    // comes again, nothing is announced; if "Y" replaces it, there is an alert. Clearing the line
    // is never announced.
    const bool fresh = error && *error != error_->text();
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
    if (fresh) AccessibleRole::alert(*error_); // heard while the keyboard is elsewhere
}

std::vector<LibraryCard*> LibrariesTab::cards() const
{
    std::vector<LibraryCard*> out;
    // Layout order is display order. The cast skips any item that is not a card.
    for (int i = 0; i < cardList_->count(); ++i)
        if (auto* card = dynamic_cast<LibraryCard*>(cardList_->itemAt(i)->widget())) out.push_back(card);
    return out;
}

void LibrariesTab::rebuildCards()
{
    // The configuration's destinations list sets the display order.
    const auto& libraries = state_.registry().config().destinations;
    std::set<Uuid> listed;
    for (const auto& d : libraries) listed.insert(d.id);

    // Cards of removed libraries go; a card's own remove button may still be on the stack, so
    // they are deleted later.
    for (auto it = cards_.begin(); it != cards_.end();) {
        // A card is kept only while its id is still listed and its QPointer is still live. A card
        // already deleted elsewhere is dropped here and built again in the loop below.
        if (listed.count(it->first) && it->second) {
            ++it;
            continue;
        }
        if (LibraryCard* card = it->second) {
            cardList_->removeWidget(card);
            // The card is hidden at once because deleteLater frees it only after the current call
            // stack unwinds.
            card->hide();
            card->deleteLater();
        }
        it = cards_.erase(it);
    }

    // index is the slot each library must take in the layout. For example, with the configuration
    // [A, B] and the cards shown as [B, A], A is found at slot 1 and moved to slot 0. B then
    // already sits at slot 1.
    int index = 0;
    for (const auto& d : libraries) {
        auto found = cards_.find(d.id);
        if (found == cards_.end() || !found->second) {
            // A new card comes into view: it loads its view state from the record.
            auto* card = new LibraryCard(state_, d, cardList_->parentWidget());
            cards_[d.id] = card;
            cardList_->insertWidget(index, card);
        } else {
            LibraryCard* card = found->second;
            if (cardList_->indexOf(card) != index) {
                cardList_->removeWidget(card);
                cardList_->insertWidget(index, card);
            }
            // refresh takes the new record but leaves the name field and the range controls as
            // they are. Only the constructor loads those, so edits in progress survive a
            // configuration change.
            card->refresh(d);
        }
        ++index;
    }
    // The empty state depends only on the configured list, not on how many cards exist.
    empty_->setVisible(libraries.empty());
}

} // namespace vesk
