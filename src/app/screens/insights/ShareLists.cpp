/*
 * Builds two cards side by side: what is collected, each item with a check, and what is never
 * collected, each item with a cross. The constructor makes both cards through column() and puts
 * them in one row with equal stretch. heightForWidth gives each card half the row's width, less
 * the 14-pixel gap, and keeps the taller card's height. sizeHint takes the larger of that height
 * and the layout's own guess. The third collected item is produced from the running system's
 * environment, so it is not a fixed string.
 */
#include "app/screens/insights/ShareLists.h"

#include "app/design/RoundedPanel.h"
#include "app/design/SymbolGlyph.h"
#include "app/design/TokenLabel.h"
#include "app/design/VeskFonts.h"
#include "app/screens/insights/InsightsTexts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk {
namespace {

// One card: an upper-cased, letter-spaced heading in tint, then one row per item. allow chooses
// the glyph, its colour and its object name: a check in accent, or a cross in clayEvent.
QWidget* column(const QString& title, Token tint, const std::array<std::string, 4>& items, bool allow, QWidget* parent)
{
    auto* card = RoundedPanel::card(parent);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(13);
    auto* heading = TokenLabel::qlabel(title.toUpper(), veskFont(fonts::sans, 11, QFont::Bold), tint, card);
    QFont f = heading->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    heading->setFont(f);
    heading->setWordWrap(true);
    heading->setObjectName(QStringLiteral("shareTitle"));
    stack->addWidget(heading);
    for (const auto& item : items) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* mark = new SymbolGlyph(allow ? QStringLiteral("checkmark") : QStringLiteral("xmark.circle"), 12,
                                     allow ? Token::accent : Token::clayEvent, QSize(16, 18), card, QFont::Bold);
        mark->setObjectName(allow ? QStringLiteral("allowMark") : QStringLiteral("denyMark"));
        auto* text = TokenLabel::qlabel(QString::fromStdString(item), veskFont(fonts::sans, 13, QFont::Normal),
                                        Token::textSecondary, card);
        text->setWordWrap(true);
        text->setObjectName(QStringLiteral("shareItem"));
        // The mark sits at the top of its row, so it stays beside the first line when the text
        // wraps. The text takes all the remaining width.
        row->addWidget(mark, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        stack->addLayout(row);
    }
    return card;
}

} // namespace

std::array<std::string, 4> ShareLists::collected()
{
    // The third entry is rebuilt at every call from DeviceEnvironment::system().
    return {"Aggregate counts — e.g. “a backup of ~2,400 files in 6 min”",
            "Categories — camera model, RAW/JPEG mix, destination type",
            InsightsTexts::environmentItem(DeviceEnvironment::system()),
            "Which features were used, and failure types (e.g. “card permission denied”)"};
}

std::array<std::string, 4> ShareLists::neverCollected()
{
    return {"Filenames, file paths, or folder names", "EXIF, GPS / location, or capture dates of your photos",
            "Thumbnails, previews, or any pixel data", "Your name, email, accounts, or a cross-app fingerprint"};
}

ShareLists::ShareLists(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    columns_[0] = column(QStringLiteral("What we collect"), Token::accentText, collected(), true, this);
    columns_[1] = column(QStringLiteral("What we never collect"), Token::clayCamera, neverCollected(), false, this);
    // Equal stretch keeps the two widths equal. AlignTop lets each card keep its own height
    // instead of being stretched to the row's height.
    for (QWidget* c : columns_) row->addWidget(c, 1, Qt::AlignTop);
    QSizePolicy policy = sizePolicy();
    // This flag makes a parent layout ask heightForWidth, so wrapped items are not clipped.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ShareLists::heightForWidth(int width) const
{
    // The 14 matches the row spacing. For example, width 614 gives (614 - 14) / 2 = 300 for each
    // card. A width under 14 gives 0 through the max, and an odd leftover pixel is dropped.
    const int each = std::max(0, (width - 14) / 2);
    int h = 0;
    for (QWidget* c : columns_) h = std::max(h, c->layout()->heightForWidth(each));
    return h;
}

QSize ShareLists::sizeHint() const
{
    const QSize hint = layout()->sizeHint();
    // The layout's hint can be shorter than the taller column at the hint's own width, so the
    // larger of the two is used.
    return {hint.width(), std::max(hint.height(), heightForWidth(hint.width()))};
}

} // namespace vesk
