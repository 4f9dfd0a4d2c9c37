#include "app/screens/settings/RelayoutProgressOverlay.h"

#include "app/design/RoundedPanel.h"
#include "app/design/ScreenFocus.h"
#include "app/design/Scheme.h"
#include "app/design/ScrimInput.h"
#include "app/design/SymbolGlyph.h"
#include "app/design/TokenLabel.h"
#include "app/design/VerifySweep.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskPrimaryButton.h"
#include "app/design/VeskProgressBar.h"
#include "app/model/AppState.h"
#include "app/screens/settings/TemplateChangeTexts.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk {
namespace {

constexpr int kPadding = 36;
constexpr int kRunningTextWidth = 380;
constexpr int kWideWidth = 420;

QVBoxLayout* column(QWidget* w)
{
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    return v;
}

} // namespace

RelayoutProgressOverlay::RelayoutProgressOverlay(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("RelayoutProgressOverlay"));
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);

    card_ = RoundedPanel::surface(Token::canvas, 18, this);
    card_->setObjectName(QStringLiteral("relayoutCard"));
    auto* body = new QVBoxLayout(card_);
    body->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    body->setSpacing(0);

    running_ = new QWidget(card_);
    running_->setObjectName(QStringLiteral("runningColumn"));
    auto* r = column(running_);
    r->addWidget(new VerifySweep(VerifySweep::Config{{96, 118, 104, 124}, 14, 11, 0.45, 1.5, {0, 0.16, 0.32, 0.48}},
                                 running_),
                 0, Qt::AlignHCenter);
    runningTitle_ = new TokenLabel(QStringLiteral("Re-organizing your library"), veskFont(fonts::serif, 24),
                                   Token::textPrimary, running_);
    r->addWidget(runningTitle_, 0, Qt::AlignHCenter);
    auto* explain = new TokenLabel(
        QStringLiteral("Moving each file into the new layout and verifying. Don't unplug your drives."),
        veskFont(fonts::sans, 13), Token::textMuted, running_);
    explain->setWordWrap(kRunningTextWidth, Qt::AlignHCenter | Qt::AlignTop);
    r->addWidget(explain, 0, Qt::AlignHCenter);
    bar_ = new VeskProgressBar(0, Token::accent, Token::hairline, 8, running_);
    bar_->setObjectName(QStringLiteral("relayoutProgress"));
    r->addWidget(bar_, 0, Qt::AlignHCenter);
    status_ = new TokenLabel(QString(), veskFont(fonts::mono, 11), Token::textSecondary, running_);
    status_->setObjectName(QStringLiteral("relayoutStatus"));
    status_->setElideMiddle(true);
    r->addWidget(status_, 0, Qt::AlignHCenter);
    body->addWidget(running_);

    finished_ = new QWidget(card_);
    finished_->setObjectName(QStringLiteral("finishedColumn"));
    auto* f = column(finished_);
    check_ = new SymbolGlyph(QStringLiteral("checkmark.circle.fill"), 44, Token::accent, QSize(56, 56), finished_);
    warning_ = new SymbolGlyph(QStringLiteral("exclamationmark.triangle.fill"), 44, Token::clayEvent, QSize(56, 56),
                               finished_);
    f->addWidget(check_, 0, Qt::AlignHCenter);
    f->addWidget(warning_, 0, Qt::AlignHCenter);
    finishedTitle_ = new TokenLabel(QString(), veskFont(fonts::serif, 24), Token::textPrimary, finished_);
    f->addWidget(finishedTitle_, 0, Qt::AlignHCenter);
    message_ = new TokenLabel(QString(), veskFont(fonts::sans, 13), Token::textMuted, finished_);
    message_->setObjectName(QStringLiteral("relayoutMessage"));
    message_->setWordWrap(kWideWidth, Qt::AlignHCenter | Qt::AlignTop);
    f->addWidget(message_, 0, Qt::AlignHCenter);
    auto* done = new VeskPrimaryButton(QStringLiteral("Done"), finished_);
    done->setObjectName(QStringLiteral("doneButton"));
    // The label is at least 120 wide: the button adds its padding around that.
    const int textWidth = QFontMetrics(done->font()).horizontalAdvance(done->text());
    done->setMinimumWidth(done->sizeHint().width() + std::max(0, 120 - textWidth));
    done_ = done;
    f->addWidget(done_, 0, Qt::AlignHCenter);
    body->addWidget(finished_);

    connect(done_, &QAbstractButton::clicked, this, [this] {
        // The keyboard goes back to the screen beneath before the layer fades, never to nothing
        // (from where the next Tab would reach the sidebar).
        if (ScreenFocus* screen = ScreenFocus::of(*window()); screen && (hasFocus() || isAncestorOf(focusWidget())))
            screen->takeKeyboard();
        state_.layoutChange().dismissMessage();
    });
    connect(&state_.layoutChange(), &LayoutChange::changed, this, [this](LayoutChange::Changes what) {
        if (what & (LayoutChange::Change::run | LayoutChange::Change::progress | LayoutChange::Change::outcome)) refresh();
    });

    if (parent) setGeometry(parent->rect());
    refresh();
}

void RelayoutProgressOverlay::refresh()
{
    const bool running = state_.layoutChange().running();
    running_->setVisible(running);
    finished_->setVisible(!running);
    bar_->setValue(state_.layoutChange().fraction());
    status_->setText(TemplateChangeTexts::statusLine(state_.layoutChange().status()));
    // A run in which files failed says so in its title and symbol, not only in the message.
    const int failures = state_.layoutChange().failureCount();
    const bool failed = TemplateChangeTexts::finishedSymbol(failures) != QStringLiteral("checkmark.circle.fill");
    check_->setVisible(!failed);
    warning_->setVisible(failed);
    finishedTitle_->setText(TemplateChangeTexts::finishedTitle(failures));
    message_->setText(TemplateChangeTexts::message(state_.layoutChange().message()));
    // Named for assistive software by what it shows.
    setAccessibleName(title());
    // The work ended: Done takes the keyboard, also in a window that is not active now (the sheet
    // that started the run had it a moment ago), which gives it to Done when it comes back.
    if (wasRunning_ && !running) done_->setFocus(Qt::OtherFocusReason);
    wasRunning_ = running;
    placeCard();
}

bool RelayoutProgressOverlay::showsRunning() const { return running_->isVisibleTo(card_); }
QString RelayoutProgressOverlay::title() const { return showsRunning() ? runningTitle_->text() : finishedTitle_->text(); }
QString RelayoutProgressOverlay::statusText() const { return showsRunning() ? status_->text() : QString(); }
QString RelayoutProgressOverlay::messageText() const { return showsRunning() ? QString() : message_->text(); }
QString RelayoutProgressOverlay::symbol() const
{
    if (showsRunning()) return {};
    return warning_->isVisibleTo(finished_) ? warning_->symbol() : check_->symbol();
}
double RelayoutProgressOverlay::progress() const { return bar_->value(); }

void RelayoutProgressOverlay::placeCard()
{
    const int w = std::max(0, std::min(kCardMaxWidth, width() - 2 * kEdge));
    const int inner = std::max(0, w - 2 * kPadding);
    bar_->setFixedWidth(std::min(kWideWidth, inner));
    // As wide as its text, up to the limit, so a short status sits centred like the lines above.
    const int textWidth = QFontMetrics(veskFont(fonts::mono, 11)).horizontalAdvance(status_->text()) + 2;
    status_->setFixedWidth(std::min({kWideWidth, inner, textWidth}));
    card_->layout()->activate();
    const int wanted = card_->layout()->hasHeightForWidth() ? card_->layout()->totalHeightForWidth(w)
                                                            : card_->layout()->totalSizeHint().height();
    const int h = std::min(wanted, std::max(0, height() - 2 * kEdge));
    card_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void RelayoutProgressOverlay::resizeEvent(QResizeEvent*) { placeCard(); }

void RelayoutProgressOverlay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Keys go to the layer, not to the screen under it.
    takeKeyboard();
}

void RelayoutProgressOverlay::takeKeyboard()
{
    if (state_.layoutChange().running()) setFocus(Qt::OtherFocusReason);
    else done_->setFocus(Qt::OtherFocusReason);
}

bool RelayoutProgressOverlay::focusNextPrevChild(bool)
{
    // Tab stays on the layer: the Done button when it is shown, else the layer itself.
    if (finished_->isVisibleTo(this)) done_->setFocus(Qt::TabFocusReason);
    else setFocus(Qt::TabFocusReason);
    return true;
}

bool RelayoutProgressOverlay::event(QEvent* event)
{
    // The window coming back: whatever the screen beneath did meanwhile, the layer's own button
    // (or the layer, while the work runs) has the keyboard.
    if (event->type() == QEvent::WindowActivate && isVisible()) takeKeyboard();
    // Tab and Shift+Tab on the layer itself reach Done once it is there.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            focusNextPrevChild(key == Qt::Key_Tab);
            event->accept();
            return true;
        }
    }
    // The scrim holds the keyboard too: no shortcut of the window beneath runs meanwhile.
    return eatScrimInput(*event, ScrimKeys::eat) || QWidget::event(event);
}

void RelayoutProgressOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, qRound(0.35 * 255)));
}

} // namespace vesk
