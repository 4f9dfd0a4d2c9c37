/*
 * Builds the event-tagging dialog and turns its fields into one call to the calendar model. The
 * constructor lays out a name field, "From" and "To" date edits, a row of palette swatches, a
 * hidden error line and Cancel/Add buttons. Add is enabled only while the trimmed name is
 * non-empty. setColorHex keeps the swatches' checked state in step with colorHex_. submit converts
 * both dates to day keys and calls addEvent, then either accepts or shows the returned error and
 * stays open.
 */
#include "app/screens/calendar/AddEventSheet.h"

#include "app/design/AccessibleRole.h"
#include "app/design/FocusRing.h"
#include "app/design/HexColor.h"
#include "app/design/Scheme.h"
#include "app/design/SystemStyle.h"
#include "app/design/TokenLabel.h"
#include "app/model/AppState.h"
#include "app/screens/calendar/CalendarTexts.h"
#include "app/screens/calendar/HeatmapModel.h"

#include <QAbstractButton>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

// A 20 × 20 colour dot; the chosen one carries a 2-px ring in the primary text colour. The
// button is 4 pixels wider on each side: the keyboard's ring goes round the dot with a gap, so it
// shows on a dot of the accent's own green and leaves the chosen one's mark in sight.
constexpr int kSwatchDot = 20, kSwatchMargin = 4;

// A checkable round colour button; the hex it keeps is what setColorHex compares against to decide
// which swatch is checked.
class Swatch final : public QAbstractButton {
public:
    Swatch(std::string hex, const QString& name, QWidget* parent) : QAbstractButton(parent), hex_(std::move(hex))
    {
        setObjectName(QStringLiteral("swatch") + QString::fromStdString(hex_));
        // 20 + 2 × 4 gives a fixed 28 × 28 button, so the dot sits inside a 4-px band where the
        // focus ring can draw.
        setFixedSize(kSwatchDot + 2 * kSwatchMargin, kSwatchDot + 2 * kSwatchMargin);
        setCursor(Qt::PointingHandCursor);
        focusRing::attach(*this, focusRing::kPill);
        setCheckable(true);
        setToolTip(name);
        setAccessibleName(name);
    }
    const std::string& hex() const { return hex_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colorFromHex(hex_));
        // Insetting by the margin on every side leaves the 20 × 20 dot centred in the 28-px
        // square.
        const QRectF dot = QRectF(rect()).adjusted(kSwatchMargin, kSwatchMargin, -kSwatchMargin, -kSwatchMargin);
        p.drawEllipse(dot);
        if (isChecked()) {
            p.setPen(QPen(color(Token::textPrimary, schemeOf(this)), 2));
            p.setBrush(Qt::NoBrush);
            // A 2-px pen centred on an ellipse inset by 1 px covers the outer 2 px of the dot, so
            // the chosen mark stays inside the dot's outline.
            p.drawEllipse(dot.adjusted(1, 1, -1, -1));
        }
    }

private:
    std::string hex_;
};

// The earliest and latest days a stored date can hold.
const QDate firstDay(1700, 1, 1);
// std::clamp below needs firstDay to be no later than lastDay, which these two values keep.
const QDate lastDay(2261, 12, 31);

} // namespace

std::string AddEventSheet::trimmedName(const std::string& name)
{
    // For "  a b\t", first is 2 and last is 4, giving substr(2, 3) = "a b". Empty or all-blank
    // input returns an empty string before last is looked up.
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = name.find_last_not_of(" \t");
    return name.substr(first, last - first + 1);
}

AddEventSheet::AddEventSheet(AppState& state, QDate day, QWidget* parent) : QDialog(parent), state_(state)
{
    setObjectName(QStringLiteral("addEventSheet"));
    setWindowTitle(QStringLiteral("Tag an Event"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);

    auto* title = new TokenLabel(QStringLiteral("Tag an Event"), SystemStyle::font(SystemStyle::TextStyle::title3, QFont::Bold),
                                 Token::textPrimary, this);
    layout->addWidget(title);

    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("eventName"));
    name_->setPlaceholderText(QStringLiteral("Event name (e.g. Summer band concert)"));
    name_->setAccessibleName(QStringLiteral("Event name"));
    layout->addWidget(name_);

    // An invalid day falls back to today; a valid one outside the range is pulled to the nearer
    // bound.
    const QDate seed = day.isValid() ? std::clamp(day, firstDay, lastDay) : QDate::currentDate();
    auto dateRow = [&](const QString& label, QDateEdit*& edit, const char* objectName) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* text = new QLabel(label, this);
        text->setMinimumWidth(40);
        row->addWidget(text);
        // edit is a reference to the member pointer, so each call assigns from_ or to_ itself.
        edit = new QDateEdit(seed, this);
        edit->setObjectName(QString::fromLatin1(objectName));
        edit->setAccessibleName(label);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(CalendarTexts::dateFieldFormat(QLocale()));
        edit->setDateRange(firstDay, lastDay);
        row->addWidget(edit, 1);
        layout->addLayout(row);
    };
    dateRow(QStringLiteral("From"), from_, "fromDate");
    dateRow(QStringLiteral("To"), to_, "toDate");
    // Matches the minimum to "From"'s starting date, since the dateChanged connection below only
    // acts on later changes.
    to_->setMinimumDate(seed);
    // "To" offers only days on or after "From"; raising the minimum moves a "To" before it along.
    connect(from_, &QDateEdit::dateChanged, this, [this](QDate start) { to_->setMinimumDate(start); });

    auto* colors = new QHBoxLayout;
    // The layout spacing works out to 0; each swatch's 4-px margins supply the 8 px between
    // neighbouring dots.
    colors->setSpacing(8 - 2 * kSwatchMargin); // 8 between the dots
    auto* colorLabel = new TokenLabel(QStringLiteral("Color"), SystemStyle::font(SystemStyle::TextStyle::body),
                                      Token::textSecondary, this);
    colors->addWidget(colorLabel);
    // 8 px here plus the first swatch's 4-px margin leaves a 12-px visual gap between the label
    // and the first dot.
    colors->addSpacing(2 * kSwatchMargin);
    for (std::size_t i = 0; i < kPalette.size(); ++i) {
        const char* hex = kPalette[i];
        auto* swatch = new Swatch(hex, QString::fromLatin1(kPaletteNames[i]), this);
        // Comparing the const char* with the std::string compares text, so the swatch for
        // kPalette[0], colorHex_'s initial value, starts checked.
        swatch->setChecked(hex == colorHex_);
        // hex points into the static constexpr array, so capturing the pointer stays valid for the
        // dialog's lifetime.
        connect(swatch, &QAbstractButton::clicked, this, [this, hex] { setColorHex(hex); });
        swatches_.push_back(swatch);
        colors->addWidget(swatch);
    }
    colors->addStretch(1);
    layout->addLayout(colors);

    error_ = new TokenLabel(QString(), SystemStyle::font(SystemStyle::TextStyle::callout), Token::clayEvent, this);
    error_->setObjectName(QStringLiteral("eventError"));
    error_->setWordWrap(kWidth - 24, Qt::AlignLeft | Qt::AlignTop);
    error_->hide();
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    add_ = new QPushButton(QStringLiteral("Add"), this);
    add_->setObjectName(QStringLiteral("addButton"));
    add_->setDefault(true);
    connect(add_, &QAbstractButton::clicked, this, &AddEventSheet::submit);
    buttons->addWidget(add_);
    layout->addLayout(buttons);

    // The kit's ring on every stop, not the stock widgets' faint frame.
    for (QWidget* stop : std::initializer_list<QWidget*>{name_, from_, to_, cancel, add_}) focusRing::attach(*stop, 6);
    connect(name_, &QLineEdit::textChanged, this, &AddEventSheet::updateAddEnabled);
    updateAddEnabled();
    // heightForWidth returns a value of zero or below when the layout has no height-for-width; the
    // size hint is used then.
    setFixedHeight(heightForWidth(kWidth) > 0 ? heightForWidth(kWidth) : sizeHint().height());
}

void AddEventSheet::setColorHex(const std::string& hex)
{
    colorHex_ = hex;
    // The cast holds because the only objects pushed into swatches_ are the Swatch instances
    // created in the constructor.
    for (QAbstractButton* swatch : swatches_) swatch->setChecked(static_cast<Swatch*>(swatch)->hex() == hex);
}

QString AddEventSheet::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

// A name made only of spaces and tabs leaves Add disabled.
void AddEventSheet::updateAddEnabled() { add_->setEnabled(!trimmedName(name_->text().toStdString()).empty()); }

void AddEventSheet::submit()
{
    const std::string name = name_->text().toStdString();
    // A blank name that still reaches submit closes the dialog as cancelled instead of showing an
    // error.
    if (trimmedName(name).empty()) {
        reject();
        return;
    }
    const auto start = HeatmapModel::dayKey(from_->date());
    const auto end = HeatmapModel::dayKey(to_->date());
    std::optional<CalendarModel::Error> failure;
    // dayKey gives no value for a date it cannot key, which is reported through the same error
    // path as a failed store.
    if (!start || !end) failure = CalendarModel::Error{CalendarModel::Error::Kind::eventNotSaved, "the date is out of range."};
    else failure = state_.calendar().addEvent(name, *start, *end, colorHex_);
    if (failure) {
        // The sheet stays open with what the user typed; the events and sidecars are untouched.
        error_->setText(CalendarTexts::errorLine(*failure));
        error_->show();
        // The error line now takes space, so the fixed height is worked out again to fit it.
        setFixedHeight(heightForWidth(kWidth) > 0 ? heightForWidth(kWidth) : sizeHint().height());
        AccessibleRole::alert(*error_); // each refused "Add" is heard, the keyboard being on the button
        return;
    }
    // accept is reached only after addEvent returned no error.
    accept();
}

} // namespace vesk
