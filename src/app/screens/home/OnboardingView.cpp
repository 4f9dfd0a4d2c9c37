/*
 * Leads a new user through three steps: welcome, drive choice and folder layout. All three are
 * built once in the constructor and shown one at a time by setStep. The drive rows come from the
 * registry's drive choices and are updated in place by rebuildDriveRows whenever card sources
 * change or the home drive has been measured, keeping the keyboard on a row that survives. The
 * layout step edits a draft of path components that the preview pill mirrors. finish passes the
 * chosen drive, optional year range and draft layout to the model, then either dismisses through
 * onDismiss_ or shows the registry's refusal. focus_ enters and leaves with showing, hiding and
 * the veskLeaving property.
 */
#include "app/screens/home/OnboardingView.h"

#include "app/design/AccentBadge.h"
#include "app/design/AccessibleRole.h"
#include "app/design/ClearScroll.h"
#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/Format.h"
#include "app/design/LayerFocus.h"
#include "app/design/PathPreviewPill.h"
#include "app/design/RodiraMark.h"
#include "app/design/RoundedPanel.h"
#include "app/design/Scheme.h"
#include "app/design/ScreenFocus.h"
#include "app/design/SmallSwitch.h"
#include "app/design/SymbolGlyph.h"
#include "app/design/SymbolIcon.h"
#include "app/design/TextButton.h"
#include "app/design/TokenLabel.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskPrimaryButton.h"
#include "app/design/VeskProgressBar.h"
#include "app/model/AppState.h"
#include "app/screens/shared/PathLayoutEditor.h"
#include "app/screens/shared/SharedTexts.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk {
namespace {

// Three step capsules, the first `filled` in the accent colour.
class StepCapsules final : public QWidget {
public:
    // The size is 3 × 24 plus two gaps of 8, which is 88 wide, matching the capsules drawn at x =
    // 0, 32 and 64.
    StepCapsules(int filled, QWidget* parent) : QWidget(parent), filled_(filled) { setFixedSize(3 * 24 + 2 * 8, 4); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const ColorScheme s = schemeOf(this);
        for (int i = 0; i < 3; ++i) {
            // Capsules with an index below filled_ take the accent colour, so filled 2 colours the
            // first two.
            p.setBrush(color(i < filled_ ? Token::accent : Token::hairline, s));
            p.drawRoundedRect(QRectF(i * 32, 0, 24, 4), 2, 2);
        }
    }

private:
    int filled_;
};

// The round selection mark of a drive row, 22 × 22.
class SelectionMark final : public QWidget {
public:
    SelectionMark(bool selected, QWidget* parent) : QWidget(parent), selected_(selected) { setFixedSize(22, 22); }
    void setSelected(bool selected)
    {
        // Repaints only when the state actually changes.
        if (selected == selected_) return;
        selected_ = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme s = schemeOf(this);
        // The inset of 0.75 is half the 1.5-pixel pen, which keeps the unselected ring's stroke
        // inside the 22 × 22 widget.
        const QRectF circle = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        if (selected_) {
            p.setPen(Qt::NoPen);
            p.setBrush(color(Token::accent, s));
            p.drawEllipse(circle);
            // The checkmark is drawn over the full widget rect on the filled accent circle, in the
            // on-accent colour.
            SymbolIcon::paint(p, QRectF(rect()), QStringLiteral("checkmark"), 11, color(Token::onAccent, s), QFont::Bold);
        } else {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(color(Token::chromeBorder, s), 1.5));
            p.drawEllipse(circle);
        }
    }

private:
    bool selected_;
};

// One drive option: a card-filled row that selects the drive when clicked anywhere.
class DriveRow final : public QAbstractButton {
public:
    DriveRow(const OnboardingView::DriveOption& option, bool selected, QWidget* parent)
        : QAbstractButton(parent), selected_(selected), recommended_(option.recommended)
    {
        setObjectName(QStringLiteral("driveRow"));
        // driveID is what fits compares, so it must be the option's id as listed by driveOptions.
        setProperty("driveID", option.id);
        setAccessibleName(option.name);
        setProperty("selected", selected);
        setCursor(Qt::PointingHandCursor);
        // The ring's edge comes from the lambda reading selected_, not from the selected value
        // passed to the constructor.
        focusRing::attach(*this, 13, [this] { return selected_ ? focusRing::Edge::accentOutline : focusRing::Edge::plain; });
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(18, 18, 18, 18);
        row->setSpacing(16);
        glyph_ = new SymbolGlyph(QStringLiteral("externaldrive"), 20, selected ? Token::accent : Token::textFaint,
                                 QSize(24, 24), this);
        row->addWidget(glyph_);

        auto* middle = new QVBoxLayout;
        middle->setSpacing(3);
        auto* title = new QHBoxLayout;
        title->setSpacing(9);
        name_ = new TokenLabel(option.name, veskFont(fonts::sans, 15.5, QFont::DemiBold), Token::textPrimary, this);
        name_->setObjectName(QStringLiteral("driveName"));
        // A fixed size keeps the name at its text width, so the badge sits right beside it and the
        // stretch takes the remainder.
        name_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        title->addWidget(name_);
        if (option.recommended) {
            auto* badge = new AccentBadge(QStringLiteral("Recommended"), veskFont(fonts::sans, 11, QFont::Bold), {}, this);
            badge->setObjectName(QStringLiteral("recommended"));
            title->addWidget(badge);
        }
        title->addStretch(1);
        middle->addLayout(title);
        path_ = new TokenLabel(option.path, veskFont(fonts::mono, 11.5), Token::textFaint, this);
        path_->setObjectName(QStringLiteral("drivePath"));
        path_->setElideMiddle(true);
        middle->addWidget(path_);
        middle->addSpacing(6);
        // The recommended drive's usage bar takes the accent colour; the other drives use a
        // different token.
        used_ = new VeskProgressBar(usedFraction(option), option.recommended ? Token::accent : Token::clayCamera,
                                    Token::hairline, 5, this);
        middle->addWidget(used_);
        row->addLayout(middle, 1);

        auto* sizes = new QVBoxLayout;
        sizes->setSpacing(1);
        free_ = new TokenLabel(freeText(option), veskFont(fonts::sans, 14, QFont::DemiBold), Token::textPrimary, this);
        free_->setObjectName(QStringLiteral("driveFree"));
        total_ = new TokenLabel(totalText(option), veskFont(fonts::sans, 11.5), Token::textFaint, this);
        total_->setObjectName(QStringLiteral("driveTotal"));
        for (TokenLabel* label : {free_, total_}) {
            label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            sizes->addWidget(label, 0, Qt::AlignRight);
        }
        row->addLayout(sizes);
        mark_ = new SelectionMark(selected, this);
        row->addWidget(mark_);
        // The whole row is the hit area.
        for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Whether the row can show option as it is, its badge included.
    bool fits(const OnboardingView::DriveOption& option) const
    {
        // Matches on id and the recommended flag only, because the badge is built once in the
        // constructor. A drive that gains or loses the recommendation gets a new row, while name,
        // path and sizes are left to refresh.
        return property("driveID").toString() == option.id && option.recommended == recommended_;
    }
    // Shows the drive's figures and the choice as they are now, in the same widget: the keyboard on
    // the row stays where it is.
    void refresh(const OnboardingView::DriveOption& option, bool selected)
    {
        setAccessibleName(option.name);
        name_->setText(option.name);
        path_->setText(option.path);
        free_->setText(freeText(option));
        total_->setText(totalText(option));
        used_->setValue(usedFraction(option));
        // The figures always update, but the selection visuals and the repaint happen only when
        // the selection changed.
        if (selected == selected_) return;
        selected_ = selected;
        setProperty("selected", selected);
        glyph_->setToken(selected ? Token::accent : Token::textFaint);
        mark_->setSelected(selected);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme s = schemeOf(this);
        // A pressed row is drawn at 85% opacity.
        if (isDown()) p.setOpacity(0.85);
        const QRectF r(rect());
        p.fillPath(continuousRoundedRect(r, 13), color(Token::card, s));
        // Selected rows get a 2-pixel accent edge and others a 1-pixel card border. The same width
        // goes to both the path and the pen.
        const double line = selected_ ? 2 : 1;
        p.strokePath(insetStrokePath(r, 13, line), QPen(color(selected_ ? Token::accent : Token::cardBorder, s), line));
    }

private:
    static QString freeText(const OnboardingView::DriveOption& option)
    {
        return format::bytes(option.freeBytes) + QStringLiteral(" free");
    }
    static QString totalText(const OnboardingView::DriveOption& option)
    {
        return QStringLiteral("of ") + format::bytes(option.totalBytes);
    }
    static double usedFraction(const OnboardingView::DriveOption& option)
    {
        // Gives 0 when the total is below 1, which avoids dividing by zero. For example, a total
        // of 1000 with 250 free gives 0.75.
        return option.totalBytes >= 1 ? double(option.totalBytes - option.freeBytes) / double(option.totalBytes) : 0.0;
    }

    bool selected_;
    bool recommended_;
    SymbolGlyph* glyph_ = nullptr;
    TokenLabel* name_ = nullptr;
    TokenLabel* path_ = nullptr;
    VeskProgressBar* used_ = nullptr;
    TokenLabel* free_ = nullptr;
    TokenLabel* total_ = nullptr;
    SelectionMark* mark_ = nullptr;
};

QVBoxLayout* stepColumn(QWidget* step)
{
    // Gives each step a flush, zero-spacing column, so the addSpacing calls alone set the gaps.
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

} // namespace

OnboardingView::OnboardingView(AppState& state, int initialStep, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), state_(state), onDismiss_(std::move(onDismiss))
{
    setObjectName(QStringLiteral("OnboardingView"));
    setAutoFillBackground(false);

    // Each showing: the given step, the first drive, the current layout.
    step_ = initialStep;
    const auto options = driveOptions();
    // The first option is the one driveOptions marks recommended, so the default choice and the
    // badge agree.
    if (!options.empty()) selectedDrive_ = options.front().id;
    draftComponents_ = state_.registry().config().pathTemplate.components;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* page = new QWidget;
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(40, 40, 40, 40);
    // Starts at zero height; centreStep resizes it to centre the visible step vertically.
    topSpace_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    pageColumn->addItem(topSpace_);
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    auto* content = new QWidget(page);
    content->setObjectName(QStringLiteral("onboarding.content"));
    content->setMaximumWidth(620);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->addWidget(buildWelcome());
    contentColumn->addWidget(buildPickDrive());
    contentColumn->addWidget(buildFolderLayout());
    // Content's stretch of 100 against 1 on each side gives it nearly all the width up to its 620
    // maximum. The side stretches then share what remains.
    centre->addWidget(content, 100);
    centre->addStretch(1);
    pageColumn->addLayout(centre);
    pageColumn->addStretch(1);
    setClearScrollContent(*scroll, page);
    scroll_ = scroll;
    page_ = page;
    content_ = content;
    // Filtering the page's events hands each of its resizes to eventFilter, which re-centres.
    page->installEventFilter(this);

    // Drives come and go with the mount table, which the model follows.
    connect(&state_.cardImport(), &CardImport::changed, this, [this](CardImport::Changes what) {
        // Only a change in sources can change the drive list, so other card-import changes leave
        // the rows alone.
        if (what & CardImport::Change::sources) rebuildDriveRows();
    });
    // Rows are rebuilt again once the registry has measured the home drive, so its figures replace
    // the unmeasured ones.
    state_.registry().measureHomeDrive(this, [this] { rebuildDriveRows(); });
    // setStep also centres the step and, on step 2, lists the drives.
    setStep(step_);
}

std::vector<OnboardingView::DriveOption> OnboardingView::driveOptions() const
{
    std::vector<DriveOption> options;
    // Choices are read afresh on every call, so the rows, the selection lookup and the hint all
    // see the current mounts.
    for (const auto& choice : state_.registry().libraryDriveChoices())
        options.push_back({QString::fromStdString(choice.id), QString::fromStdString(choice.name),
                           QString::fromStdString(choice.path.string()), choice.availableBytes, choice.totalBytes, false});
    if (!options.empty()) options.front().recommended = true;
    return options;
}

std::optional<std::filesystem::path> OnboardingView::selectedDriveURL() const
{
    if (!selectedDrive_) return std::nullopt;
    // A selected drive that is no longer listed yields no hint rather than a stale path.
    for (const auto& option : driveOptions())
        if (option.id == *selectedDrive_) return std::filesystem::path(option.path.toStdString());
    return std::nullopt;
}

// Leaving focus_ here pairs with the enter in showEvent, so a view destroyed while shown does not
// stay entered.
OnboardingView::~OnboardingView() { focus_.leave(); }

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // focus_ enters after the base handler, once the view counts as shown.
    focus_.enter();
}

void OnboardingView::hideEvent(QHideEvent* event)
{
    // focus_ leaves before the base handler hides the view.
    focus_.leave();
    QWidget::hideEvent(event);
}

// Tab and Backtab are handled by focus_, whose result says whether the move was handled.
bool OnboardingView::focusNextPrevChild(bool next) { return focus_.step(next); }

bool OnboardingView::event(QEvent* event)
{
    // The window fades the view out before it goes: the keyboard leaves it when the fade starts,
    // not once it has ended, and comes back when it is shown again meanwhile.
    if (event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "veskLeaving" && isVisible()) {
        // The property is acted on only while the view is visible, and true means leaving.
        if (property("veskLeaving").toBool()) focus_.leave();
        else focus_.enter();
    }
    return QWidget::event(event);
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event)
{
    // The page follows the viewport: laid out at its new size by now (the layout sees the resize
    // before any filter).
    if (watched == page_ && event->type() == QEvent::Resize && scroll_->viewport()->size() != centredFor_) centreStep();
    return QWidget::eventFilter(watched, event);
}

void OnboardingView::centreStep()
{
    if (!topSpace_) return;
    centredFor_ = scroll_->viewport()->size();
    // activate brings content's geometry up to date before it is measured.
    content_->layout()->activate();
    const int width = content_->width();
    // Wrapped labels need the real width to report a height. When width is 0 the size hint's
    // height is used instead.
    const int height = content_->hasHeightForWidth() && width > 0 ? content_->heightForWidth(width) : content_->sizeHint().height();
    const int margins = page_->layout()->contentsMargins().top() + page_->layout()->contentsMargins().bottom();
    // For example, with a viewport 900 high, margins of 40 + 40 and content 500 high, top is (900
    // - 80 - 500) / 2 = 160. Content taller than the room gives 0.
    const int top = std::max(0, (centredFor_.height() - margins - height) / 2);
    // An unchanged height skips the relayout.
    if (topSpace_->sizeHint().height() == top) return;
    topSpace_->changeSize(0, top, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // The spacer's new size takes effect only once the page layout is invalidated.
    page_->layout()->invalidate();
}

void OnboardingView::setStep(int step)
{
    step_ = step;
    const QWidget* focus = QApplication::focusWidget();
    // The new step takes the keyboard only if the keyboard was already in this view, so a step
    // shown while focus is elsewhere does not take it.
    const bool focusHere = focus && (focus == this || isAncestorOf(focus));
    QWidget* steps[] = {findChild<QWidget*>(QStringLiteral("onboarding.welcome")),
                        findChild<QWidget*>(QStringLiteral("onboarding.pickDrive")),
                        findChild<QWidget*>(QStringLiteral("onboarding.folderLayout"))};
    // Out-of-range steps are clamped: 0 shows the welcome and 5 the layout step. step_ keeps the
    // unclamped value, which Back then decrements.
    QWidget* current = steps[std::clamp(step_, 1, 3) - 1];
    // The new step shows before the old one hides, so focus never falls on the bare view between.
    current->show();
    for (QWidget* other : steps)
        if (other != current) other->hide();
    // Entering the drive step relists the drives, so rows reflect the mounts at that moment.
    if (step_ == 2) rebuildDriveRows();
    // Clearing centredFor_ makes centreStep measure the newly shown step even when the viewport
    // has not changed.
    centredFor_ = QSize();
    centreStep();
    // The step a button opened takes the keyboard at its first control.
    openedOn_ = nullptr;
    // openedOn_ remembers the widget that took the keyboard, so rebuildDriveRows can move it to
    // the first row once rows exist.
    if (focusHere && focusFirstStop(*current)) openedOn_ = QApplication::focusWidget();
}

void OnboardingView::selectDrive(const QString& id)
{
    selectedDrive_ = id;
    // The rows are refreshed in place, which moves the accent to the chosen row and off the
    // others.
    rebuildDriveRows();
}

void OnboardingView::finish()
{
    std::optional<YearRange> range;
    // Holding a year range passes a range whose first and last years are both the current local
    // year.
    if (holdYearRange_) {
        const std::int64_t year = dates::localFields(state_.now()).year;
        range = YearRange{year, year};
    }
    // The model may close this view while adding the library (the first library ends the first
    // run), so nothing of it is touched after these calls.
    const auto dismiss = onDismiss_;
    // Everything finish needs after addLibrary is copied into locals, and the QPointer reports
    // whether the view still exists.
    AppState& state = state_;
    const auto hint = selectedDriveURL();
    const PathTemplate layout(draftComponents_);
    const QPointer<OnboardingView> self(this);
    // The folder panel first, then the layout: a question the layout raises (libraries to
    // re-organise) opens once the panel has closed, never over it. A new folder is laid out in
    // the chosen layout from the start, so it is never asked about; a folder that carries a
    // library's sidecar keeps the layout that records, and is asked about when it differs.
    const bool added = state.registry().addLibrary(hint, range, layout);
    state.layoutChange().request(layout);
    // A successful add dismisses through the local copy of onDismiss_, never through the member.
    if (added) return dismiss();
    // If the model destroyed the view during those calls, finish stops before touching refusal_.
    if (!self) return;
    const auto& refusal = state.registry().addRefusal();
    // fresh holds only when a refusal's text differs from what is already shown, so refusing the
    // same folder again is not announced twice.
    const bool fresh = refusal && SharedTexts::addRefusal(*refusal) != refusal_->text();
    // With no refusal, the text is cleared and the line hidden.
    refusal_->setText(refusal ? SharedTexts::addRefusal(*refusal) : QString());
    refusal_->setVisible(refusal.has_value());
    if (fresh) AccessibleRole::alert(*refusal_); // heard while the keyboard is on the button
}

QWidget* OnboardingView::buildWelcome()
{
    auto* step = new QWidget(this);
    step->setObjectName(QStringLiteral("onboarding.welcome"));
    auto* column = stepColumn(step);
    column->addWidget(new RodiraMark(RodiraMark::Form::tile, 92, step), 0, Qt::AlignHCenter);
    column->addSpacing(32);
    auto* title = new TokenLabel(QStringLiteral("Welcome to Vesk"), veskFont(fonts::serif, 52), Token::textPrimary, step);
    title->setObjectName(QStringLiteral("onboarding.welcomeTitle"));
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addWidget(TokenLabel::wrapping(
                          QStringLiteral("A calm, safe place for your photos and videos \u2014 on drives you own. "
                                         "Plug in a card and your memories land somewhere organised, backed up, "
                                         "and verified. We\u2019ll set that up in two short steps."),
                          veskFont(fonts::sans, 18), Token::textSecondary, step, 470, Qt::AlignHCenter | Qt::AlignTop),
                      0, Qt::AlignHCenter);
    column->addSpacing(40);
    auto* start = new VeskPrimaryButton(QStringLiteral("Set up my first library"), step);
    start->setObjectName(QStringLiteral("onboarding.start"));
    column->addWidget(start, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto* skip = new TextButton(QStringLiteral("I already use Vesk \u2192"), veskFont(fonts::sans, 13.5),
                                Token::textMuted, step);
    skip->setObjectName(QStringLiteral("onboarding.skip"));
    skip->setAccessibleName(QStringLiteral("I already use Vesk")); // read without the arrow
    column->addWidget(skip, 0, Qt::AlignHCenter);

    // Start goes straight to the drive step; the layout step is reached only through Continue.
    connect(start, &QAbstractButton::clicked, this, [this] { setStep(2); });
    connect(skip, &QAbstractButton::clicked, this, [this] {
        const auto dismiss = onDismiss_; // the view may go while it runs
        dismiss();
    });
    return step;
}

QWidget* OnboardingView::buildPickDrive()
{
    auto* step = new QWidget(this);
    step->setObjectName(QStringLiteral("onboarding.pickDrive"));
    auto* column = stepColumn(step);
    // Two filled capsules and "Step 2 of 3". The welcome is counted as step 1 but shows no
    // progress row.
    column->addWidget(progress(2, step));
    column->addSpacing(26);
    column->addWidget(new TokenLabel(QStringLiteral("Where should your media live?"), veskFont(fonts::serif, 36),
                                     Token::textPrimary, step));
    column->addSpacing(8);
    column->addWidget(
        TokenLabel::wrapping(QStringLiteral("A library is just a folder on a drive you own. Pick the drive you want as "
                                            "your primary \u2014 you can add a backup right after."),
                             veskFont(fonts::sans, 15), Token::textSecondary, step, 480, Qt::AlignLeft | Qt::AlignTop));
    column->addSpacing(30);
    // Rows are added later by rebuildDriveRows; this step only provides their container and
    // layout.
    driveList_ = new QWidget(step);
    driveList_->setObjectName(QStringLiteral("onboarding.drives"));
    driveRows_ = new QVBoxLayout(driveList_);
    driveRows_->setContentsMargins(0, 0, 0, 0);
    driveRows_->setSpacing(12);
    column->addWidget(driveList_);
    column->addSpacing(26);

    auto* panel = new RoundedPanel({Token::raised, 1, std::nullopt, 1, 13}, step);
    auto* panelRow = new QHBoxLayout(panel);
    panelRow->setContentsMargins(18, 18, 18, 18);
    auto* panelText = new QVBoxLayout;
    panelText->setSpacing(2);
    panelText->addWidget(new TokenLabel(QStringLiteral("Hold a specific year range"),
                                        veskFont(fonts::sans, 13.5, QFont::DemiBold), Token::textPrimary, panel));
    panelText->addWidget(new TokenLabel(QStringLiteral("Optional \u2014 route imports to the right drive automatically."),
                                        veskFont(fonts::sans, 12.5), Token::textMuted, panel));
    panelRow->addLayout(panelText, 1);
    yearSwitch_ = new SmallSwitch(panel);
    yearSwitch_->setObjectName(QStringLiteral("onboarding.yearRange"));
    yearSwitch_->setAccessibleName(QStringLiteral("Hold a specific year range"));
    panelRow->addWidget(yearSwitch_);
    column->addWidget(panel);
    column->addSpacing(28);
    column->addWidget(stepFooter(QStringLiteral("Continue"), QStringLiteral("onboarding.continue"),
                                 [this] { setStep(3); }, step));

    // holdYearRange_ is read only in finish, where it decides whether a year range is passed.
    connect(yearSwitch_, &QAbstractButton::toggled, this, [this](bool on) { holdYearRange_ = on; });
    return step;
}

QWidget* OnboardingView::buildFolderLayout()
{
    auto* step = new QWidget(this);
    step->setObjectName(QStringLiteral("onboarding.folderLayout"));
    auto* column = stepColumn(step);
    column->addWidget(progress(3, step));
    column->addSpacing(24);
    column->addWidget(new TokenLabel(QStringLiteral("How should files be organised?"), veskFont(fonts::serif, 36),
                                     Token::textPrimary, step));
    column->addSpacing(8);
    column->addWidget(
        TokenLabel::wrapping(QStringLiteral("The same tidy layout is applied to every drive, every time. Drag to "
                                            "reorder \u2014 the filename always comes last."),
                             veskFont(fonts::sans, 15), Token::textSecondary, step, 500, Qt::AlignLeft | Qt::AlignTop));
    column->addSpacing(24);
    QFont caption = veskFont(fonts::sans, 11, QFont::DemiBold);
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    column->addWidget(new TokenLabel(QStringLiteral("PREVIEW"), caption, Token::textFaint, step));
    column->addSpacing(8);
    // The pill starts from the same draft the editor is given, so the two agree before any edit.
    pill_ = new PathPreviewPill(PathTemplate(draftComponents_), step);
    pill_->setObjectName(QStringLiteral("onboarding.preview"));
    column->addWidget(pill_);
    column->addSpacing(24);
    editor_ = new PathLayoutEditor(draftComponents_, step);
    column->addWidget(editor_);
    column->addSpacing(20);
    auto* note = new QHBoxLayout;
    note->setSpacing(8);
    note->addWidget(new SymbolGlyph(QStringLiteral("info.circle"), 12, Token::accent, QSize(16, 16), step), 0, Qt::AlignTop);
    note->addWidget(
        TokenLabel::wrapping(QStringLiteral("The layout only affects new imports. Existing files stay put until you "
                                            "re-organise them."),
                             veskFont(fonts::sans, 12.5), Token::textFaint, step, QWIDGETSIZE_MAX,
                             Qt::AlignLeft | Qt::AlignTop),
        1);
    column->addLayout(note);
    column->addSpacing(26);
    column->addWidget(stepFooter(QStringLiteral("Finish setup"), QStringLiteral("onboarding.finish"),
                                 [this] { finish(); }, step));
    // The refusal line starts empty and hidden, and only finish fills and shows it.
    refusal_ = TokenLabel::wrapping({}, veskFont(fonts::sans, 12), Token::clayEvent, step, QWIDGETSIZE_MAX,
                                    Qt::AlignLeft | Qt::AlignTop);
    refusal_->setObjectName(QStringLiteral("onboarding.refusal"));
    refusal_->hide();
    column->addSpacing(10);
    column->addWidget(refusal_);

    // The editor's list replaces the draft whole, and the pill is redrawn from it, so finish hands
    // over exactly what the preview shows.
    connect(editor_, &PathLayoutEditor::componentsChanged, this, [this](const std::vector<PathComponent>& list) {
        draftComponents_ = list;
        pill_->setTemplate(PathTemplate(draftComponents_));
    });
    return step;
}

QWidget* OnboardingView::progress(int filled, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("onboarding.progress"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(new StepCapsules(filled, row));
    h->addSpacing(6);
    // filled doubles as the step number in the text.
    auto* text = new TokenLabel(QStringLiteral("Step %1 of 3").arg(filled), veskFont(fonts::sans, 11.5),
                                Token::textFaint, row);
    text->setObjectName(QStringLiteral("onboarding.stepText"));
    text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    h->addWidget(text);
    h->addStretch(1);
    return row;
}

QWidget* OnboardingView::stepFooter(const QString& primaryTitle, const QString& name, std::function<void()> primary,
                                    QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* back = new TextButton(QStringLiteral("\u2190 Back"), veskFont(fonts::sans, 14, QFont::Medium), Token::textMuted,
                                row);
    // The Back name is derived from the primary's name, for example "onboarding.continue.back",
    // which rebuildDriveRows looks up for the tab order.
    back->setObjectName(name + QStringLiteral(".back"));
    back->setAccessibleName(QStringLiteral("Back")); // read without the arrow
    h->addWidget(back);
    h->addStretch(1);
    auto* button = new VeskPrimaryButton(primaryTitle, row);
    button->setObjectName(name);
    // Finishing adds the library and saves the setup; Continue only shows the next step.
    if (name == QStringLiteral("onboarding.finish")) ScreenFocus::markConsequential(*button);
    h->addWidget(button);
    // Back never goes below step 1, so on step 2 it returns to the welcome.
    connect(back, &QAbstractButton::clicked, this, [this] { setStep(std::max(step_ - 1, 1)); });
    connect(button, &QAbstractButton::clicked, this, std::move(primary));
    return row;
}

void OnboardingView::rebuildDriveRows()
{
    // Returns before the drive step has made its row layout.
    if (!driveRows_) return;
    // A drive still listed keeps its row, brought up to date in place, so the keyboard on it stays
    // put; only the rows of drives that came or went are made or removed.
    QWidget* focus = QApplication::focusWidget();
    const bool focusOnRow = focus && driveList_->isAncestorOf(focus);
    const bool focusOnView = focus == this; // no row to hold it yet (the drives are still measured)
    // hadNoRows marks the first listing, used at the end to move the keyboard from the opening
    // control onto the first row.
    const bool hadNoRows = driveRows_->count() == 0;
    int focusedAt = -1;
    std::vector<DriveRow*> old;
    // Every item is taken out and the rows collected in old, noting the index of the row that
    // holds the keyboard, if any.
    while (QLayoutItem* item = driveRows_->takeAt(0)) {
        if (auto* row = dynamic_cast<DriveRow*>(item->widget())) {
            if (focusOnRow && (row == focus || row->isAncestorOf(focus))) focusedAt = int(old.size());
            old.push_back(row);
        }
        delete item;
    }
    for (const auto& option : driveOptions()) {
        const bool selected = selectedDrive_ == option.id;
        // The first old row that fits is reused and nulled in old, so it is neither reused a
        // second time nor deleted below.
        const auto kept = std::find_if(old.begin(), old.end(), [&](DriveRow* r) { return r && r->fits(option); });
        DriveRow* row = nullptr;
        if (kept != old.end()) {
            row = *kept;
            *kept = nullptr;
            row->refresh(option, selected);
        } else {
            row = new DriveRow(option, selected, driveList_);
            const QString id = option.id;
            connect(row, &QAbstractButton::clicked, this, [this, id] { selectDrive(id); });
            if (driveList_->isVisible()) row->show(); // now, not once queued: the keyboard may go to it
        }
        driveRows_->addWidget(row);
    }
    // The row holding the keyboard went (its drive pulled, or shown anew): the keyboard goes once,
    // to the row now in its place, or the last; before the old row hides, which would pass it along
    // the step's controls first.
    if (focusedAt >= 0 && !old[std::size_t(focusedAt)]) focusedAt = -1; // kept: it holds the keyboard still
    // For example, if the third of three rows held the keyboard and its drive is gone, focusedAt
    // is 2 with 2 rows now, so the keyboard goes to row min(2, 1) = 1, the new last row. With no
    // rows left it goes to the step's first control.
    if (focusedAt >= 0) {
        if (driveRows_->count() > 0) driveRows_->itemAt(std::min(focusedAt, driveRows_->count() - 1))->widget()->setFocus(Qt::OtherFocusReason);
        else focusFirstStop(*findChild<QWidget*>(QStringLiteral("onboarding.pickDrive")));
    }
    // The entries still set in old are drives no longer listed.
    for (DriveRow* w : old) {
        if (!w) continue;
        // A row may be the button whose click is being handled: freed later.
        w->hide();
        // Unparenting removes the row from driveList_'s children at once, before it is freed on a
        // later turn.
        w->setParent(nullptr);
        w->deleteLater();
    }
    // A keyboard resting on the view itself, with the drive step showing, moves to the first row.
    if (focusOnView && step_ == 2) focusFirstStop(*driveList_);
    // Tab follows the page: the rows (made after the rest of the step), then the year switch,
    // Back and Continue.
    std::vector<QWidget*> order;
    for (int i = 0; i < driveRows_->count(); ++i) order.push_back(driveRows_->itemAt(i)->widget());
    // These names must match the object names set in buildPickDrive and stepFooter; the rows come
    // first in the chain.
    for (const char* name : {"onboarding.yearRange", "onboarding.continue.back", "onboarding.continue"})
        order.push_back(findChild<QWidget*>(QString::fromLatin1(name)));
    chainTabStops(order);
    // The step opened before its drives were listed starts on the first of them once they are.
    if (hadNoRows && focus && focus == openedOn_ && driveRows_->count() > 0)
        driveRows_->itemAt(0)->widget()->setFocus(Qt::OtherFocusReason);
}

void OnboardingView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The view does not fill its own background automatically, so the canvas colour is painted
    // here under every step.
    p.fillRect(rect(), color(Token::canvas, schemeOf(this)));
}

} // namespace vesk
