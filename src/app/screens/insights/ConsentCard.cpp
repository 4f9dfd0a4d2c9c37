#include "app/screens/insights/ConsentCard.h"

#include "app/design/Animations.h"
#include "app/design/ClearScroll.h"
#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/RoundedPanel.h"
#include "app/design/Scheme.h"
#include "app/design/ScreenFocus.h"
#include "app/design/ScrimInput.h"
#include "app/design/SymbolGlyph.h"
#include "app/design/TokenLabel.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskPrimaryButton.h"
#include "app/model/AppState.h"
#include "app/screens/insights/InsightsTexts.h"
#include "app/screens/insights/ShareLists.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vesk {
namespace {

constexpr int kColumnWidth = 408;
constexpr int kEdge = 40;
constexpr int kShadowX = 30, kShadowTop = 12, kShadowBottom = 48;

// A rounded surface of one fill and a 1-pixel inner border; a negative radius makes a capsule.
RoundedPanel* surface(Token fill, Token border, qreal radius, QWidget* parent)
{
    return new RoundedPanel({fill, 1, border, 1, radius, 1, {}}, parent);
}

// Three box blurs in a row along one axis of an 8-bit alpha image: close to a gaussian of the radius.
void blurAlpha(QImage& image, int radius, bool vertical)
{
    const int w = image.width(), h = image.height();
    const int lines = vertical ? w : h, length = vertical ? h : w;
    const int box = std::max(1, radius / 3);
    std::vector<int> in(static_cast<std::size_t>(length)), out(static_cast<std::size_t>(length));
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> uchar& { return vertical ? image.scanLine(i)[line] : image.scanLine(line)[i]; };
        for (int i = 0; i < length; ++i) in[std::size_t(i)] = at(i);
        for (int pass = 0; pass < 3; ++pass) {
            int sum = 0;
            for (int i = -box; i <= box; ++i) sum += in[std::size_t(std::clamp(i, 0, length - 1))];
            for (int i = 0; i < length; ++i) {
                out[std::size_t(i)] = sum / (2 * box + 1);
                sum += in[std::size_t(std::min(i + box + 1, length - 1))] - in[std::size_t(std::max(i - box, 0))];
            }
            std::swap(in, out);
        }
        for (int i = 0; i < length; ++i) at(i) = uchar(in[std::size_t(i)]);
    }
}

// The column under the card draws the card's soft shadow itself. A graphics effect would do the
// same, but one nested in the fading layer around the card makes Qt paint a device with two
// painters at once.
class ShadowColumn final : public QWidget {
public:
    using QWidget::QWidget;
    void setCard(QWidget* card) { card_ = card; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!card_ || !card_->isVisible() || card_->height() <= 0) return;
        if (shadow_.isNull() || shadowFor_ != card_->size()) {
            shadowFor_ = card_->size();
            shadow_ = makeShadow(shadowFor_);
        }
        QPainter p(this);
        p.drawImage(card_->geometry().topLeft() + QPoint(-kBlur, -kBlur + kOffsetY), shadow_);
    }

private:
    static constexpr int kBlur = 30, kOffsetY = 18;

    static QImage makeShadow(QSize size)
    {
        QImage alpha(size + QSize(2 * kBlur, 2 * kBlur), QImage::Format_Alpha8);
        alpha.fill(0);
        {
            QPainter p(&alpha);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(continuousRoundedRect(QRect(QPoint(kBlur, kBlur), size), 16), QColor(0, 0, 0, 102));
        }
        blurAlpha(alpha, kBlur, false);
        blurAlpha(alpha, kBlur, true);
        QImage shadow(alpha.size(), QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        QPainter p(&shadow);
        p.drawImage(0, 0, alpha); // black at the blurred alpha
        return shadow;
    }

    QWidget* card_ = nullptr;
    QSize shadowFor_;
    QImage shadow_;
};

// Whether a widget or one of its ancestors is drawn through a graphics effect.
bool underEffect(const QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (w->graphicsEffect()) return true;
    return false;
}

// The disclosure row: one button over its whole rounded rectangle, empty middle included.
class DisclosureRow : public QAbstractButton {
public:
    DisclosureRow(const QString& text, QWidget* parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        focusRing::track(*this);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 11, 14, 11);
        row->setSpacing(10);
        row->addWidget(new SymbolGlyph(QStringLiteral("magnifyingglass"), 13, Token::textMuted, QSize(16, 16), this));
        auto* label = TokenLabel::qlabel(text,
                                         veskFont(fonts::sans, 13, QFont::Normal), Token::textSecondary, this);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
        row->addStretch(1);
        chevron_ = new SymbolGlyph(QStringLiteral("chevron.right"), 11, Token::textFaint, QSize(14, 14), this,
                                   QFont::DemiBold);
        row->addWidget(chevron_);
    }
    void setOpen(bool open) { chevron_->setSymbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")); }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme s = schemeOf(this);
        paintBorderedSurface(p, rect(), 11, color(Token::canvas, s), color(Token::cardBorder, s));
        focusRing::paint(p, *this, rect(), 11);
    }

private:
    SymbolGlyph* chevron_;
};

QString html(const QString& text) { return text.toHtmlEscaped(); }

} // namespace

ConsentSecondaryButton::ConsentSecondaryButton(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setFont(veskFont(fonts::sans, 14, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    focusRing::track(*this);
}

QSize ConsentSecondaryButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    return {int(std::ceil(fm.horizontalAdvance(text()) + 48)), int(std::ceil(fm.height() + 24))};
}

void ConsentSecondaryButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isDown() ? 0.7 : 1.0);
    const ColorScheme s = schemeOf(this);
    paintBorderedSurface(p, rect(), 11, color(Token::raised, s), color(Token::cardBorder, s));
    p.setFont(font());
    p.setPen(color(Token::textSecondary, s));
    p.drawText(rect(), Qt::AlignCenter, text());
    focusRing::paint(p, *this, rect(), 11);
}

ConsentCard::ConsentCard(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("ConsentCard"));
    setAttribute(Qt::WA_NoMousePropagation);
    setMouseTracking(true);

    auto* column = new ShadowColumn(this);
    column_ = column;
    column_->setObjectName(QStringLiteral("consentColumn"));
    auto* stack = new QVBoxLayout(column_);
    // Room for the card's shadow, which is drawn inside the column.
    stack->setContentsMargins(kShadowX, kShadowTop, kShadowX, kShadowBottom);
    stack->setSpacing(18);

    // The pill is there from the start and shows while the model holds a summary.
    auto* pill = surface(Token::accentSoftBg, Token::accentSoftBorder, -1, column_);
    pill->setObjectName(QStringLiteral("successPill"));
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(15, 8, 15, 8);
    pillRow->setSpacing(9);
    pillRow->addWidget(new SymbolGlyph(QStringLiteral("checkmark"), 12, Token::accent, QSize(15, 15), pill, QFont::Bold));
    auto* pillText = TokenLabel::qlabel({}, veskFont(fonts::sans, 13, QFont::DemiBold), Token::accentText, pill);
    pillText->setObjectName(QStringLiteral("pillText"));
    pillRow->addWidget(pillText);
    stack->addWidget(pill, 0, Qt::AlignHCenter);
    pill_ = pill;
    pillText_ = pillText;

    card_ = surface(Token::card, Token::cardBorder, 16, column_);
    card_->setObjectName(QStringLiteral("consentCardBody"));
    column->setCard(card_);
    // The card is as tall as its content while the window has room; in a shorter window its body
    // scrolls inside it, so no text is ever squeezed or cut.
    auto* cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(1, 1, 1, 1);
    scroll_ = new QScrollArea(card_);
    scroll_->setObjectName(QStringLiteral("consentScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus); // Tab goes to the card's controls, scrolling them into view
    cardLayout->addWidget(scroll_);
    content_ = new QWidget(scroll_);
    setClearScrollContent(*scroll_, content_);
    auto* body = new QVBoxLayout(content_);
    body->setContentsMargins(27, 27, 27, 27);
    body->setSpacing(0);

    auto* tile = surface(Token::accentSoftBg, Token::accentSoftBg, 12, content_);
    tile->setFixedSize(42, 42);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new SymbolGlyph(QStringLiteral("chart.bar.xaxis"), 20, Token::accent, QSize(42, 42), tile,
                                          QFont::Medium));
    body->addWidget(tile);
    body->addSpacing(16);

    body->addWidget(TokenLabel::qlabel(QStringLiteral("Help shape Vesk?"), veskFont(fonts::serif, 25, QFont::Normal),
                                       Token::textPrimary, content_));
    body->addSpacing(9);

    // Without an analytics client the answer only records events here, and every line says so.
    const bool clientConfigured = state_.insights().analyticsClientConfigured();
    // Rich text from constants only: nothing the user or a file supplies goes in.
    const ColorScheme s = schemeOf(parent);
    const QString accent = color(Token::accent, s).name();
    auto* paragraph =
        TokenLabel::qlabel({}, veskFont(fonts::sans, 13.5, QFont::Normal), Token::textSecondary, content_);
    paragraph->setObjectName(QStringLiteral("consentBody"));
    paragraph->setTextFormat(Qt::RichText);
    paragraph->setWordWrap(true);
    paragraph->setText(html(QString::fromStdString(InsightsTexts::consentBodyLead(clientConfigured))) + QStringLiteral("<b>") + html(QStringLiteral("anonymous usage stats")) +
                       QStringLiteral("</b>") +
                       html(QStringLiteral(" — counts and categories only — so we can fix problems and build the right things. ")) +
                       QStringLiteral("<span style=\"font-weight:600; color:%1\">").arg(accent) +
                       html(QStringLiteral("We never see your photos, filenames, or folders.")) + QStringLiteral("</span>"));
    body->addWidget(paragraph);
    body->addSpacing(16);

    auto* disclosureRow =
        new DisclosureRow(QString::fromStdString(InsightsTexts::consentDisclosure(clientConfigured)), content_);
    disclosureRow->setObjectName(QStringLiteral("disclosure"));
    disclosureRow->setAccessibleName(QString::fromStdString(InsightsTexts::consentDisclosure(clientConfigured)));
    disclosure_ = disclosureRow;
    body->addWidget(disclosure_);
    // The lists open 12 below the row and keep the row's 18 to the buttons.
    listsBox_ = new QWidget(content_);
    auto* listsLayout = new QVBoxLayout(listsBox_);
    listsLayout->setContentsMargins(0, 12, 0, 0);
    lists_ = new ShareLists(listsBox_);
    lists_->setObjectName(QStringLiteral("shareLists"));
    listsLayout->addWidget(lists_);
    listsBox_->hide();
    body->addWidget(listsBox_);
    body->addSpacing(18);
    connect(disclosure_, &QAbstractButton::clicked, this, [this] { toggleDetails(); });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(11);
    auto* notNow = new ConsentSecondaryButton(QStringLiteral("Not now"), content_);
    notNow->setObjectName(QStringLiteral("notNow"));
    auto* share = new VeskPrimaryButton(
        QString::fromStdString(InsightsTexts::consentAcceptButton(clientConfigured)), content_);
    share->setObjectName(QStringLiteral("shareStats"));
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(notNow), static_cast<QAbstractButton*>(share)}) {
        ScreenFocus::markConsequential(*b); // each answers the consent question
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        buttons->addWidget(b, 1);
    }
    // Equal halves while they hold the primary label with its insets; in a narrower card (a short
    // window adds the scroll bar) "Not now" gives way first.
    share->setMinimumWidth(share->sizeHint().width());
    connect(notNow, &QAbstractButton::clicked, this, [this] { state_.insights().setUsageConsent(false); });
    connect(share, &QAbstractButton::clicked, this, [this] { state_.insights().setUsageConsent(true); });
    body->addLayout(buttons);
    body->addSpacing(13);

    auto* footnote = TokenLabel::qlabel(
        QString::fromStdString(InsightsTexts::consentFootnote(clientConfigured)),
        veskFont(fonts::sans, 11.5, QFont::Normal), Token::textFaint, content_);
    footnote->setObjectName(QStringLiteral("consentFootnote"));
    footnote->setWordWrap(true);
    footnote->setAlignment(Qt::AlignHCenter);
    body->addWidget(footnote);

    stack->addWidget(card_);
    connect(&state_.insights(), &InsightsModel::changed, this, [this](InsightsModel::Changes what) {
        if (what & InsightsModel::Change::lastBackup) updatePill();
    });
    updatePill();
    if (parent) setGeometry(parent->rect());
    placeColumn();
}

ConsentCard::~ConsentCard()
{
    stopWaiting();
    focus_.leave();
}

void ConsentCard::updatePill()
{
    const auto& summary = state_.insights().lastBackup();
    static_cast<TokenLabel*>(pillText_)->setText(summary ? QString::fromStdString(InsightsTexts::successPill(*summary))
                                                         : QString());
    pill_->setVisible(summary.has_value());
    placeColumn();
}

void ConsentCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The keyboard moved once at the run's end: it does not move again by itself.
    if (ScreenFocus* screen = ScreenFocus::of(*window()); screen && screen->onControl()) waitForKey();
    else focus_.enter();
}

void ConsentCard::hideEvent(QHideEvent* event)
{
    stopWaiting();
    focus_.leave();
    QWidget::hideEvent(event);
}

void ConsentCard::waitForKey()
{
    if (waiting_) return;
    waiting_ = true;
    qApp->installEventFilter(this);
    // Said to assistive software, which hears of the card though the keyboard is not on it yet.
    QAccessibleEvent shown(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&shown);
}

void ConsentCard::stopWaiting()
{
    if (!waiting_) return;
    waiting_ = false;
    qApp->removeEventFilter(this);
}

bool ConsentCard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (!waiting_ || (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride))
        return QWidget::eventFilter(watched, event);
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || target->window() != window()) return false;
    if (target == this || isAncestorOf(target)) {
        stopWaiting(); // a click put the keyboard into the card
        return false;
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool modifier = key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta;
    if (type == QEvent::KeyPress && !modifier) {
        stopWaiting();
        focus_.enter();
        if (key == Qt::Key_Backtab) focus_.step(false);
    }
    event->accept();
    return true;
}

bool ConsentCard::focusNextPrevChild(bool next) { return focus_.step(next); }

void ConsentCard::toggleDetails()
{
    showDetails_ = !showDetails_;
    static_cast<DisclosureRow*>(disclosure_)->setOpen(showDetails_);
    listsBox_->setVisible(showDetails_);
    // No fade while the whole layer still fades in: effects nested in effects paint badly.
    if (showDetails_ && animations::enabled() && !underEffect(lists_)) {
        auto* effect = new QGraphicsOpacityEffect(lists_);
        lists_->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", lists_);
        fade->setDuration(animations::duration(200));
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setEasingCurve(QEasingCurve::InOutQuad);
        connect(fade, &QPropertyAnimation::finished, lists_, [this] { lists_->setGraphicsEffect(nullptr); });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    placeColumn();
}

void ConsentCard::placeColumn()
{
    const int cardWidth = std::max(0, std::min(kColumnWidth, width() - 2 * kEdge));
    const int w = cardWidth + 2 * kShadowX;
    column_->setFixedWidth(w);
    // The card's full height is its content's at the card's width (inside its 1-pixel border).
    content_->layout()->activate();
    const int inner = std::max(0, cardWidth - 2);
    const int contentHeight = content_->layout()->hasHeightForWidth() ? content_->layout()->heightForWidth(inner)
                                                                      : content_->sizeHint().height();
    const int pillRoom = pill_->isVisibleTo(this) ? pill_->sizeHint().height() + 18 : 0;
    const int room = std::max(0, height() - 2 * kEdge);
    const int cardHeight = std::max(0, std::min(contentHeight + 2, room - pillRoom));
    card_->setFixedHeight(cardHeight);
    const int h = pillRoom + cardHeight + kShadowTop + kShadowBottom;
    // Centre the visible content, not the shadow room.
    const int y = (height() - (h - kShadowTop - kShadowBottom)) / 2 - kShadowTop;
    column_->setGeometry((width() - w) / 2, y, w, h);
    column_->update();
}

void ConsentCard::resizeEvent(QResizeEvent*) { placeColumn(); }

bool ConsentCard::event(QEvent* event)
{
    // The card's own widgets take their keys first; whatever they leave stops here, short of the
    // window beneath.
    return eatScrimInput(*event, ScrimKeys::eat) || QWidget::event(event);
}

void ConsentCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 128));
}

} // namespace vesk
