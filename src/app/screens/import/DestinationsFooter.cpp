#include "app/screens/import/DestinationsFooter.h"

#include "app/design/DashedButton.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolButton.h"
#include "app/design/TickBox.h"
#include "app/design/TokenDot.h"
#include "app/design/TokenLabel.h"
#include "app/design/Tokens.h"
#include "app/design/VeskFonts.h"
#include "app/model/AppState.h"
#include "app/screens/import/FastCopyToggle.h"
#include "app/screens/import/ImportButton.h"
#include "app/screens/import/ImportTexts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace vesk {

DestinationsFooter::DestinationsFooter(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("destinationsFooter"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 18, 28, 18);
    layout->setSpacing(13);
    QFont eyebrowFont = veskFont(fonts::sans, 11, QFont::DemiBold);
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
    connect(add, &QAbstractButton::clicked, this, [this] { (void)state_.registry().addLibrary(); });
    bottom->addWidget(add);
    bottom->addStretch(1);
    error_ = new TokenLabel({}, veskFont(fonts::sans, 12), Token::clayEvent, this);
    error_->setObjectName(QStringLiteral("errorText"));
    bottom->addWidget(error_);
    toggle_ = new FastCopyToggle(state_, this);
    bottom->addWidget(toggle_);
    importButton_ = new ImportButton(this);
    connect(importButton_, &QAbstractButton::clicked, this, [this] { state_.runImport(); });
    bottom->addWidget(importButton_);
    layout->addLayout(bottom);

    for (auto signal : {&AppState::selectedDestinationIDsChanged, &AppState::importErrorChanged,
                        &AppState::fastCopyChanged, &AppState::neededIDsChanged, &AppState::selectedIDsChanged,
                        &AppState::neededCheckingChanged})
        connect(&state_, signal, this, &DestinationsFooter::refresh);
    connect(&state_.registry(), &LibraryRegistry::changed, this, [this](LibraryRegistry::Changes what) {
        if (what & LibraryRegistry::Change::config) refresh();
    });
    refresh();
}

void DestinationsFooter::refresh()
{
    const auto& destinations = state_.registry().config().destinations;
    hint_->setVisible(destinations.empty());

    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const auto& ticked = state_.selectedDestinationIDs();
    for (const Destination& destination : destinations) {
        auto* row = new QWidget(rows_);
        row->setObjectName(QStringLiteral("destinationRow"));
        row->setProperty("libraryId", QString::fromStdString(destination.id.toString()));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        auto* tick = new TickBox(row);
        tick->setObjectName(QStringLiteral("tickBox"));
        tick->setChecked(ticked.count(destination.id) != 0);
        const Uuid id = destination.id;
        connect(tick, &QAbstractButton::clicked, this, [this, id] {
            auto set = state_.selectedDestinationIDs();
            if (!set.erase(id)) set.insert(id);
            state_.setSelectedDestinationIDs(std::move(set));
        });
        h->addWidget(tick);
        const bool mounted = state_.registry().isAvailable(destination);
        auto* dot = new TokenDot(8, mounted ? Token::accent : Token::clayCamera, row);
        dot->setObjectName(QStringLiteral("mountDot"));
        h->addWidget(dot);
        auto* name = new TokenLabel(QString::fromStdString(destination.name),
                                    veskFont(fonts::sans, 13.5, QFont::DemiBold), Token::textPrimary, row);
        name->setObjectName(QStringLiteral("libraryName"));
        h->addWidget(name);
        if (mounted) {
            auto* path = new TokenLabel(QString::fromStdString(destination.path), veskFont(fonts::mono, 11.5),
                                        Token::textFaint, row);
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
        connect(trash, &QAbstractButton::clicked, this, [this, destination] { state_.registry().removeDestination(destination); });
        h->addWidget(trash);
        rowsLayout_->addWidget(row);
    }
    rows_->setVisible(!destinations.empty());

    // Only the import's own errors: a failed re-organise or re-index is not this screen's.
    const auto& error = state_.importError();
    error_->setText(error ? QString::fromStdString(*error) : QString());
    error_->setVisible(error.has_value());

    const auto files = state_.filesToImport();
    importButton_->setLines(ImportTexts::importButtonTitle(std::int64_t(files.size())),
                            ImportTexts::routeLine(state_.fastCopy()));
    // While the needed files are worked out again, the ticks still answer the last library set.
    importButton_->setEnabled(!files.empty() && !state_.selectedDestinations().empty() && !state_.neededChecking());
}

void DestinationsFooter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const ColorScheme scheme = schemeOf(this);
    p.fillRect(rect(), color(Token::footer, scheme));
    p.fillRect(QRect(0, 0, width(), 1), color(Token::hairline, scheme));
}

} // namespace vesk
