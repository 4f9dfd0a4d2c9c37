/*
 * Builds the progress screen shown while a card import runs and keeps it in step with the model.
 * The constructor lays out a headline and subtitle over a card holding a title, a count, a bar, a
 * detail line and pause, resume and cancel buttons. The buttons only call the CardImport model and
 * never change the view themselves. refresh reads everything again from AppState and runs on
 * JobActivity text changes and on CardImport phase, progress or run changes, so a pause made from
 * the tray shows here too. Each call rewrites every label and both buttons, so calls may come in
 * any number and order.
 */
#include "app/screens/import/ImportingView.h"

#include "app/design/RoundedPanel.h"
#include "app/design/TokenLabel.h"
#include "app/design/VerifySweep.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskGhostButton.h"
#include "app/design/VeskProgressBar.h"
#include "app/model/AppState.h"
#include "app/screens/import/ImportTexts.h"
#include "app/screens/shared/SharedTexts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vesk {

ImportingView::ImportingView(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("importingView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(0);
    layout->addStretch(1);
    auto* sweep = new VerifySweep({{96, 118, 104, 124}, 14, 11, 0.5, 1.5, {0, 0.16, 0.32, 0.48}}, this);
    sweep->setObjectName(QStringLiteral("sweep"));
    layout->addWidget(sweep, 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    headline_ = new TokenLabel({}, veskFont(fonts::serif, 36), Token::textPrimary, this);
    headline_->setObjectName(QStringLiteral("headline"));
    layout->addWidget(headline_, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    subtitle_ = new TokenLabel({}, veskFont(fonts::sans, 14.5), Token::textMuted, this);
    subtitle_->setObjectName(QStringLiteral("subtitle"));
    subtitle_->setWordWrap(440, Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(subtitle_, 0, Qt::AlignHCenter);
    layout->addSpacing(38);

    auto* card = RoundedPanel::card(this);
    card->setObjectName(QStringLiteral("progressCard"));
    card->setMaximumWidth(560);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 20, 20, 20);
    cardLayout->setSpacing(14);
    auto* top = new QHBoxLayout();
    title_ = new TokenLabel({}, veskFont(fonts::sans, 14, QFont::DemiBold), Token::textPrimary, card);
    title_->setObjectName(QStringLiteral("progressTitle"));
    count_ = new TokenLabel({}, veskFont(fonts::sans, 13, QFont::DemiBold), Token::accent, card);
    count_->setObjectName(QStringLiteral("progressCount"));
    top->addWidget(title_);
    top->addStretch(1);
    top->addWidget(count_);
    cardLayout->addLayout(top);
    bar_ = new VeskProgressBar(0, Token::accent, Token::hairline, 8, card);
    bar_->setObjectName(QStringLiteral("progressBar"));
    cardLayout->addWidget(bar_);
    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(11);
    detail_ = new TokenLabel({}, veskFont(fonts::mono, 12.5), Token::textSecondary, card);
    detail_->setObjectName(QStringLiteral("detailLine"));
    bottom->addWidget(detail_);
    bottom->addStretch(1);
    // Pause and Resume are both built and both added; refresh shows exactly one of them, by
    // whether the run is paused.
    pause_ = new VeskGhostButton(QStringLiteral("Pause"), 12, card);
    pause_->setObjectName(QStringLiteral("pauseButton"));
    resume_ = new VeskGhostButton(QStringLiteral("Resume"), 12, card);
    resume_->setObjectName(QStringLiteral("resumeButton"));
    auto* cancel = new VeskGhostButton(QStringLiteral("Cancel"), 12, card);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // These only ask the model to act; the label and button changes come back through the changed
    // signal that refresh answers.
    connect(pause_, &QAbstractButton::clicked, this, [this] { state_.cardImport().pause(); });
    connect(resume_, &QAbstractButton::clicked, this, [this] { state_.cardImport().resume(); });
    connect(cancel, &QAbstractButton::clicked, this, [this] { state_.cardImport().cancel(); });
    bottom->addWidget(pause_);
    bottom->addWidget(resume_);
    bottom->addWidget(cancel);
    cardLayout->addLayout(bottom);
    layout->addWidget(card, 0, Qt::AlignHCenter);
    // With the maximum set above, the card is held at exactly 560 wide, so a longer count or
    // detail line does not change its width.
    card->setMinimumWidth(560);
    layout->addStretch(1);

    // Only text changes matter here: the activity's speed and time left feed the detail line.
    connect(&state_.activity(), &JobActivity::changed, this, [this](JobActivity::Changes what) {
        if (what & JobActivity::Change::texts) refresh();
    });
    using C = CardImport::Change;
    connect(&state_.cardImport(), &CardImport::changed, this, [this](CardImport::Changes what) {
        if (what & (C::phase | C::progress | C::run)) refresh();
    });
    // First fill, so the view shows the current run before any signal arrives.
    refresh();
}

void ImportingView::refresh()
{
    const bool paused = state_.cardImport().paused();
    // The headline names the files the run brings in, those ticked, and the count counts the
    // same files. The bar is of all the run reads: the files the review took for already there
    // are read after them to prove them there, and the title then says so.
    const CardImport& cards = state_.cardImport();
    const std::int64_t total = cards.importTotal();
    // For example, 40 ticked files and 10 taken for already present give a read total of 50, above
    // 40; once the brought fraction reaches 1, the run is proving and the title changes.
    const bool proving = cards.importReadTotal() > total && cards.broughtFraction() >= 1.0;
    // The run's copy mode as it started, never the switch's value now.
    const bool verified = cards.importVerifies();
    headline_->setText(ImportTexts::importingHeadline(total));
    subtitle_->setText(ImportTexts::importingSubtitle(verified));
    // Copies on a drive that publishes over reservations are read back by name at a folder's end:
    // then the count is of the files checked, so the screen never stands still at the last file.
    const CardImport::ReadBacks& readBacks = cards.readBacks();
    const bool checking = readBacks.toCheck > 0;
    QString title = ImportTexts::progressTitle(paused, verified);
    // A pause outranks both other titles, and reading back outranks proving, so a paused run
    // always shows the paused title.
    if (!paused && checking) title = ImportTexts::readBackTitle();
    else if (!paused && proving) title = ImportTexts::provingTitle();
    title_->setText(title);
    // The count follows broughtFraction, so it counts only the files brought in: with a fraction
    // of 0.5 and 41 files, filesDone truncates 20.5 to 20.
    count_->setText(checking ? ImportTexts::readBackCount(readBacks.checked, readBacks.toCheck)
                             : ImportTexts::progressCount(cards.broughtFraction(), total));
    // The bar follows fractionComplete, which covers every file the run reads, proving included,
    // so the count can reach its total while the bar still moves.
    bar_->setValue(cards.fractionComplete());
    const JobActivity& activity = state_.activity();
    // Speed and time left for the import job are joined by SharedTexts and then worded with the
    // pause state and the run's own copy mode.
    detail_->setText(ImportTexts::progressDetail(
        paused,
        SharedTexts::speedAndTimeLeft(activity.speedText(JobActivity::Job::import), activity.etaText(JobActivity::Job::import)),
        verified));
    pause_->setVisible(!paused);
    resume_->setVisible(paused);
}

} // namespace vesk
