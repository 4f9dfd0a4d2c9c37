/*
 * Builds the welcome panel shown before any library exists: a mark, a heading and an introduction,
 * followed by three numbered step cards. Each FirstRunStep is a card with an accent badge on the
 * left. On the right it stacks a title, a wrapping detail text and one trailing widget, which the
 * card reparents to itself. Only the first step carries an action: its button asks the library
 * registry to add a library. The other two steps carry faint notes.
 */
#include "app/screens/home/FirstRunWelcome.h"

#include "app/design/AccentBadge.h"
#include "app/design/RodiraMark.h"
#include "app/design/Scheme.h"
#include "app/design/TokenLabel.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskPrimaryButton.h"
#include "app/model/AppState.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace vesk {

namespace {

// Small, faint, wrapping text used as the trailing widget of the two informational steps; it is
// created without a parent because FirstRunStep reparents it.
TokenLabel* note(const QString& text, QWidget* parent)
{
    return TokenLabel::wrapping(text, veskFont(fonts::sans, 12), Token::textFaint, parent);
}

} // namespace

FirstRunStep::FirstRunStep(const QString& number, const QString& title, const QString& detail, QWidget* trailing,
                           QWidget* parent)
    : RoundedPanel(Card{}, parent), number_(number), title_(title)
{
    setObjectName(QStringLiteral("firstRunStep"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(14);
    // The badge is aligned to the top, so it stays beside the title when the detail wraps over
    // several lines.
    row->addWidget(new AccentBadge(number, veskFont(fonts::sans, 15, QFont::DemiBold), {28, 28}, this), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new TokenLabel(title, veskFont(fonts::sans, 15, QFont::DemiBold), Token::textPrimary, this));
    column->addWidget(TokenLabel::wrapping(detail, veskFont(fonts::sans, 13), Token::textMuted, this));
    auto* trailingBox = new QHBoxLayout;
    trailingBox->setContentsMargins(0, 2, 0, 0);
    // Reparenting here lets callers pass a parentless widget, as note and the choose button are,
    // and makes the card its owner.
    trailing->setParent(this);
    // Aligned left and followed by a stretch, so a button keeps its natural width instead of
    // filling the column.
    trailingBox->addWidget(trailing, 0, Qt::AlignLeft);
    trailingBox->addStretch(1);
    column->addLayout(trailingBox);
    row->addLayout(column, 1);
}

FirstRunWelcome::FirstRunWelcome(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("FirstRunWelcome"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(22);

    auto* intro = new QVBoxLayout;
    intro->setSpacing(14);
    intro->addWidget(new RodiraMark(RodiraMark::Form::tile, 72, this), 0, Qt::AlignLeft);
    intro->addWidget(new TokenLabel(QStringLiteral("Welcome to Vesk"), veskFont(fonts::serif, 40), Token::textPrimary, this));
    intro->addWidget(TokenLabel::wrapping(QStringLiteral("A library is a folder on a drive where your photos and videos live, organised "
                                                         "by date and camera. Point Vesk at a drive to get started."),
                                          veskFont(fonts::sans, 15), Token::textMuted, this));
    outer->addLayout(intro);

    // Created without a parent; the first FirstRunStep takes it over as its trailing widget.
    choose_ = new VeskPrimaryButton(QStringLiteral("Choose a folder\u2026"));
    choose_->setObjectName(QStringLiteral("welcome.choose"));
    // The result is not needed: a new library replaces this panel by the dashboard.
    connect(choose_, &QAbstractButton::clicked, this, [this] { (void)state_.registry().addLibrary(std::nullopt, std::nullopt); });

    auto* steps = new QVBoxLayout;
    steps->setSpacing(12);
    steps->addWidget(new FirstRunStep(
        QStringLiteral("1"), QStringLiteral("Add your first library"),
        QStringLiteral("Choose an existing photo drive, or a new empty folder. Already-organised drives show up on your "
                       "calendar right away."),
        choose_, this));
    // The informational steps pass a parentless note, which their card adopts.
    steps->addWidget(new FirstRunStep(
        QStringLiteral("2"), QStringLiteral("Add a backup drive (recommended)"),
        QStringLiteral("A second drive keeps a verified copy of every photo, so a single drive failure never loses a "
                       "memory."),
        note(QStringLiteral("You can add this any time from Libraries."), nullptr), this));
    steps->addWidget(new FirstRunStep(
        QStringLiteral("3"), QStringLiteral("Import or organise"),
        QStringLiteral("Insert a camera card to import, or fold an existing messy folder into your library\u2019s layout."),
        note(QStringLiteral("These appear here on Home once a library exists."), nullptr), this));
    outer->addLayout(steps);
}

} // namespace vesk
