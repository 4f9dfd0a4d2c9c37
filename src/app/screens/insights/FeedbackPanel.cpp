/*
 * Builds a modal feedback sheet with two stacked parts. The first is a composer where the user
 * picks a kind, writes a message, optionally gives an email and chooses whether to attach
 * diagnostics. The second is a confirmation that replaces the composer once the feedback is sent.
 * The chosen kind and the attach choice live in kind_ and attach_; setKind and the attach row's
 * toggle write them, and updateComposer mirrors them onto the chips, the tick and the Send button.
 * send() hands everything to the insights model, fills in the confirmation and resizes the sheet
 * to fit it.
 */
#include "app/screens/insights/FeedbackPanel.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/Hairline.h"
#include "app/design/RoundedPanel.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolButton.h"
#include "app/design/SymbolGlyph.h"
#include "app/design/TextLinkButton.h"
#include "app/design/TickBox.h"
#include "app/design/TokenBar.h"
#include "app/design/TokenLabel.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskPrimaryButton.h"
#include "app/model/AppState.h"
#include "app/screens/insights/InsightsTexts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace vesk {
namespace {

using Kind = FeedbackMessage::Kind;

// A checkable pill for one feedback kind: filled with the accent colour when checked, an outlined
// raised surface otherwise. No button group is involved; the panel's setKind keeps exactly one
// chip checked.
class KindChip : public QAbstractButton {
public:
    KindChip(Kind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind)
    {
        setText(QString::fromStdString(title(kind)));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // Tall enough for a bold 13-point line plus 9 points above and below. The bold metrics are
        // used even for unchecked chips, so the height never changes with the state.
        setFixedHeight(QFontMetrics(veskFont(fonts::sans, 13, QFont::Bold)).height() + 18);
        focusRing::track(*this);
    }
    Kind kind() const { return kind_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme s = schemeOf(this);
        const bool on = isChecked();
        p.fillPath(continuousRoundedRect(rect(), 9), color(on ? Token::accent : Token::raised, s));
        // Only unchecked chips get the border stroke; a checked chip is the accent fill alone.
        if (!on) p.strokePath(insetStrokePath(rect(), 9, 1), QPen(color(Token::cardBorder, s), 1));
        // The weight switches between bold and demibold with the state, inside the height already
        // fixed from the bold metrics.
        p.setFont(veskFont(fonts::sans, 13, on ? QFont::Bold : QFont::DemiBold));
        p.setPen(color(on ? Token::onAccent : Token::textMuted, s));
        p.drawText(rect(), Qt::AlignCenter, text());
        // A filled chip uses the on-accent focus ring so the ring stays distinct from the accent
        // fill.
        if (on) focusRing::paintOnAccent(p, *this, rect(), 9);
        else focusRing::paint(p, *this, rect(), 9);
    }

private:
    Kind kind_;
};

// The attach row: one checkable button over its whole surface, flipped by a click anywhere on it or
// by Space; "Preview" on it is a button of its own, and the next Tab stop.
class AttachRow : public QAbstractButton {
public:
    // The whole row toggles on a click or Space. Its own focus ring, with an 11-point radius,
    // matches the painted surface.
    explicit AttachRow(QWidget* parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        focusRing::attach(*this, 11);
    }
    // Size hints come from the row's own layout, so the row is as tall as its tick, title,
    // wrapping description and Preview link need at the given width. Without a layout they fall
    // back to an empty size or -1.
    QSize sizeHint() const override { return layout() ? layout()->totalSizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->totalMinimumSize() : QSize(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int w) const override { return layout() ? layout()->totalHeightForWidth(w) : -1; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme s = schemeOf(this);
        // The surface is the only painting; the children draw the tick and the texts on top of it.
        paintBorderedSurface(p, rect(), 11, color(Token::raised, s), color(Token::cardBorder, s));
    }
};

// An input drawn on its surface: no frame, no background of its own.
void bare(QWidget* input)
{
    // Base is the colour an input fills its text area with. Making it transparent and turning off
    // auto-fill lets the rounded surface underneath show through.
    QPalette pal = input->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    input->setPalette(pal);
    input->setAutoFillBackground(false);
}

// The confirmation's status row: a hairline rule along its top edge.
class StatusRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Only the top 1-point line is painted. The row's layout adds a 15-point top margin so the
        // contents sit below it.
        p.fillRect(QRect(0, 0, width(), 1), color(Token::hairline, schemeOf(this)));
    }
};

} // namespace

QString FeedbackPanel::placeholder(Kind kind)
{
    // One sample message per kind. A value outside the four named kinds falls through to an empty
    // placeholder.
    switch (kind) {
    case Kind::idea: return QStringLiteral("A calendar view that groups by shoot would be lovely…");
    case Kind::problem: return QStringLiteral("The card sometimes isn't detected until I reopen Vesk…");
    case Kind::question: return QStringLiteral("How do I move a library to a new drive?");
    case Kind::praise: return QStringLiteral("The verified-copy flow gives me real peace of mind.");
    }
    return {};
}

// Builds the composer and the hidden confirmation in one vertical layout and connects model queue
// changes to the queued count. It ends by applying the model's draft kind, which also sets the
// placeholder and Send's enabled state.
FeedbackPanel::FeedbackPanel(AppState& state, QWidget* parent) : QDialog(parent), state_(state)
{
    setObjectName(QStringLiteral("sheet_FeedbackPanel"));
    setWindowTitle(QStringLiteral("Send Feedback"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Composer.
    // The composer: the header over a hairline across the whole sheet, then the form.
    auto* composer = composer_ = new QWidget(this);
    auto* composerStack = new QVBoxLayout(composer);
    composerStack->setContentsMargins(0, 0, 0, 0);
    composerStack->setSpacing(0);
    auto* header = new QWidget(composer);
    header->setObjectName(QStringLiteral("feedbackHeader"));
    auto* head = new QHBoxLayout(header);
    head->setContentsMargins(20, 16, 20, 16);
    head->setSpacing(10);
    head->addWidget(new SymbolGlyph(QStringLiteral("bubble.left.and.text.bubble.right"), 16, Token::accent, QSize(20, 20), header));
    head->addWidget(TokenLabel::qlabel(QStringLiteral("Send feedback"), veskFont(fonts::serif, 19, QFont::Normal),
                                       Token::textPrimary, header));
    head->addStretch(1);
    auto* close = new SymbolButton(QStringLiteral("xmark"), 13, Token::textFaint, header);
    close->setObjectName(QStringLiteral("close"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(close->toolTip());
    // Goes through this class's reject(), so the model hears of the dismissal before the dialog
    // closes.
    connect(close, &QAbstractButton::clicked, this, [this] { reject(); });
    head->addWidget(close);
    composerStack->addWidget(header);
    auto* rule = new Hairline(composer);
    rule->setObjectName(QStringLiteral("headerRule"));
    composerStack->addWidget(rule);
    auto* c = new QVBoxLayout;
    c->setContentsMargins(20, 0, 20, 20); // nothing on top: the header's rule is the gap
    c->setSpacing(0);
    composerStack->addLayout(c);
    auto* kindCaption = TokenLabel::eyebrow(QStringLiteral("What kind?"), composer, TokenLabel::Layout::qlabel);
    kindCaption->setObjectName(QStringLiteral("kindCaption"));
    c->addWidget(kindCaption);
    c->addSpacing(9);
    auto* chipRow = new QHBoxLayout;
    chipRow->setSpacing(8);
    // The chips are created in this fixed order with equal stretch, so they share the row's width
    // evenly.
    for (Kind k : {Kind::idea, Kind::problem, Kind::question, Kind::praise}) {
        auto* chip = new KindChip(k, composer);
        chip->setObjectName(QStringLiteral("chip_") + QString::fromStdString(toString(k)));
        // The click has already toggled the chip. setKind then sets every chip's state, so
        // clicking the chip that is already checked leaves it checked instead of clearing it.
        connect(chip, &QAbstractButton::clicked, this, [this, k] { setKind(k); });
        chipRow->addWidget(chip, 1);
        chips_.push_back(chip);
    }
    c->addLayout(chipRow);
    c->addSpacing(18);
    auto* editorSurface = RoundedPanel::surface(Token::canvas, 11, composer);
    editorSurface->setObjectName(QStringLiteral("editorSurface"));
    auto* editorLayout = new QVBoxLayout(editorSurface);
    editorLayout->setContentsMargins(10, 7, 10, 7);
    editor_ = new QPlainTextEdit(editorSurface);
    editor_->setObjectName(QStringLiteral("feedbackText"));
    editor_->setAccessibleName(QStringLiteral("Feedback"));
    editor_->setFont(veskFont(fonts::sans, 14));
    editor_->setFrameShape(QFrame::NoFrame);
    bare(editor_);
    // A plain-text edit draws its text in a viewport, and that viewport's fill is turned off too,
    // or it would paint over the surface.
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setTabChangesFocus(true); // Tab leaves the text for the next control, as everywhere
    focusRing::attach(*editor_, *editorSurface, 11);
    // About five lines of room before the editor starts scrolling, whatever the message length.
    editorSurface->setMinimumHeight(108);
    // Every edit re-checks whether Send should be enabled.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { updateComposer(); });
    editorLayout->addWidget(editor_);
    c->addWidget(editorSurface);
    c->addSpacing(6);
    auto* textHint = TokenLabel::qlabel(QStringLiteral("What happened, or what would you love Vesk to do?"),
                                        veskFont(fonts::sans, 11.5, QFont::Normal), Token::textFaint, composer);
    textHint->setObjectName(QStringLiteral("textHint"));
    c->addWidget(textHint);
    c->addSpacing(16);
    auto* emailSurface = RoundedPanel::surface(Token::canvas, 11, composer);
    emailSurface->setObjectName(QStringLiteral("emailSurface"));
    auto* emailRow = new QHBoxLayout(emailSurface);
    emailRow->setContentsMargins(14, 11, 14, 11);
    emailRow->setSpacing(10);
    emailRow->addWidget(new SymbolGlyph(QStringLiteral("envelope"), 14, Token::textFaint, QSize(18, 18), emailSurface));
    email_ = new QLineEdit(emailSurface);
    email_->setObjectName(QStringLiteral("feedbackEmail"));
    email_->setPlaceholderText(QStringLiteral("you@example.com"));
    email_->setAccessibleName(QStringLiteral("Email (optional)"));
    email_->setFont(veskFont(fonts::sans, 13.5));
    email_->setFrame(false);
    focusRing::attach(*email_, *emailSurface, 11);
    bare(email_);
    emailRow->addWidget(email_, 1);
    emailRow->addWidget(TokenLabel::qlabel(QStringLiteral("optional"), veskFont(fonts::sans, 11, QFont::DemiBold),
                                           Token::textFaint, emailSurface));
    c->addWidget(emailSurface);
    c->addSpacing(8);
    auto* emailHint = TokenLabel::qlabel(QStringLiteral("Only if you'd like a reply. We never use it for anything else."),
                                         veskFont(fonts::sans, 11.5, QFont::Normal), Token::textFaint, composer);
    emailHint->setObjectName(QStringLiteral("emailHint"));
    c->addWidget(emailHint);
    c->addSpacing(16);

    attachRow_ = new AttachRow(composer);
    auto* attachRow = attachRow_;
    attachRow->setObjectName(QStringLiteral("attachRow"));
    attachRow->setAccessibleName(QStringLiteral("Attach diagnostics"));
    // The row's toggled state feeds attach_. updateComposer writes the value back to the row,
    // which emits nothing because the state is unchanged, and to the tick.
    connect(attachRow, &QAbstractButton::toggled, this, [this](bool on) {
        attach_ = on;
        updateComposer();
    });
    auto* a = new QHBoxLayout(attachRow);
    a->setContentsMargins(13, 13, 13, 13);
    a->setSpacing(11);
    // The attach row's check box: a 19-point tick, only a ring when off (a faint one in the dark
    // scheme, where the chrome border would not show on the raised row), 1 point low so it is level
    // with the first text line. It only shows the state: the row takes the clicks and the focus.
    attachMark_ = new TickBox({19, 5, 11, Token::chromeBorder, std::nullopt, 1, Token::textFaint}, attachRow);
    attachMark_->setAttribute(Qt::WA_TransparentForMouseEvents);
    attachMark_->setFocusPolicy(Qt::NoFocus);
    attachMark_->setObjectName(QStringLiteral("attachMark"));
    a->addWidget(attachMark_, 0, Qt::AlignTop);
    auto* attachTexts = new QVBoxLayout;
    attachTexts->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(0);
    for (auto* piece : {TokenLabel::qlabel(QStringLiteral("Attach diagnostics "),
                                           veskFont(fonts::sans, 13, QFont::DemiBold), Token::textPrimary, attachRow),
                        TokenLabel::qlabel(QStringLiteral("· helps us debug"), veskFont(fonts::sans, 13, QFont::Normal),
                                           Token::textFaint, attachRow)}) {
        // The title pieces let mouse events through, so clicking the words toggles the row just as
        // clicking its surface does.
        piece->setAttribute(Qt::WA_TransparentForMouseEvents);
        titleLine->addWidget(piece);
    }
    titleLine->addStretch(1);
    attachTexts->addLayout(titleLine);
    // The environment description from InsightsTexts comes first, followed directly by the fixed
    // privacy words.
    auto* attachText = TokenLabel::qlabel(QString::fromStdString(InsightsTexts::attachDescription(state_.environment())) +
                                              QStringLiteral("no photos, no filenames."),
                                          veskFont(fonts::sans, 12, QFont::Normal), Token::textMuted, attachRow);
    attachText->setWordWrap(true);
    attachText->setAttribute(Qt::WA_TransparentForMouseEvents);
    attachTexts->addWidget(attachText);
    auto* preview = new TextLinkButton(QStringLiteral("Preview"), 12, Token::accent, attachRow);
    preview->setObjectName(QStringLiteral("preview"));
    // Preview is a child button that keeps its own mouse events, so clicking it opens the report
    // for inspection without toggling the row. Only a failure shows, in the error line under the
    // row; a success clears it.
    connect(preview, &QAbstractButton::clicked, this, [this] {
        const auto error = state_.insights().inspectDiagnostics().error;
        errorLine_->setText(error ? QString::fromStdString(InsightsTexts::saveFailed(*error)) : QString());
        errorLine_->setVisible(error.has_value());
    });
    attachTexts->addSpacing(1);
    attachTexts->addWidget(preview, 0, Qt::AlignLeft);
    a->addLayout(attachTexts, 1);
    c->addWidget(attachRow);
    // Hidden until an inspect from Preview fails, and hidden again after the next successful one.
    errorLine_ = TokenLabel::qlabel({}, veskFont(fonts::sans, 12, QFont::Normal), Token::clayEvent, composer);
    errorLine_->setObjectName(QStringLiteral("errorLine"));
    errorLine_->setWordWrap(true);
    errorLine_->hide();
    c->addWidget(errorLine_);
    c->addSpacing(18);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(14);
    footer->addWidget(new SymbolGlyph(QStringLiteral("lock.fill"), 12, Token::textMuted, QSize(14, 14), composer));
    auto* note = TokenLabel::qlabel(QString::fromStdString(InsightsTexts::queueNote()), veskFont(fonts::sans, 12, QFont::Normal),
                                    Token::textMuted, composer);
    note->setObjectName(QStringLiteral("queueNote"));
    note->setWordWrap(true);
    footer->addWidget(note, 1);
    send_ = new VeskPrimaryButton(QStringLiteral("Send"), composer);
    send_->setSymbol(QStringLiteral("paperplane.fill"));
    send_->setObjectName(QStringLiteral("send"));
    // Starts disabled through the constructor's final setKind, which runs updateComposer on the
    // still empty editor.
    connect(send_, &QAbstractButton::clicked, this, [this] { send(); });
    footer->addWidget(send_);
    c->addLayout(footer);
    outer->addWidget(composer);

    // Confirmation: as tall as its own content, the status row ending in "Done".
    confirmation_ = new QWidget(this);
    confirmation_->setObjectName(QStringLiteral("confirmation"));
    auto* d = new QVBoxLayout(confirmation_);
    d->setContentsMargins(22, 22, 22, 22);
    d->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setSpacing(13);
    auto* badge = new SymbolGlyph(QStringLiteral("clock"), 21, Token::clayCamera, QSize(44, 44), confirmation_);
    // The badge uses the same clay colour as its glyph, at 0.16 strength as a soft tile behind it.
    badge->setTile(Token::clayCamera, -1, 0.16);
    top->addWidget(badge, 0, Qt::AlignVCenter);
    auto* words = new QVBoxLayout;
    words->setSpacing(3);
    // thanks_, queued_ and tag_ start empty; send() fills them, and the queue connection below
    // keeps queued_ current.
    thanks_ = TokenLabel::qlabel({}, veskFont(fonts::serif, 20, QFont::Normal), Token::textPrimary, confirmation_);
    thanks_->setObjectName(QStringLiteral("thanks"));
    words->addWidget(thanks_);
    auto* saved = TokenLabel::qlabel(QStringLiteral("Your feedback is queued on this computer. Nothing is lost, and "
                                                    "nothing is sent while no delivery is configured."),
                                     veskFont(fonts::sans, 12.5, QFont::Normal), Token::textMuted, confirmation_);
    saved->setObjectName(QStringLiteral("savedNote"));
    saved->setWordWrap(true);
    words->addWidget(saved);
    top->addLayout(words, 1);
    d->addLayout(top);
    d->addSpacing(16);
    auto* status = new StatusRow(confirmation_);
    status->setObjectName(QStringLiteral("statusRow"));
    auto* info = new QHBoxLayout(status);
    // The 15-point top margin keeps the dot, labels and Done clear of the hairline StatusRow
    // paints along its top edge.
    info->setContentsMargins(0, 15, 0, 0);
    info->setSpacing(9);
    auto* dot = new SymbolGlyph(QStringLiteral("circle.fill"), 7, Token::clayCamera, QSize(7, 7), status);
    dot->setObjectName(QStringLiteral("statusDot"));
    info->addWidget(dot);
    queued_ = TokenLabel::qlabel({}, veskFont(fonts::sans, 12, QFont::Normal), Token::textMuted, status);
    queued_->setObjectName(QStringLiteral("queuedLabel"));
    info->addWidget(queued_);
    auto* bar = new TokenBar(Token::hairline, QSize(1, 12), status);
    bar->setObjectName(QStringLiteral("statusBar"));
    info->addWidget(bar);
    tag_ = TokenLabel::qlabel({}, veskFont(fonts::mono, 12, QFont::Normal), Token::textMuted, status);
    tag_->setObjectName(QStringLiteral("kindTag"));
    info->addWidget(tag_);
    info->addStretch(1);
    auto* doneButton = new TextLinkButton(QStringLiteral("Done"), 13, Token::accent, status);
    doneButton->setObjectName(QStringLiteral("done"));
    // Done closes the same way as the header's ×, so the model is told of the dismissal either
    // way.
    connect(doneButton, &QAbstractButton::clicked, this, [this] { reject(); });
    info->addWidget(doneButton);
    d->addWidget(status);
    // Hidden until send(); until then the sheet's height follows the composer alone.
    confirmation_->hide();
    outer->addWidget(confirmation_);

    connect(&state_.insights(), &InsightsModel::changed, this, [this](InsightsModel::Changes what) {
        // Only queue changes matter here, so the confirmation's count keeps pace with the model's
        // queue while the sheet is open.
        if (what & InsightsModel::Change::queue)
            queued_->setText(QString::fromStdString(InsightsTexts::queuedLabel(state_.insights().queuedFeedbackCount())));
    });
    // Starts on the model's draft kind, which checks its chip, sets the placeholder and disables
    // Send on the empty editor.
    setKind(state_.insights().feedbackDraftKind());
}

void FeedbackPanel::setKind(Kind kind)
{
    // Stores the kind, checks only the chip that matches it and reapplies the whole composer
    // state, placeholder included.
    kind_ = kind;
    // The cast holds because the constructor fills chips_ only with KindChip objects.
    for (auto* chip : chips_) chip->setChecked(static_cast<KindChip*>(chip)->kind() == kind);
    updateComposer();
}

void FeedbackPanel::updateComposer()
{
    // The placeholder shows only while not a single character is typed.
    editor_->setPlaceholderText(placeholder(kind_));
    const QString text = editor_->toPlainText();
    // Whitespace-only text leaves Send disabled: a message of two spaces and a newline trims to
    // empty.
    send_->setEnabled(!text.trimmed().isEmpty());
    attachMark_->setChecked(attach_);
    // The tick shows the state and the row holds it; both follow attach_ so they cannot disagree.
    attachRow_->setChecked(attach_);
}

void FeedbackPanel::send()
{
    const QString text = editor_->toPlainText();
    // Repeats the enabled check, so a call with blank text does nothing and the composer stays up.
    if (text.trimmed().isEmpty()) return;
    // The email goes as typed and may be empty; attach_ is taken as it stands at send time.
    state_.insights().submitFeedback(kind_, text.toStdString(), email_->text().toStdString(), attach_);
    // The thanks line uses the kind's title in lower case. The tag uses the title as is and notes
    // the attachment only when attach_ was on.
    QString lower = QString::fromStdString(title(kind_)).toLower();
    thanks_->setText(QStringLiteral("Thanks — we’ve got your ") + lower);
    queued_->setText(QString::fromStdString(InsightsTexts::queuedLabel(state_.insights().queuedFeedbackCount())));
    tag_->setText(QString::fromStdString(title(kind_)) + (attach_ ? QStringLiteral(" · diagnostics attached") : QString()));
    // The sheet takes the confirmation's own height, not the composer's.
    composer_->hide();
    confirmation_->show();
    // The layout is activated first so the hidden composer no longer counts. Because the wrapped
    // labels make the height depend on width, the height is computed for the fixed kWidth when the
    // layout supports height-for-width, and taken from the size hint otherwise.
    layout()->activate();
    setFixedHeight(layout()->hasHeightForWidth() ? layout()->heightForWidth(kWidth) : sizeHint().height());
}

void FeedbackPanel::showEvent(QShowEvent* event)
{
    // The keyboard starts in the message, not on the header's ×: typing goes where it is read.
    if (!composer_->isHidden()) editor_->setFocus(Qt::OtherFocusReason);
    QDialog::showEvent(event);
    // After the base show, an empty message resets the kind to the model's draft kind. Typed text
    // keeps whatever kind the user picked. A sheet already showing its confirmation is left as it
    // is.
    if (!composer_->isHidden() && editor_->toPlainText().isEmpty()) setKind(state_.insights().feedbackDraftKind());
}

void FeedbackPanel::reject()
{
    // The model is told first, then the dialog closes the usual way with a rejected result.
    state_.insights().dismissFeedback();
    QDialog::reject();
}

void FeedbackPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Fills the whole sheet with the card colour; the header's rule is its own Hairline widget, so
    // nothing else is painted here.
    p.fillRect(rect(), color(Token::card, schemeOf(this)));
}

} // namespace vesk
