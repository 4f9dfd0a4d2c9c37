/*
 * Builds the scrolling Help & Feedback page: two action cards that hand their clicks to the
 * insights model (open the feedback sheet, open the diagnostics sheet) and a queue card that
 * reports how many feedback messages wait. The tab keeps no queue state of its own. It reads the
 * count from the model in refresh, which runs once at construction and again whenever the model's
 * changed signal carries the queue flag. The Try now link only asks the model to flush, and the
 * card then updates through that same signal rather than directly.
 */
#include "app/screens/insights/HelpFeedbackTab.h"

#include "app/design/ClearScroll.h"
#include "app/design/RoundedPanel.h"
#include "app/design/SymbolGlyph.h"
#include "app/design/TextLinkButton.h"
#include "app/design/TokenLabel.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskGhostButton.h"
#include "app/model/AppState.h"
#include "app/screens/insights/InsightsTexts.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

namespace vesk {
namespace {

// Builds one card with an icon tile, a bold title, a wrapping body and a ghost button at the top
// of the trailing edge. The button gets name as its object name so it can be looked up later, and
// clicking it runs action.
QWidget* actionCard(const QString& icon, const QString& title, const QString& body, const QString& cta,
                    const char* name, std::function<void()> action, QWidget* parent)
{
    auto* card = RoundedPanel::card(parent);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(14);
    auto* tile = new SymbolGlyph(icon, 18, Token::accent, QSize(40, 40), card);
    tile->setTile(Token::accentSoftBg, 11);
    row->addWidget(tile, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(TokenLabel::qlabel(title, veskFont(fonts::sans, 16, QFont::Bold), Token::textPrimary, card));
    auto* text = TokenLabel::qlabel(body, veskFont(fonts::sans, 13.5, QFont::Normal), Token::textMuted, card);
    text->setWordWrap(true);
    // Capping the body at 480 makes long texts wrap instead of widening the card and pushing the
    // button off the visible row.
    text->setMaximumWidth(480);
    texts->addWidget(text);
    // The texts take the width first (up to their 480); what is left goes to the gap before the
    // button, which so stays at the trailing edge.
    row->addLayout(texts, 100);
    // The fixed 12 keeps a minimum gap before the button even when the texts take the whole width
    // and the stretch shrinks to nothing.
    row->addSpacing(12);
    row->addStretch(1);
    auto* button = new VeskGhostButton(cta, 13, card);
    button->setObjectName(QString::fromLatin1(name));
    // The action is moved into the lambda, so the connection owns it. With card as the context
    // object, the connection ends when the card is destroyed.
    QObject::connect(button, &QAbstractButton::clicked, card, [action = std::move(action)] { action(); });
    row->addWidget(button, 0, Qt::AlignTop);
    return card;
}

} // namespace

HelpFeedbackTab::HelpFeedbackTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("HelpFeedbackTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // A resizable scroll area makes the page follow the viewport's width, so the wrapping texts
    // below reflow as the window is resized.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    setClearScrollContent(*scroll, page);
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(34, 34, 34, 42);
    stack->setSpacing(14);

    auto* header = new QVBoxLayout;
    header->setSpacing(7);
    header->addWidget(TokenLabel::qlabel(QStringLiteral("Help & Feedback"), veskFont(fonts::serif, 28, QFont::Normal),
                                         Token::textPrimary, page));
    auto* intro =
        TokenLabel::qlabel(QStringLiteral("Tell us what's working, what isn't, and what you'd love next. "
                                          "Everything stays on this computer and never includes your photos."),
                           veskFont(fonts::sans, 14, QFont::Normal), Token::textMuted, page);
    intro->setWordWrap(true);
    intro->setMaximumWidth(660);
    header->addWidget(intro);
    stack->addLayout(header);
    stack->addSpacing(10);

    // The feedback sheet opens with the idea kind preselected. The user can still change the kind
    // inside the sheet.
    stack->addWidget(actionCard(QStringLiteral("bubble.left.and.text.bubble.right"), QStringLiteral("Send feedback"),
                                QStringLiteral("Share an idea, report a problem, ask a question, or just say hi. "
                                               "It is queued on this computer."),
                                QStringLiteral("Open feedback…"), "openFeedback",
                                [this] { state_.insights().presentFeedback(FeedbackMessage::Kind::idea); },
                                page));
    stack->addWidget(actionCard(QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("Export diagnostics"),
                                QStringLiteral("Create one redacted file you can email us or attach to a bug "
                                               "report — no photos, filenames, or locations."),
                                QStringLiteral("Export diagnostics…"), "openDiagnostics",
                                [this] { state_.insights().presentDiagnostics(); }, page));

    // The queue card is kept as a member because refresh shows or hides it. The accessor in the
    // header also exposes it.
    queueCard_ = RoundedPanel::card(page);
    queueCard_->setObjectName(QStringLiteral("queueCard"));
    auto* queueRow = new QHBoxLayout(queueCard_);
    queueRow->setContentsMargins(16, 16, 16, 16);
    queueRow->setSpacing(9);
    auto* dot = new SymbolGlyph(QStringLiteral("circle.fill"), 7, Token::clayCamera, QSize(7, 7), queueCard_);
    dot->setObjectName(QStringLiteral("queueDot"));
    queueRow->addWidget(dot);
    // The queue line starts empty and gets its first text from the refresh call at the end of the
    // constructor.
    queueLine_ = TokenLabel::qlabel({}, veskFont(fonts::sans, 12.5, QFont::Normal), Token::textMuted, queueCard_);
    queueLine_->setObjectName(QStringLiteral("queueLine"));
    queueLine_->setWordWrap(true);
    queueRow->addWidget(queueLine_, 1);
    queueRow->addSpacing(12);
    auto* tryNow = new TextLinkButton(QStringLiteral("Try now"), 12.5, Token::accent, queueCard_);
    tryNow->setObjectName(QStringLiteral("tryNow"));
    // This lambda does not call refresh. If the flush changes the queue, the new count arrives
    // through the changed connection below.
    connect(tryNow, &QAbstractButton::clicked, this, [this] { state_.insights().flushFeedbackQueue(); });
    queueRow->addWidget(tryNow, 0, Qt::AlignVCenter);
    stack->addWidget(queueCard_);
    stack->addStretch(1);

    // Changes that lack the queue flag are ignored, so consent or other insights updates do not
    // rewrite this card.
    connect(&state_.insights(), &InsightsModel::changed, this, [this](InsightsModel::Changes what) {
        if (what & InsightsModel::Change::queue) refresh();
    });
    refresh();
}

// The text is set even when the count is zero, but the card is then hidden. For example, n = 3
// gives "3 messages queued on this computer · nothing is sent…" with the card shown, while n = 0
// hides the card.
void HelpFeedbackTab::refresh()
{
    const int n = state_.insights().queuedFeedbackCount();
    queueLine_->setText(QString::fromStdString(InsightsTexts::waitingLine(n)));
    queueCard_->setVisible(n > 0);
}

} // namespace vesk
