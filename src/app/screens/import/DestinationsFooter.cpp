/*
 * Builds a vertical panel: an eyebrow caption, a hint shown when there are no libraries, a
 * container of one row per library, and a bottom row holding the add button, the error text, the
 * fast-copy toggle and the import button. refresh() is the only update path; it runs on fast-copy
 * changes, registry config or error changes and the import's library, error, needed, selection and
 * file changes. It derives a RowKey per destination and rebuilds the rows only when those keys
 * differ, then sets each tick from the import's selection, composes the error text and updates the
 * import button. Clicks on a row call into the import or the registry, whose change signals bring
 * control back to refresh().
 */
#include "app/screens/import/DestinationsFooter.h"

#include "app/design/AccessibleRole.h"
#include "app/design/DashedButton.h"
#include "app/design/LayerFocus.h"
#include "app/design/NextAction.h"
#include "app/design/Scheme.h"
#include "app/design/ScreenFocus.h"
#include "app/design/SymbolButton.h"
#include "app/design/TickBox.h"
#include "app/design/TokenDot.h"
#include "app/design/TokenLabel.h"
#include "app/design/Tokens.h"
#include "app/design/VeskFonts.h"
#include "app/model/AppState.h"
#include "app/screens/shared/FastCopyToggle.h"
#include "app/screens/import/ImportButton.h"
#include "app/screens/import/ImportTexts.h"
#include "app/screens/shared/SharedTexts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace vesk {

DestinationsFooter::DestinationsFooter(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("destinationsFooter"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 18, 28, 18);
    layout->setSpacing(13);
    QFont eyebrowFont = veskFont(fonts::sans, 11, QFont::DemiBold);
    // Absolute spacing: 1.6 px added after each character, whatever the font size.
    eyebrowFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    auto* eyebrow = new TokenLabel(QStringLiteral("COPIES WILL BE WRITTEN TO"), eyebrowFont, Token::textFaint, this);
    eyebrow->setObjectName(QStringLiteral("eyebrow"));
    layout->addWidget(eyebrow);
    hint_ = new TokenLabel(QStringLiteral("Add a folder on each drive you want to import to."), veskFont(fonts::sans, 12),
                           Token::textMuted, this);
    hint_->setObjectName(QStringLiteral("noLibrariesHint"));
    layout->addWidget(hint_);
    rows_ = new QWidget(this);
    rows_->setObjectName(QStringLiteral("destinationRows"));
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(9);
    layout->addWidget(rows_);

    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(8);
    auto* add = new DashedButton(QStringLiteral("＋ Add destination"), this);
    add->setObjectName(QStringLiteral("addDestination"));
    add->setAccessibleName(QStringLiteral("Add destination")); // read without the plus sign
    // The folder panel it opens takes the folder it shows at Return as a library.
    ScreenFocus::markConsequential(*add);
    connect(add, &QAbstractButton::clicked, this, [this] {
        // Set before the call, so any refresh from here on shows the registry's refusal for a
        // folder offered from this button.
        addTriedHere_ = true;
        (void)state_.registry().addLibrary();
        // On a refusal, the callback given to NextAction clears the flag and queues a refresh for
        // the next event-loop turn, which drops the refusal from the error text.
        if (state_.registry().addRefusal())
            new NextAction(*this, [this] {
                addTriedHere_ = false;
                QTimer::singleShot(0, this, [this] { refresh(); });
            });
    });
    bottom->addWidget(add);
    bottom->addStretch(1);
    error_ = new TokenLabel({}, veskFont(fonts::sans, 12), Token::clayEvent, this);
    error_->setObjectName(QStringLiteral("errorText"));
    // A long failure (an eject's) wraps onto more lines in the room the row leaves, never cut.
    error_->setWordWrap(420, Qt::AlignRight | Qt::AlignVCenter);
    // Stretch factor 1 gives the error label the room left between the add button and the toggle.
    bottom->addWidget(error_, 1);
    toggle_ = new FastCopyToggle(state_, this);
    bottom->addWidget(toggle_);
    importButton_ = new ImportButton(this);
    // The button's enabled state, set in refresh(), decides when this can be reached.
    connect(importButton_, &QAbstractButton::clicked, this, [this] { state_.cardImport().runImport(); });
    bottom->addWidget(importButton_);
    layout->addLayout(bottom);

    connect(&state_, &AppState::fastCopyChanged, this, &DestinationsFooter::refresh);
    connect(&state_.registry(), &LibraryRegistry::changed, this, [this](LibraryRegistry::Changes what) {
        if (what & (LibraryRegistry::Change::config | LibraryRegistry::Change::error)) refresh();
    });
    using C = CardImport::Change;
    connect(&state_.cardImport(), &CardImport::changed, this, [this](CardImport::Changes what) {
        if (what & (C::libraries | C::error | C::needed | C::selection | C::files)) refresh();
    });
    // Fills rows, texts and the button once before any signal arrives.
    refresh();
}

void DestinationsFooter::refresh()
{
    const auto& destinations = state_.registry().config().destinations;
    hint_->setVisible(destinations.empty());

    std::vector<RowKey> keys;
    keys.reserve(destinations.size());
    for (const Destination& d : destinations)
        keys.push_back({d.id, d.name, state_.registry().shownPath(d), state_.registry().isAvailable(d)});
    // RowKey compares id, name, path and mount state; a tick change alone leaves the rows
    // standing, so a button pressed but not yet released is not destroyed.
    if (keys != rowKeys_) rebuildRows(keys);
    const auto& ticked = state_.cardImport().selectedDestinationIDs();
    // ticks_ and rowKeys_ are filled together in rebuildRows, so index i of both belongs to the
    // same library; the tick is set from the model's selection, not from its own state.
    for (std::size_t i = 0; i < ticks_.size(); ++i) ticks_[i]->setChecked(ticked.count(rowKeys_[i].id) != 0);
    rows_->setVisible(!destinations.empty());

    // The import's own errors and a failed save of what was added, removed or named here (a
    // failed re-organise or re-index is not this screen's).
    const auto& own = state_.cardImport().error();
    // The refusal joins the message only while addTriedHere_ is set.
    const auto error = SharedTexts::withSaveError(own ? std::optional(ImportTexts::errorText(*own)) : std::nullopt,
                                                  addTriedHere_ ? state_.registry().addRefusal() : std::nullopt,
                                                  state_.registry().error());
    // Only a message that differs from the one shown counts as new, so the same error is not
    // announced again at every refresh and clearing it announces nothing.
    const bool fresh = error && *error != error_->text();
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
    if (fresh) AccessibleRole::alert(*error_); // heard while the keyboard is elsewhere

    const auto& files = state_.cardImport().filesToImport();
    importButton_->setLines(ImportTexts::importButtonTitle(std::int64_t(files.size())),
                            ImportTexts::routeLine(state_.fastCopy(), !state_.cardImport().staysOnCard().empty()));
    // While the needed files are worked out again, the ticks still answer the last library set.
    importButton_->setEnabled(!files.empty() && !state_.cardImport().selectedDestinations().empty() && !state_.cardImport().neededChecking());
}

void DestinationsFooter::rebuildRows(const std::vector<RowKey>& keys)
{
    // Rows are deleted later because the clicked trash button of a row can be the sender whose
    // signal led here; deleting it at once would destroy it mid-signal.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    rowKeys_ = keys;
    ticks_.clear();
    std::vector<QWidget*> order;
    for (const RowKey& key : keys) {
        auto* row = new QWidget(rows_);
        row->setObjectName(QStringLiteral("destinationRow"));
        row->setProperty("libraryId", QString::fromStdString(key.id.toString()));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        auto* tick = new TickBox(row);
        tick->setObjectName(QStringLiteral("tickBox"));
        ScreenFocus::markConsequential(*tick); // changes what the import writes to
        // The id is copied, as the key it comes from belongs to a vector the lambdas outlive.
        const Uuid id = key.id;
        connect(tick, &QAbstractButton::clicked, this, [this, id] {
            // The new state is the model's current one inverted, so a tick that drew out of step
            // still flips the selection; refresh then sets the tick from the model.
            const bool ticked = state_.cardImport().selectedDestinationIDs().count(id) != 0;
            state_.cardImport().tickLibrary(id, !ticked);
        });
        ticks_.push_back(tick);
        h->addWidget(tick);
        auto* dot = new TokenDot(8, key.mounted ? Token::accent : Token::clayCamera, row);
        dot->setObjectName(QStringLiteral("mountDot"));
        h->addWidget(dot);
        auto* name = new TokenLabel(QString::fromStdString(key.name), veskFont(fonts::sans, 13.5, QFont::DemiBold),
                                    Token::textPrimary, row);
        name->setObjectName(QStringLiteral("libraryName"));
        h->addWidget(name);
        // An unmounted row shows the note and a stretch in place of the elided path, which keeps
        // the trash button at the right end.
        if (key.mounted) {
            auto* path =
                new TokenLabel(QString::fromStdString(key.path), veskFont(fonts::mono, 11.5), Token::textFaint, row);
            path->setObjectName(QStringLiteral("libraryPath"));
            path->setElideMiddle(true);
            h->addWidget(path, 1);
        } else {
            auto* note = new TokenLabel(ImportTexts::kNotMounted, veskFont(fonts::sans, 12, QFont::DemiBold),
                                        Token::clayEvent, row);
            note->setObjectName(QStringLiteral("notMounted"));
            h->addWidget(note);
            h->addStretch(1);
        }
        auto* trash = new SymbolButton(QStringLiteral("trash"), 11, Token::textFaint, row);
        trash->setObjectName(QStringLiteral("removeLibrary"));
        ScreenFocus::markConsequential(*trash);
        connect(trash, &QAbstractButton::clicked, this, [this, id] {
            // The destination is looked up by id in the config at click time; if it is gone,
            // nothing is removed.
            for (const Destination& d : state_.registry().config().destinations)
                if (d.id == id) return state_.registry().removeDestination(d);
        });
        h->addWidget(trash);
        rowsLayout_->addWidget(row);
        const QString library = QString::fromStdString(key.name);
        // Names and the tooltip carry the library's name so each row's controls can be told apart
        // by ear.
        tick->setAccessibleName(QStringLiteral("Import into ") + library);
        trash->setToolTip(QStringLiteral("Remove ") + library + QStringLiteral(" from the destinations"));
        trash->setAccessibleName(trash->toolTip());
        order.push_back(tick);
        order.push_back(trash);
    }
    // Tab reads the rows (made again, so last in the window's chain) before the controls under them.
    order.push_back(findChild<QWidget*>(QStringLiteral("addDestination")));
    order.push_back(toggle_);
    order.push_back(importButton_);
    // The order is ticks and trash buttons row by row, then add, the toggle and the import button.
    chainTabStops(order);
}

void DestinationsFooter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const ColorScheme scheme = schemeOf(this);
    // The footer colour with a 1 px hairline along the top edge, separating it from the review
    // above.
    p.fillRect(rect(), color(Token::footer, scheme));
    p.fillRect(QRect(0, 0, width(), 1), color(Token::hairline, scheme));
}

} // namespace vesk
