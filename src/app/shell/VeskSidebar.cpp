/*
 * A fixed-width sidebar column holds, in order: the wordmark, the home row, the Do and Library
 * groups, the settings rows, an expanding gap, the appearance toggle and the card status chip. Nav
 * rows and the toggle read the model and the widget's scheme each time they paint. refresh
 * therefore only recomputes the chip's texts, recolours the labels through their palettes and
 * schedules repaints. It runs on section changes, on changes to the import's sources, on palette
 * changes, and from paintEvent when the scheme it last tinted for differs from the current one.
 */
#include "app/shell/VeskSidebar.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/RodiraMark.h"
#include "app/design/Scheme.h"
#include "app/design/ScreenFocus.h"
#include "app/design/SymbolIcon.h"
#include "app/design/VeskFonts.h"
#include "app/model/AppState.h"
#include "app/shell/AppSectionInfo.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace vesk {
namespace {

// A string_view need not be null-terminated, so the size is passed explicitly.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

bool isActive(const AppState& state, AppSection section)
{
    // No selected section counts as home, so the home row is highlighted before any section is
    // chosen.
    return state.section().value_or(AppSection::home) == section;
}

// One section row: symbol in an 18-wide frame, 11 apart from the title; 12 × 9 padding around a
// 20-high label; active rows get the scheme's fill.
class NavRow : public QAbstractButton {
public:
    NavRow(AppState& state, AppSection section, QWidget* parent) : QAbstractButton(parent), state_(state), section_(section)
    {
        setObjectName(QStringLiteral("navRow_") + QString::fromStdString(toString(section)));
        setText(qs(sidebarTitle(section)));
        // Read out as it is painted: an "&" in the title is a word, not a mnemonic mark.
        setAccessibleName(text());
        // Rows are 38 high: a 20-high label plus 9 above and below.
        setFixedHeight(20 + 2 * 9);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        focusRing::attach(*this, 9, [this] {
            // The ring gets the accentFill edge only on an active row in the light scheme, where
            // the row sits on the accent fill.
            return active() && schemeOf(this) == ColorScheme::light ? focusRing::Edge::accentFill : focusRing::Edge::plain;
        });
        // A click only sets the section. The highlight follows through sectionChanged, then
        // refresh, then update.
        QObject::connect(this, &QAbstractButton::clicked, this, [this] { state_.setSection(section_); });
    }

    bool active() const { return isActive(state_, section_); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme s = schemeOf(this);
        const bool on = active();
        const bool dark = s == ColorScheme::dark;
        // Radius 9 matches the radius given to the focus ring above.
        const QPainterPath shape = continuousRoundedRect(rect(), 9);
        QColor symbolColor = color(Token::textSecondary, s), titleColor = symbolColor;
        // There are three looks. An active light row gets an accent fill with onAccent content. An
        // active dark row gets a raised fill and a 2-wide accent bar on its left edge. An inactive
        // row has no fill and uses textSecondary.
        if (on && !dark) {
            p.fillPath(shape, color(Token::accent, s));
            symbolColor = titleColor = color(Token::onAccent, s);
        } else if (on) {
            // The clip rounds the fill and bar to the row's shape; restoring it keeps the later
            // drawing unclipped.
            p.save();
            p.setClipPath(shape);
            p.fillRect(rect(), color(Token::raised, s));
            p.fillRect(QRectF(0, 0, 2, height()), color(Token::accent, s));
            p.restore();
            symbolColor = color(Token::accent, s);
            titleColor = color(Token::textPrimary, s);
        }
        // For a 200-wide row the label is 176 × 20, at 12 in and 9 down.
        const QRectF label(12, 9, width() - 24, 20);
        SymbolIcon::paint(p, QRectF(label.left(), label.top(), 18, 20), qs(vesk::icon(section_)), 15, symbolColor,
                          on ? QFont::Medium : QFont::Normal);
        p.setFont(veskFont(fonts::sans, 13.5, on ? QFont::DemiBold : QFont::Normal));
        p.setPen(titleColor);
        // The title starts 29 in: the 18-wide symbol frame plus the 11 gap.
        p.drawText(label.adjusted(18 + 11, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    AppState& state_;
    AppSection section_;
};

// The light/dark switch: a 26 × 26 symbol button.
class AppearanceToggle : public QAbstractButton {
public:
    AppearanceToggle(AppState& state, QWidget* parent) : QAbstractButton(parent), state_(state)
    {
        setObjectName(QStringLiteral("appearanceToggle"));
        ScreenFocus::markConsequential(*this);
        setFixedSize(26, 26);
        setCursor(Qt::PointingHandCursor);
        focusRing::attach(*this, focusRing::kPlainRadius);
        QObject::connect(this, &QAbstractButton::clicked, this, [this] {
            // The choice follows the scheme this button shows, so a dark-painted button always
            // asks for light.
            state_.setAppearance(dark() ? AppState::Appearance::light : AppState::Appearance::dark);
        });
        refresh();
    }

    bool dark() const { return schemeOf(this) == ColorScheme::dark; }
    // The symbol shows the mode the click switches to.
    QString symbol() const { return dark() ? QStringLiteral("sun.max") : QStringLiteral("moon"); }
    void refresh()
    {
        const QString name = QStringLiteral("Switch to ") + (dark() ? QStringLiteral("light") : QStringLiteral("dark")) +
                             QStringLiteral(" mode");
        setToolTip(name);
        setAccessibleName(name);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        SymbolIcon::paint(p, rect(), symbol(), 13, color(Token::textFaint, schemeOf(this)));
    }
    void changeEvent(QEvent* e) override
    {
        // A scheme switch arrives as a palette change; the tooltip and accessible name then name
        // the new target.
        if (e->type() == QEvent::PaletteChange) refresh();
        QAbstractButton::changeEvent(e);
    }

private:
    AppState& state_;
};

// The card chip's background and dot.
class StatusChip : public QWidget {
public:
    explicit StatusChip(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("statusChip")); }
    // Set by VeskSidebar::refresh before it repaints the chip.
    bool card = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme s = schemeOf(this);
        p.fillPath(continuousRoundedRect(rect(), 10),
                   color(s == ColorScheme::dark ? Token::raised : Token::accentSoftBg, s));
        // The dot is 8 × 8, 12 from the left and vertically centred. The chip row's left margin of
        // 12 + 8 + 11 puts the texts 11 past the dot.
        const QRectF dot(12, (height() - 8) / 2.0, 8, 8);
        p.fillPath(continuousRoundedRect(dot, 2), color(card ? Token::accent : Token::textFaint, s));
    }
};

QLabel* groupLabel(const QString& title, QWidget* parent)
{
    auto* label = new QLabel(title.toUpper(), parent);
    label->setObjectName(QStringLiteral("groupLabel"));
    QFont f = veskFont(fonts::sans, 10, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    label->setFont(f);
    // The object name set above is how refresh finds these labels to tint them.
    label->setContentsMargins(12, 13, 12, 7);
    return label;
}

} // namespace

VeskSidebar::ChipTexts VeskSidebar::chipTexts(const AppState& state)
{
    const CardImport::DetectedSource* source = nullptr;
    // This scans for the selected id; if it is unset or matches no source, the first source is
    // used instead.
    if (const auto& id = state.cardImport().selectedSourceID()) {
        for (const auto& s : state.cardImport().sources())
            if (s.id() == *id) source = &s;
    }
    if (!source && !state.cardImport().sources().empty()) source = &state.cardImport().sources().front();
    // No sources at all gives the dimmed "No card" state.
    if (!source) return {QStringLiteral("No card"), QStringLiteral("insert to import"), false};
    // A source with no matched profile still counts as a card, named "Unknown camera".
    const QString name = source->match ? QString::fromStdString(source->match->profile.displayName)
                                       : QStringLiteral("Unknown camera");
    return {name + QStringLiteral(" card"), QStringLiteral("ready to import"), true};
}

VeskSidebar::VeskSidebar(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("veskSidebar"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(15, 0, 15, 16);
    column->setSpacing(2);

    auto* wordmark = new VeskWordmark(25, 19, this);
    wordmark->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* wordmarkBox = new QVBoxLayout();
    // The window keeps the desktop's title bar, so the wordmark needs no room for window buttons
    // above it: 18 on top instead of 46, which also lets the column fit the 640-high minimum.
    wordmarkBox->setContentsMargins(8, kWordmarkTop, 8, 18);
    wordmarkBox->addWidget(wordmark);
    column->addLayout(wordmarkBox);

    column->addWidget(new NavRow(state, AppSection::home, this));
    column->addWidget(groupLabel(QStringLiteral("Do"), this));
    for (AppSection s : doSections) column->addWidget(new NavRow(state, s, this));
    column->addWidget(groupLabel(QStringLiteral("Library"), this));
    for (AppSection s : librarySections) column->addWidget(new NavRow(state, s, this));
    // 7 - 2 × 2 = 3. With the spacing added on both sides, 2 + 3 + 2 = 7.
    column->addSpacing(7 - 2 * column->spacing()); // 7 above the Settings row, spacing included
    for (AppSection s : {AppSection::settings, AppSection::privacy, AppSection::helpFeedback})
        column->addWidget(new NavRow(state, s, this));
    // This gap takes all spare height, at least 12, pushing the toggle and chip to the bottom.
    column->addItem(new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto* toggleRow = new QHBoxLayout();
    toggleRow->setContentsMargins(2, 0, 0, 2);
    toggleRow->addWidget(new AppearanceToggle(state, this));
    toggleRow->addStretch(1);
    column->addLayout(toggleRow);

    auto* chip = new StatusChip(this);
    // The chip is stored untyped; refresh casts it back, which holds because only a StatusChip is
    // ever stored.
    chip_ = chip;
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(12 + 8 + 11, 12, 12, 12);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    chipTitle_ = new QLabel(chip);
    chipTitle_->setObjectName(QStringLiteral("chipTitle"));
    chipTitle_->setFont(veskFont(fonts::sans, 12.5, QFont::DemiBold));
    // Plain text, so markup characters in a name show as typed.
    chipTitle_->setTextFormat(Qt::PlainText); // a card or camera name, as it stands
    chipSubtitle_ = new QLabel(chip);
    chipSubtitle_->setObjectName(QStringLiteral("chipSubtitle"));
    chipSubtitle_->setFont(veskFont(fonts::sans, 11));
    chipSubtitle_->setTextFormat(Qt::PlainText);
    texts->addWidget(chipTitle_);
    texts->addWidget(chipSubtitle_);
    chipRow->addLayout(texts);
    chipRow->addStretch(1);
    column->addWidget(chip);

    QObject::connect(&state_, &AppState::sectionChanged, this, [this] { refresh(); });
    QObject::connect(&state_.cardImport(), &CardImport::changed, this, [this](CardImport::Changes what) {
        // Only a change in the sources can change the chip's texts here.
        if (what & CardImport::Change::sources) refresh();
    });
    refresh();
}

void VeskSidebar::refresh()
{
    const ChipTexts t = chipTexts(state_);
    auto* chip = static_cast<StatusChip*>(chip_);
    chip->card = t.card;
    chipTitle_->setText(t.title);
    chipSubtitle_->setText(t.subtitle);
    const ColorScheme s = schemeOf(this);
    // Records the scheme these tints were made for; paintEvent compares against it.
    tintedScheme_ = static_cast<int>(s);
    auto tint = [&](QLabel* l, Token token) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, color(token, s));
        l->setPalette(pal);
    };
    tint(chipTitle_, t.card ? Token::textPrimary : Token::textMuted);
    tint(chipSubtitle_, t.card ? Token::textMuted : Token::textFaint);
    // Group labels are tinted through their palette like the chip texts, found by the object name
    // groupLabel gives them.
    for (QLabel* l : findChildren<QLabel*>(QStringLiteral("groupLabel"))) tint(l, Token::textFaint);
    update();
    chip->update();
    // Rows and the toggle paint from live state, so repainting them is enough for them to show the
    // new section or scheme.
    for (QWidget* w : findChildren<QAbstractButton*>()) w->update();
}

void VeskSidebar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const ColorScheme s = schemeOf(this);
    p.fillRect(rect(), color(Token::sidebar, s));
    // The window's scheme can arrive without a palette change reaching the sidebar (it was set
    // before the sidebar had its parent): tint the labels again, outside this paint.
    if (tintedScheme_ != static_cast<int>(s)) QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void VeskSidebar::changeEvent(QEvent* event)
{
    // A palette change can carry a new scheme, so texts and tints are redone before the base
    // handling.
    if (event->type() == QEvent::PaletteChange) refresh();
    QWidget::changeEvent(event);
}

} // namespace vesk
