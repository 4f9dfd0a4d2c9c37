/*
 * The Organise screen shows one of three contents, chosen from the reorganize job: a running view
 * with a progress bar, a plan view once source folders exist, or an empty state with a drop zone.
 * The whole content is rebuilt and swapped in on a zero-delay timer that coalesces bursts of model
 * signals. Rebuilds come from registry config or error changes, drive changes that alter what the
 * picker shows, a new unknown-camera group count, and any job change other than progress; progress
 * alone patches the bar and status line in place. Across a rebuild the keyboard focus is found
 * again by object name and index. Per-folder figures are cached until the job's file list changes.
 * Starting a run goes through a confirmation box that re-checks the model before it calls run.
 */
#include "app/screens/organize/OrganizeTab.h"

#include "app/design/ClearScroll.h"
#include "app/design/ContinuousCorners.h"
#include "app/design/FlowLayout.h"
#include "app/design/FocusRing.h"
#include "app/design/Format.h"
#include "app/design/PathPreviewPill.h"
#include "app/design/RoundedPanel.h"
#include "app/design/Scheme.h"
#include "app/design/ScreenFocus.h"
#include "app/design/SymbolButton.h"
#include "app/design/SymbolGlyph.h"
#include "app/design/SymbolIcon.h"
#include "app/design/TickBox.h"
#include "app/design/TokenDot.h"
#include "app/design/TokenLabel.h"
#include "app/design/VerifySweep.h"
#include "app/design/VeskDropdown.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskGhostButton.h"
#include "app/design/VeskPrimaryButton.h"
#include "app/design/VeskProgressBar.h"
#include "app/model/AppState.h"
#include "app/screens/shared/CameraResolveSheet.h"
#include "app/screens/shared/SharedTexts.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <functional>

namespace vesk {

namespace {

using namespace OrganizeTexts;

// Shorthand for the sans family at a pixel size and weight; every text here that is not serif or
// mono goes through it.
QFont sans(double px, QFont::Weight w = QFont::Normal) { return veskFont(fonts::sans, px, w); }

// The empty state's drop target: any drag of URLs is welcome; a drop hands its URLs on and always
// counts as accepted. No highlight while something hovers.
class DropZone : public RoundedPanel {
public:
    // The callback is moved in, kept for the zone's life and called once per drop.
    DropZone(std::function<void(const QList<QUrl>&)> onDrop, QWidget* parent)
        : RoundedPanel({Token::raised, 0.35, Token::cardBorder, 1, 18, 1.5, {7, 5}}, parent), onDrop_(std::move(onDrop))
    {
        setObjectName(QStringLiteral("dropZone"));
        // Without this Qt delivers no drag events to the widget at all.
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // Only drags carrying URLs are accepted on enter. Anything else stays unaccepted, so Qt
        // shows the drop as refused and sends this widget no move or drop for that drag.
        if (event->mimeData() && event->mimeData()->hasUrls()) event->acceptProposedAction();
    }
    // Move events only follow an accepted enter, so the URL check is not repeated here.
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override
    {
        // Accepted before the callback runs, so the drag source sees the drop as taken even if
        // none of the URLs is a local file. A drop with no mime data hands on an empty list.
        event->acceptProposedAction();
        // The screen rebuilds later (coalesced), so this zone outlives the call.
        onDrop_(event->mimeData() ? event->mimeData()->urls() : QList<QUrl>{});
    }

private:
    std::function<void(const QList<QUrl>&)> onDrop_;
};

// A whole card that is one button (the delete-originals card): its children only show.
class CardButton : public QAbstractButton {
public:
    // The focus ring's radius of 13 matches the 13-pixel corner that paintEvent draws.
    explicit CardButton(QWidget* parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        focusRing::attach(*this, 13);
    }
    // QAbstractButton has no content of its own, so every size hint comes from the layout the
    // caller installs. With no layout these fall back to an invalid size and -1, which are Qt's
    // "no preference" values.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    // Height-for-width lets a wrapping caption inside the card make the card taller as the column
    // narrows; totalHeightForWidth includes the layout's margins.
    int heightForWidth(int w) const override { return layout() ? layout()->totalHeightForWidth(w) : -1; }

protected:
    // Draws only the card's background and a 1-pixel border inset so it stays inside the rect.
    // Pressed and checked states are not drawn here; the children painted on top show them.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto scheme = schemeOf(this);
        p.fillPath(continuousRoundedRect(QRectF(rect()), 13), color(Token::card, scheme));
        p.strokePath(insetStrokePath(QRectF(rect()), 13, 1), QPen(color(Token::cardBorder, scheme), 1));
    }
};

// "＋ Add more folders…" on a dashed outline (5 on, 4 off).
class AddFoldersButton : public QAbstractButton {
public:
    // The ring radius of 12 matches the dashed outline's corner.
    explicit AddFoldersButton(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("addFolders"));
        setText(QStringLiteral("Add more folders\u2026"));
        setCursor(Qt::PointingHandCursor);
        focusRing::attach(*this, 12);
    }
    // Width is 16 left padding + 13 icon + 9 gap + the text + 16 right padding, and height is 11 +
    // line height + 11. For example, 120 pixels of text give ceil(174) = 174 by 11 + about 16 +
    // 11.
    QSize sizeHint() const override
    {
        const QFontMetricsF m(sans(13, QFont::Medium));
        return {int(std::ceil(16 + 13 + 9 + m.horizontalAdvance(text()) + 16)), int(std::ceil(11 + m.height() + 11))};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto scheme = schemeOf(this);
        // Dimmed to 0.45 when disabled; the dashed outline, icon and text are all drawn at that
        // opacity.
        if (!isEnabled()) p.setOpacity(0.45);
        QPen pen(color(Token::cardBorder, scheme), 1);
        pen.setDashPattern({5, 4});
        p.strokePath(insetStrokePath(QRectF(rect()), 12, 1), pen);
        const QFont font = sans(13, QFont::Medium);
        const double textWidth = QFontMetricsF(font).horizontalAdvance(text());
        // The icon, gap and text are centred as one group. For a 200-wide button with 120 pixels
        // of text, total = 142 and x = 29.
        const double total = 13 + 9 + textWidth;
        const double x = (width() - total) / 2;
        SymbolIcon::paint(p, QRectF(x, 0, 13, height()), QStringLiteral("plus"), 11, color(Token::textMuted, scheme),
                          QFont::DemiBold);
        p.setFont(font);
        p.setPen(color(Token::textMuted, scheme));
        // The text starts 22 pixels after the icon's left edge: the 13-pixel icon plus the 9-pixel
        // gap, matching sizeHint.
        p.drawText(QRectF(x + 22, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// The organise button: title over the mode's caption on the accent colour; 0.45 when it may not run.
class OrganiseButton : public QAbstractButton {
public:
    // The ring uses the accent-fill edge because the button is filled with accent. The button
    // stretches across the column and keeps a fixed height.
    OrganiseButton(const QString& title, const QString& caption, QWidget* parent)
        : QAbstractButton(parent), caption_(caption)
    {
        setObjectName(QStringLiteral("organiseButton"));
        setText(title);
        setCursor(Qt::PointingHandCursor);
        focusRing::attach(*this, 11, [] { return focusRing::Edge::accentFill; });
        ScreenFocus::markConsequential(*this); // starts the move
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Read back by texts(), which lists the caption as well as the title.
    QString caption() const { return caption_; }
    // Width is the wider of the title and the caption plus 32 of padding. Height is 13 + title
    // line + 2 gap + caption line + 13.
    QSize sizeHint() const override
    {
        const QFontMetricsF t(sans(15, QFont::DemiBold));
        const QFontMetricsF c(sans(11));
        return {int(std::ceil(std::max(t.horizontalAdvance(text()), c.horizontalAdvance(caption_)) + 32)),
                int(std::ceil(13 + t.height() + 2 + c.height() + 13))};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto scheme = schemeOf(this);
        // Opacity is 1 at rest, 0.85 while pressed and 0.45 when disabled (canOrganise said no).
        p.setOpacity(isEnabled() ? (isDown() ? 0.85 : 1.0) : 0.45);
        p.fillPath(continuousRoundedRect(QRectF(rect()), 11), color(Token::accent, scheme));
        const QFont titleFont = sans(15, QFont::DemiBold);
        const QFont captionFont = sans(11);
        const double th = QFontMetricsF(titleFont).height();
        const double ch = QFontMetricsF(captionFont).height();
        // Title and caption form one block with a 2-pixel gap, centred vertically. With height 60,
        // th 20 and ch 14, top = (60 - 20 - 2 - 14) / 2 = 12.
        const double top = (height() - th - 2 - ch) / 2;
        p.setPen(color(Token::onAccent, scheme));
        p.setFont(titleFont);
        p.drawText(QRectF(0, top, width(), th), Qt::AlignCenter, text());
        p.setFont(captionFont);
        // The caption is drawn at 75% of the current opacity, so on a disabled button it sits at
        // 0.45 × 0.75 ≈ 0.34.
        p.setOpacity(p.opacity() * 0.75);
        p.drawText(QRectF(0, top + th + 2, width(), ch), Qt::AlignCenter, caption_);
    }

private:
    QString caption_;
};

// Installs a new vertical layout on w, which then owns it; margins default to none.
QVBoxLayout* vbox(QWidget* w, int spacing, QMargins margins = {})
{
    auto* l = new QVBoxLayout(w);
    l->setSpacing(spacing);
    l->setContentsMargins(margins);
    return l;
}

QHBoxLayout* hbox(QWidget* w, int spacing, QMargins margins = {})
{
    auto* l = new QHBoxLayout(w);
    l->setSpacing(spacing);
    l->setContentsMargins(margins);
    return l;
}

constexpr int kWide = 4000; // a wrap width that only the container limits

} // namespace

// The widget holds one scroll area. Inside it, the page's host_ layout keeps the outer margins,
// and each build inserts the current content_ into host_.
OrganizeTab::OrganizeTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("OrganizeTab"));
    setProperty("screenName", QStringLiteral("OrganizeTab"));
    auto* outer = vbox(this, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("organizeScroll"));
    scroll->setWidgetResizable(true);
    // Only vertical scrolling. Because the page is resized to the viewport, wrapping labels follow
    // the window width instead of pushing the page sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* page = new QWidget(scroll);
    host_ = vbox(page, 0, {44, 40, 44, 32});
    setClearScrollContent(*scroll, page);
    outer->addWidget(scroll);

    // What the content's structure depends on rebuilds it; progress only touches the running
    // view's bar and status line.
    connect(&state_.registry(), &LibraryRegistry::changed, this, [this](LibraryRegistry::Changes what) {
        // The picker's dot and "not mounted" marks follow the drives too.
        // A drive coming or going that changes none of them leaves the screen, and the keyboard, as
        // they are.
        if (what & (LibraryRegistry::Change::config | LibraryRegistry::Change::error)) scheduleRebuild();
        else if ((what & LibraryRegistry::Change::availability) && drivesShown() != drivesShown_) scheduleRebuild();
    });
    // The unknown-camera banner also counts the card's files. The groups are announced on every
    // volume change and card refresh, mostly unchanged: only a different count is news here.
    connect(&state_.cameraNaming(), &CameraNaming::changed, this, [this](CameraNaming::Changes what) {
        // Both conditions must hold. Without the count comparison, every routine re-announcement
        // of the groups would rebuild the screen and move the keyboard.
        if ((what & CameraNaming::Change::groups) && cameraGroupsShownCount() != cameraGroupsShown_) scheduleRebuild();
    });
    using C = ReorganizeJob::Change;
    connect(&state_.reorganize(), &ReorganizeJob::changed, this, [this](ReorganizeJob::Changes what) {
        // Bumping the revision invalidates the folder-figure cache on the next folderStats call,
        // before the rebuild reads it.
        if (what & C::files) ++filesRevision_;
        // Any flag other than progress rebuilds. For example, files|progress bumps the revision,
        // queues a rebuild and also patches the bar at once.
        if (what & ~ReorganizeJob::Changes(C::progress)) scheduleRebuild();
        // Outside the running view runBar_ and runStatus_ are null, so a progress signal then
        // changes nothing.
        if (what & C::progress) updateProgress();
    });
    // The first build is synchronous, so content exists as soon as the tab is constructed.
    rebuild();
}

// The three model calls may themselves emit changes that queue rebuilds. The explicit schedule
// still guarantees one rebuild on appearing, and the coalescing folds them all into one.
void OrganizeTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Library access, statistics and the plan are brought up to date each time the screen appears.
    state_.registry().registerLibraries();
    state_.registry().refreshLibraryStats();
    state_.reorganize().recomputePlan();
    scheduleRebuild();
}

// Many signals in one pass of the event loop produce one rebuild. The timer's context is this
// widget, so the lambda is dropped if the tab is destroyed first.
void OrganizeTab::scheduleRebuild()
{
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // rebuild() clears the flag, so a direct rebuild that runs before the timer fires turns
        // this queued one into a no-op.
        if (!rebuildQueued_) return;
        rebuild();
    });
}

// Rebuilds at once instead of waiting for the timer, and also cancels any rebuild already queued.
void OrganizeTab::refresh() { rebuild(); }

// Figures are cached per native path string. The cache is emptied on the first call after
// filesRevision_ moves, so it never serves figures from an older scan.
const FolderStats& OrganizeTab::folderStats(const std::filesystem::path& folder)
{
    if (statsRevision_ != filesRevision_) {
        stats_.clear();
        statsRevision_ = filesRevision_;
    }
    auto it = stats_.find(folder.native());
    // Computed lazily from the job's scanned file list the first time a folder is asked for after
    // each clearing.
    if (it == stats_.end()) it = stats_.emplace(folder.native(), OrganizeTexts::folderStats(state_.reorganize().scannedFiles(), folder)).first;
    return it->second;
}

// Gathers the texts of the current content in findChildren order: non-empty labels and buttons,
// plus the organise button's caption. Hidden widgets are not filtered out. With no content the
// list is empty.
QStringList OrganizeTab::texts() const
{
    QStringList out;
    if (!content_) return out;
    for (auto* w : content_->findChildren<QWidget*>()) {
        // The else-if means a TokenLabel is never also checked as a button. An OrganiseButton
        // contributes both its title, as a button, and its caption.
        if (auto* label = dynamic_cast<TokenLabel*>(w); label && !label->text().isEmpty()) out << label->text();
        else if (auto* b = dynamic_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) out << b->text();
        if (auto* o = dynamic_cast<OrganiseButton*>(w)) out << o->caption();
    }
    return out;
}

// Empty when the current content has no error line; buildContent resets errorLabel_ before each
// build.
QString OrganizeTab::errorText() const { return errorLabel_ ? errorLabel_->text() : QString(); }

// Paths come in the order the cards were built, which is the order of the job's source folders.
QStringList OrganizeTab::folderCards() const
{
    QStringList out;
    for (const auto& [path, button] : folderCards_) out << path;
    return out;
}

QAbstractButton* OrganizeTab::removeButton(int card) const
{
    // An out-of-range index, such as -1 or the card count, yields null instead of failing.
    return card >= 0 && card < int(folderCards_.size()) ? folderCards_[std::size_t(card)].second : nullptr;
}

// A snapshot of each configured library's path and mounted flag, in config order. rebuild() stores
// it so a later availability change can be compared with what is on screen.
std::vector<std::pair<std::string, bool>> OrganizeTab::drivesShown() const
{
    std::vector<std::pair<std::string, bool>> drives;
    for (const auto& d : state_.registry().config().destinations) drives.emplace_back(d.path, state_.registry().isAvailable(d));
    return drives;
}

std::size_t OrganizeTab::cameraGroupsShownCount() const { return state_.cameraNaming().unknownCameraGroups().size(); }

void OrganizeTab::rebuild()
{
    // The flag is cleared before building, so a change that asks for a rebuild while building
    // queues a new one instead of being lost.
    rebuildQueued_ = false;
    // Snapshots are taken at build time, so the signal handlers compare later states with what
    // this build shows.
    drivesShown_ = drivesShown();
    cameraGroupsShown_ = cameraGroupsShownCount();
    // The control holding the keyboard, found again among the new contents by its name and place
    // among the controls of that name: it goes there in one move, as if the screen had stayed.
    QWidget* old = content_;
    QString focusName;
    qsizetype focusIndex = -1;
    // Only a focused widget inside the old content that has an object name can be found again. Its
    // index among same-named widgets tells apart, for example, several "removeFolder" buttons:
    // focus on the second card's remove button gives index 1.
    if (QWidget* focus = window() ? window()->focusWidget() : nullptr; old && focus && old->isAncestorOf(focus) && !focus->objectName().isEmpty()) {
        focusName = focus->objectName();
        focusIndex = old->findChildren<QWidget*>(focusName).indexOf(focus);
    }
    buildContent();
    if (old) {
        // A hidden tab takes no focus, and the old content is simply discarded.
        if (focusIndex >= 0 && isVisible()) {
            const auto namesakes = content_->findChildren<QWidget*>(focusName);
            // The new content is shown and the parent layout activated first, so the target is
            // visible and has geometry before the visibility check and setFocus.
            content_->show();
            if (QLayout* l = content_->parentWidget() ? content_->parentWidget()->layout() : nullptr) l->activate();
            // If the new content has fewer namesakes, for example after a folder was removed, the
            // focus is not moved.
            if (focusIndex < namesakes.size()) {
                QWidget* again = namesakes[focusIndex];
                // Targets that are hidden, disabled or not reachable by Tab are skipped.
                if (again->isVisible() && again->isEnabled() && (again->focusPolicy() & Qt::TabFocus))
                    again->setFocus(Qt::OtherFocusReason);
            }
        }
        // The old contents may be mid-event (a click, a drop): let them go once control returns.
        host_->removeWidget(old);
        // Hidden at once so it does not show under the new content for the rest of this event;
        // deletion waits for the event loop.
        old->hide();
        old->deleteLater();
    }
}

void OrganizeTab::buildContent()
{
    // Every raw pointer into the old content is nulled before building. The old content is about
    // to be deleted, and each build function sets only the pointers for widgets it creates.
    dropZone_ = rightColumn_ = nullptr;
    organise_ = deleteCard_ = nameCameras_ = cancelRun_ = nullptr;
    runBar_ = nullptr;
    runStatus_ = nullptr;
    errorLabel_ = nullptr;
    folderCards_.clear();
    content_ = new QWidget;
    auto* body = new QVBoxLayout(content_);
    body->setContentsMargins(0, 0, 0, 0);
    // A running job takes precedence over the folder list, and with no folders the empty state is
    // shown.
    if (state_.reorganize().running()) {
        shown_ = Shown::running;
        buildRunning(body);
    } else if (!state_.reorganize().sourceFolders().empty()) {
        shown_ = Shown::plan;
        buildPlan(body);
    } else {
        shown_ = Shown::empty;
        buildEmpty(body);
    }
    // Goes in at index 0, above the old content; the old content stays in host_ until rebuild()
    // removes it.
    host_->insertWidget(0, content_);
}

void OrganizeTab::buildEmpty(QVBoxLayout* body)
{
    body->setSpacing(28);
    auto* heading = new QWidget(content_);
    auto* h = vbox(heading, 6);
    h->addWidget(new TokenLabel(QStringLiteral("Organise a folder"), veskFont(fonts::serif, 40), Token::textPrimary, heading));
    h->addWidget(TokenLabel::wrapping(
        QStringLiteral("Re-file an existing folder into your library\u2019s layout, so it merges in and shows "
                       "up on the calendar alongside everything else."),
        sans(15), Token::textMuted, heading, 520));
    body->addWidget(heading);

    // The zone hands every drop to dropFolders, which passes the local paths to the job.
    auto* zone = new DropZone([this](const QList<QUrl>& urls) { dropFolders(urls); }, content_);
    dropZone_ = zone;
    auto* z = vbox(zone, 20, {40, 56, 40, 56});
    z->setAlignment(Qt::AlignHCenter);
    auto* tile = new RoundedPanel({Token::accentSoftBg, 1, Token::accentSoftBg, 1, 16, 1, {}}, zone);
    tile->setFixedSize(62, 62);
    hbox(tile, 0)->addWidget(new SymbolGlyph(QStringLiteral("folder.badge.plus"), 26, Token::accent, {62, 62}, tile),
                             0, Qt::AlignCenter);
    z->addWidget(tile, 0, Qt::AlignHCenter);
    auto* words = new QWidget(zone);
    auto* w = vbox(words, 6);
    w->addWidget(new TokenLabel(QStringLiteral("Drag folders here to organise"), sans(18, QFont::DemiBold), Token::textPrimary,
                                words),
                 0, Qt::AlignHCenter);
    w->addWidget(TokenLabel::wrapping(
                     QStringLiteral("Vesk reads the dates and cameras, then files everything into your layout."),
                     sans(14), Token::textMuted, words, 360, Qt::AlignHCenter | Qt::AlignTop),
                 0, Qt::AlignHCenter);
    z->addWidget(words, 0, Qt::AlignHCenter);
    auto* choose = new VeskPrimaryButton(QStringLiteral("Choose folders\u2026"), zone);
    choose->setObjectName(QStringLiteral("chooseFolders"));
    connect(choose, &QAbstractButton::clicked, this, [this] { state_.reorganize().chooseFolders(); });
    z->addWidget(choose, 0, Qt::AlignHCenter);
    body->addWidget(zone);

    auto* note = new QWidget(content_);
    note->setMaximumWidth(560);
    auto* n = hbox(note, 8);
    n->setAlignment(Qt::AlignTop);
    n->addWidget(new SymbolGlyph(QStringLiteral("sparkle"), 11, Token::accent, {14, 17}, note), 0, Qt::AlignTop);
    n->addWidget(
        TokenLabel::wrapping(
            QStringLiteral("Originals are only ever removed after a verified copy exists. Nothing is destroyed "
                           "without a confirmed landing."),
            sans(12.5), Token::textFaint, note, 538),
        1);
    body->addWidget(note, 0, Qt::AlignLeft);
    body->addStretch(1);
}

// The left column holds the last result, the folder cards, the library picker and the layout
// preview. The fixed-width right column holds the plan, the camera nudge, the delete choice and
// the organise button. An error line sits below both.
void OrganizeTab::buildPlan(QVBoxLayout* body)
{
    body->setSpacing(24);
    auto* header = new QWidget(content_);
    auto* h = vbox(header, 4);
    h->addWidget(new TokenLabel(QStringLiteral("Organise a folder"), veskFont(fonts::serif, 34), Token::textPrimary, header));
    h->addWidget(TokenLabel::wrapping(
        QStringLiteral("Re-file these into your library\u2019s layout so they merge in and appear on the "
                       "calendar alongside everything else."),
        sans(14), Token::textMuted, header, kWide));
    body->addWidget(header);

    auto* columns = new QWidget(content_);
    auto* c = hbox(columns, 28);
    c->setAlignment(Qt::AlignTop);

    // Left column.
    auto* left = new QWidget(columns);
    auto* l = vbox(left, 20);
    // Shown only while the job still holds the result of an earlier run.
    if (state_.reorganize().result()) l->addWidget(resultCard(left));
    auto* folders = new QWidget(left);
    auto* f = vbox(folders, 10);
    f->addWidget(TokenLabel::eyebrow(QStringLiteral("Folders to organise"), folders));
    // One card per source folder in the model's order; folderCard also records each card in
    // folderCards_.
    for (const auto& folder : state_.reorganize().sourceFolders()) f->addWidget(folderCard(folder, folders));
    auto* add = new AddFoldersButton(folders);
    add->setEnabled(!state_.reorganize().running());
    connect(add, &QAbstractButton::clicked, this, [this] { state_.reorganize().chooseFolders(); });
    f->addWidget(add, 0, Qt::AlignLeft);
    if (state_.reorganize().scanning()) {
        auto* row = new QWidget(folders);
        auto* r = hbox(row, 9);
        r->addWidget(new VerifySweep({{15, 19, 16, 20}, 2.5, 2, 1, 1.5, {0, 0.16, 0.32, 0.48}}, row), 0, Qt::AlignVCenter);
        r->addWidget(new TokenLabel(QStringLiteral("Scanning folders\u2026"), sans(12), Token::textMuted, row), 0,
                     Qt::AlignVCenter);
        r->addStretch(1);
        f->addWidget(row);
    }
    l->addWidget(folders);

    auto* target = new QWidget(left);
    auto* t = vbox(target, 9);
    t->addWidget(TokenLabel::eyebrow(QStringLiteral("Into library"), target));
    t->addWidget(libraryPicker(target));
    l->addWidget(target);

    auto* layoutBlock = new QWidget(left);
    auto* lb = vbox(layoutBlock, 9);
    lb->addWidget(TokenLabel::eyebrow(QStringLiteral("How it\u2019ll be filed"), layoutBlock));
    auto* pill = new PathPreviewPill(state_.registry().config().pathTemplate, layoutBlock);
    // Its minimum is its height at the narrowest width, which would make the page scroll for nothing.
    pill->setMinimumHeight(pill->sizeHint().height());
    lb->addWidget(pill, 0, Qt::AlignLeft);
    l->addWidget(layoutBlock);
    l->addStretch(1);
    c->addWidget(left, 1);

    // Right column.
    const auto library = state_.reorganize().library();
    // False when no library is chosen, so canOrganise and the picker's dot see the same answer.
    const bool available = library && state_.registry().isAvailable(*library);
    const auto& plan = state_.reorganize().plan();
    // The mode, built from the delete flag and whether the folders share the library's drive,
    // chooses the card caption here and the confirmation texts in confirm().
    const Mode m = mode(state_.reorganize().deleteOriginals(), state_.reorganize().sameDriveAsLibrary());
    auto* right = new RoundedPanel({Token::footer, 1, Token::cardBorder, 1, 14, 1, {}}, columns);
    right->setObjectName(QStringLiteral("rightColumn"));
    // The camera nudge's button width is sized to fit this fixed 360-pixel column.
    right->setFixedWidth(360);
    rightColumn_ = right;
    auto* r = vbox(right, 14, {20, 20, 20, 20});
    r->addWidget(TokenLabel::eyebrow(QStringLiteral("The plan"), right));
    r->addWidget(planCard(right));
    if (!state_.cameraNaming().unknownCameraGroups().empty()) r->addWidget(cameraNudge(right));

    auto* card = new CardButton(right);
    card->setObjectName(QStringLiteral("deleteOriginals"));
    ScreenFocus::markConsequential(*card);
    card->setAccessibleName(QStringLiteral("Delete originals after a verified copy"));
    // A check box to assistive technology, saying whether it is on.
    card->setCheckable(true);
    card->setChecked(state_.reorganize().deleteOriginals());
    card->setEnabled(!state_.reorganize().running());
    auto* cl = hbox(card, 11, {14, 14, 14, 14});
    cl->setAlignment(Qt::AlignTop);
    // The tick only shows the choice: the whole card takes the click.
    auto* tick = new TickBox({20, 6, 11, Token::cardBorder, std::nullopt}, card);
    tick->setChecked(state_.reorganize().deleteOriginals());
    tick->setAttribute(Qt::WA_TransparentForMouseEvents);
    tick->setFocusPolicy(Qt::NoFocus);
    cl->addWidget(tick, 0, Qt::AlignTop);
    auto* words = new QWidget(card);
    words->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* wl = vbox(words, 2);
    wl->addWidget(new TokenLabel(QStringLiteral("Delete originals after a verified copy"), sans(13, QFont::DemiBold),
                                 Token::textPrimary, words));
    wl->addWidget(TokenLabel::wrapping(caption(m), sans(11.5), Token::textMuted, words, 270));
    cl->addWidget(words, 1);
    connect(card, &QAbstractButton::clicked, this, [this, card](bool on) {
        state_.reorganize().chooseDeleteOriginals(on);
        // The click's own toggle is replaced by the model's value, so a choice the model refuses
        // springs back.
        card->setChecked(state_.reorganize().deleteOriginals()); // the model's word stands
    });
    deleteCard_ = card;
    r->addWidget(card);

    // The title names the chosen library, or gets no name when none is chosen; the caption follows
    // the delete flag.
    auto* button = new OrganiseButton(organiseTitle(library ? std::optional(QString::fromStdString(library->name)) : std::nullopt),
                                      organiseCaption(state_.reorganize().deleteOriginals()), right);
    // The button's enabled state is only a hint: confirm() repeats the checks before any dialog
    // opens.
    button->setEnabled(canOrganise(library.has_value(), available, plan));
    connect(button, &QAbstractButton::clicked, this, &OrganizeTab::confirm);
    organise_ = button;
    r->addWidget(button);
    c->addWidget(right, 0, Qt::AlignTop);
    body->addWidget(columns);

    // The re-organise's own error and a failed save of a camera named here; other workflows'
    // failures belong on their screens.
    const auto& own = state_.reorganize().error();
    // The job's own problem and the registry's save error are combined into one line. When the
    // result is empty, no error line is built and errorLabel_ stays null.
    if (const auto err = SharedTexts::withSaveError(own ? std::optional(OrganizeTexts::problem(*own)) : std::nullopt,
                                                    std::nullopt, state_.registry().error())) {
        auto* line = new QWidget(content_);
        line->setObjectName(QStringLiteral("errorLine"));
        auto* e = hbox(line, 6);
        e->addWidget(new SymbolGlyph(QStringLiteral("exclamationmark.triangle"), 12, Token::clayEvent, {14, 16}, line), 0,
                     Qt::AlignTop);
        errorLabel_ = TokenLabel::wrapping(*err, sans(12), Token::clayEvent, line, kWide);
        e->addWidget(errorLabel_, 1);
        body->addWidget(line);
    }
    body->addStretch(1);
}

QWidget* OrganizeTab::folderCard(const std::filesystem::path& folder, QWidget* parent)
{
    auto* card = new RoundedPanel({Token::card, 1, Token::cardBorder, 1, 12, 1, {}}, parent);
    card->setObjectName(QStringLiteral("folderCard"));
    auto* row = hbox(card, 13, {16, 14, 16, 14});
    // A folder whose drive was pulled is marked, so a plan over the other folders says which is left out.
    const bool present = state_.reorganize().folderPresent(folder);
    row->addWidget(new SymbolGlyph(QStringLiteral("folder"), 17, present ? Token::accent : Token::textFaint, {21, 21}, card), 0,
                   Qt::AlignVCenter);
    auto* text = new QWidget(card);
    auto* t = vbox(text, 3);
    const QString path = QString::fromStdString(folder.string());
    auto* pathLabel = new TokenLabel(path, veskFont(fonts::mono, 12.5, QFont::Medium), Token::textPrimary, text);
    pathLabel->setElideMiddle(true);
    t->addWidget(pathLabel);
    const FolderStats& stats = folderStats(folder);
    // Three cases: absent, present with at least one file, or still scanning. A present folder
    // with no files after scanning shows only its path.
    if (!present) {
        auto* away = TokenLabel::wrapping(OrganizeTexts::folderNotConnected(), sans(12), Token::clayEvent, text);
        away->setObjectName(QStringLiteral("folderNotConnected"));
        t->addWidget(away);
    } else if (stats.files >= 1) {
        // The figures wrap between their parts when the column is narrower than them (the smallest
        // window): a separator goes with the part after it.
        auto* figures = new QWidget(text);
        figures->setObjectName(QStringLiteral("folderFigures"));
        auto* flow = new FlowLayout(0, 2, figures);
        QWidget* part = nullptr;
        QHBoxLayout* partLine = nullptr;
        for (const auto& piece : figuresLine(stats)) {
            // A new part starts at the first piece and at each " · " separator. For example, [12
            // photos][ · ][3 videos] becomes the parts "12 photos" and " · 3 videos", and the flow
            // wraps only between parts.
            if (!part || piece.text == QStringLiteral(" \u00B7 ")) {
                part = new QWidget(figures);
                partLine = hbox(part, 0);
                flow->addWidget(part);
            }
            partLine->addWidget(new TokenLabel(piece.text, sans(12, piece.semibold ? QFont::DemiBold : QFont::Normal),
                                               piece.token, part));
        }
        t->addWidget(figures);
    } else if (state_.reorganize().scanning()) {
        t->addWidget(new TokenLabel(QStringLiteral("Reading\u2026"), sans(12), Token::textFaint, text));
    }
    row->addWidget(text, 1);
    row->addSpacing(8);
    auto* remove = new SymbolButton(QStringLiteral("minus.circle.fill"), 16, Token::clayEvent, card);
    remove->setObjectName(QStringLiteral("removeFolder"));
    ScreenFocus::markConsequential(*remove);
    remove->setToolTip(QStringLiteral("Remove folder"));
    remove->setAccessibleName(QStringLiteral("Remove ") + path); // the folder the card shows
    remove->setEnabled(!state_.reorganize().running());
    // The folder is captured by value, because the lambda outlives this call and the loop in
    // buildPlan.
    connect(remove, &QAbstractButton::clicked, this, [this, folder] { state_.reorganize().removeFolder(folder); });
    row->addWidget(remove, 0, Qt::AlignVCenter);
    // Paired with its remove button so folderCards() and removeButton(i) can address cards by
    // position.
    folderCards_.emplace_back(path, remove);
    return card;
}

// The chosen library is shown as a rounded label with a mounted dot. The dropdown lists every
// configured library, marking unmounted ones and the one the job has selected.
QWidget* OrganizeTab::libraryPicker(QWidget* parent)
{
    const auto library = state_.reorganize().library();
    auto* label = new RoundedPanel({Token::card, 1, Token::cardBorder, 1, 11, 1, {}});
    auto* l = hbox(label, 11, {15, 13, 15, 13});
    l->addWidget(new TokenDot(8, library && state_.registry().isAvailable(*library) ? Token::accent : Token::textFaint, label), 0,
                 Qt::AlignVCenter);
    l->addWidget(new TokenLabel(library ? QString::fromStdString(library->name) : QStringLiteral("Choose destination\u2026"),
                                sans(14), Token::textPrimary, label),
                 0, Qt::AlignVCenter);
    l->addStretch(1);
    l->addSpacing(8);
    l->addWidget(new SymbolGlyph(QStringLiteral("chevron.down"), 10, Token::textFaint, {12, 12}, label), 0, Qt::AlignVCenter);
    std::vector<VeskDropdownOption> options;
    for (const auto& d : state_.registry().config().destinations) {
        VeskDropdownOption o;
        // Option ids are new on every build, so they do not carry over from one rebuild to the
        // next.
        o.id = QUuid::createUuid();
        o.title = QString::fromStdString(d.name);
        if (!state_.registry().isAvailable(d)) o.subtitle = QStringLiteral("not mounted");
        // Selection follows the job's library id, not the option's position.
        o.selected = state_.reorganize().libraryID() == d.id;
        // The library id is captured by value; choosing only tells the job, and the screen follows
        // whatever changes the job then announces.
        o.action = [this, id = d.id] { state_.reorganize().chooseLibrary(id); };
        options.push_back(std::move(o));
    }
    auto* picker = new VeskDropdown(label, std::move(options), 240, parent);
    picker->setObjectName(QStringLiteral("libraryPicker"));
    // The accessible name repeats what the label shows, including the placeholder when no library
    // is chosen.
    picker->setAccessibleName(QStringLiteral("Library: ") +
                              (library ? QString::fromStdString(library->name) : QStringLiteral("Choose destination\u2026")));
    picker->setMaximumWidth(320);
    return picker;
}

QWidget* OrganizeTab::planCard(QWidget* parent)
{
    auto* card = new RoundedPanel({Token::card, 1, Token::cardBorder, 1, 13, 1, {}}, parent);
    card->setObjectName(QStringLiteral("planCard"));
    const auto& plan = state_.reorganize().plan();
    // With no plan yet, the card holds one line: the plan's problem or a placeholder.
    if (!plan) {
        const auto library = state_.reorganize().library();
        auto* v = vbox(card, 0, {16, 16, 16, 16});
        // A plan that will never come says why instead of "Working out the plan…".
        const auto& problem = state_.reorganize().planProblem();
        // The problem text wins only when not scanning. While a scan runs, the placeholder is
        // shown; it is built from the scanning, chosen, mounted and has-folders flags.
        v->addWidget(TokenLabel::wrapping(problem && !state_.reorganize().scanning()
                                              ? OrganizeTexts::problem(*problem)
                                              : planPlaceholder(state_.reorganize().scanning(), library.has_value(),
                                                                library && state_.registry().isAvailable(*library),
                                                                !state_.reorganize().sourceFolders().empty()),
                                          sans(13), problem ? Token::clayEvent : Token::textMuted, card, kWide));
        return card;
    }
    auto* v = vbox(card, 14, {16, 16, 16, 16});
    auto* head = new QWidget(card);
    auto* h = hbox(head, 9);
    h->addWidget(new SymbolGlyph(QStringLiteral("doc.on.doc"), 14, Token::accent, {17, 17}, head), 0, Qt::AlignVCenter);
    h->addWidget(new TokenLabel(planHeadline(*plan), sans(14, QFont::Bold), Token::textPrimary, head), 0, Qt::AlignVCenter);
    h->addStretch(1);
    v->addWidget(head);

    auto* stats = new QWidget(card);
    auto* s = hbox(stats, 22);
    // Each figure is a grouped serif number over a small label; only the strong one, "to
    // relocate", is in accent.
    auto block = [&](std::int64_t value, const QString& label, bool strong) {
        auto* b = new QWidget(stats);
        auto* bl = vbox(b, 4);
        bl->addWidget(new TokenLabel(format::grouped(value), veskFont(fonts::serif, 26), strong ? Token::accent : Token::textFaint, b));
        bl->addWidget(new TokenLabel(label, sans(11), Token::textFaint, b));
        s->addWidget(b);
    };
    block(plan->toRelocate, QStringLiteral("to relocate"), true);
    block(plan->alreadyInPlace, QStringLiteral("already filed"), false);
    block(plan->collisions, QStringLiteral("collisions"), false);
    s->addStretch(1);
    v->addWidget(stats);
    // The note on same-name files appears only when the plan counts at least one collision.
    if (plan->collisions >= 1)
        v->addWidget(TokenLabel::wrapping(
            QStringLiteral("Same-name files with different content are kept side-by-side with a \u201C(2)\u201D "
                           "suffix \u2014 never overwritten."),
            sans(11.5), Token::textMuted, card, kWide));
    // roomWarning decides from the plan whether a space warning exists; no line is added
    // otherwise.
    if (const auto warning = roomWarning(*plan)) {
        auto* line = new QWidget(card);
        auto* w = hbox(line, 6);
        w->addWidget(new SymbolGlyph(QStringLiteral("exclamationmark.triangle.fill"), 11.5, Token::clayEvent, {14, 15}, line), 0,
                     Qt::AlignTop);
        w->addWidget(TokenLabel::wrapping(*warning, sans(11.5), Token::clayEvent, line, kWide), 1);
        v->addWidget(line);
    }
    return card;
}

QWidget* OrganizeTab::cameraNudge(QWidget* parent)
{
    auto* nudge = new RoundedPanel({Token::clayCamera, 0.12, Token::clayCamera, 0.40, 13, 1, {}}, parent);
    nudge->setObjectName(QStringLiteral("cameraNudge"));
    auto* n = hbox(nudge, 11, {14, 12, 14, 12});
    auto* circle = new TokenDot(26, Token::clayCamera, 0.22, nudge);
    hbox(circle, 0)->addWidget(new SymbolGlyph(QStringLiteral("questionmark"), 12, Token::clayEvent, {26, 26}, circle,
                                               QFont::Bold));
    n->addWidget(circle, 0, Qt::AlignVCenter);
    auto* words = new QWidget(nudge);
    auto* w = vbox(words, 1);
    w->addWidget(new TokenLabel(nudgeTitle(std::int64_t(state_.cameraNaming().unknownCameraGroups().size())), sans(12.5, QFont::DemiBold),
                                Token::textPrimary, words));
    w->addWidget(TokenLabel::wrapping(QStringLiteral("They\u2019ll file under Unknown_Camera until then."), sans(11.5),
                                      Token::textMuted, words, kWide));
    n->addWidget(words, 1);
    n->addSpacing(6);
    auto* name = new VeskPrimaryButton(QStringLiteral("Name\u2026"), nudge);
    name->setObjectName(QStringLiteral("nameCameras"));
    name->setAccessibleName(QStringLiteral("Name the unknown cameras"));
    // Snug padding, so the title keeps its line in the 360-wide column.
    name->setFixedWidth(int(std::ceil(QFontMetricsF(name->font()).horizontalAdvance(name->text()))) + 28);
    connect(name, &QAbstractButton::clicked, this, &OrganizeTab::nameCameras);
    nameCameras_ = name;
    n->addWidget(name, 0, Qt::AlignVCenter);
    return nudge;
}

// Precondition: the job holds a result, which buildPlan checks before calling. The run counts as
// cancelled only when a last outcome exists and says so.
QWidget* OrganizeTab::resultCard(QWidget* parent)
{
    const auto& result = *state_.reorganize().result();
    const bool cancelled = state_.reorganize().lastOutcome() && state_.reorganize().lastOutcome()->cancelled;
    auto* card = RoundedPanel::card(parent);
    card->setObjectName(QStringLiteral("resultCard"));
    auto* v = new QVBoxLayout(card);
    v->setSpacing(4);
    auto* head = new QWidget(card);
    auto* h = hbox(head, 7);
    const Token token = resultToken(result, cancelled);
    h->addWidget(new SymbolGlyph(resultSymbol(result, cancelled), 14, token, {17, 18}, head), 0, Qt::AlignVCenter);
    h->addWidget(new TokenLabel(resultHeadline(result, cancelled), sans(14, QFont::DemiBold), token, head), 0, Qt::AlignVCenter);
    h->addStretch(1);
    v->addWidget(head);
    // Detail lines starting with "FAILED: " are coloured as errors; the rest are muted.
    for (const auto& line : resultDetails(result))
        v->addWidget(TokenLabel::wrapping(
            line, sans(12), line.startsWith(QStringLiteral("FAILED: ")) ? Token::clayEvent : Token::textMuted, card,
            kWide));
    return card;
}

// Centred eyebrow, heading and reassurance text sit above a progress card holding the bar, the
// status line and Cancel. Only the bar and status are updated between rebuilds.
void OrganizeTab::buildRunning(QVBoxLayout* body)
{
    body->setSpacing(0);
    body->addSpacing(40);
    QFont eyebrowFont = sans(11, QFont::DemiBold);
    eyebrowFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    body->addWidget(new TokenLabel(runningEyebrow(state_.reorganize().sourceFolders()), eyebrowFont, Token::textFaint, content_), 0,
                    Qt::AlignHCenter);
    body->addSpacing(12);
    body->addWidget(TokenLabel::wrapping(runningHeading(state_.reorganize().plan(),
                                                        std::int64_t(state_.reorganize().scannedFiles().size())),
                                         veskFont(fonts::serif, 36), Token::textPrimary, content_, kWide,
                                         Qt::AlignHCenter | Qt::AlignTop),
                    0, Qt::AlignHCenter);
    body->addSpacing(8);
    body->addWidget(
        TokenLabel::wrapping(QStringLiteral("You can keep working \u2014 Vesk will let you know when it\u2019s done."),
                             sans(14.5), Token::textMuted, content_, kWide, Qt::AlignHCenter | Qt::AlignTop),
        0, Qt::AlignHCenter);
    body->addSpacing(32);
    auto* card = new RoundedPanel({Token::card, 1, Token::cardBorder, 1, 13, 1, {}}, content_);
    card->setObjectName(QStringLiteral("progressCard"));
    card->setMaximumWidth(620);
    auto* v = vbox(card, 14, {18, 18, 18, 18});
    // Starts at the job's current fraction, so a rebuild mid-run does not flash back to zero.
    runBar_ = new VeskProgressBar(state_.reorganize().fraction(), Token::accent, Token::hairline, 10, card);
    v->addWidget(runBar_);
    auto* line = new QWidget(card);
    auto* l = hbox(line, 10);
    runStatus_ = new TokenLabel(runningStatus(state_.reorganize().status()), veskFont(fonts::mono, 12), Token::textSecondary, line);
    // Middle elision keeps both the start and the end of a long status, such as a path.
    runStatus_->setElideMiddle(true);
    l->addWidget(runStatus_, 1);
    auto* cancel = new VeskGhostButton(QStringLiteral("Cancel"), 12, line);
    cancel->setObjectName(QStringLiteral("cancelRun"));
    connect(cancel, &QAbstractButton::clicked, this, [this] { state_.reorganize().cancel(); });
    cancelRun_ = cancel;
    l->addWidget(cancel);
    v->addWidget(line);
    // Centred, as wide as it may be.
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    // Stretches of 1, 100 and 1 give the card nearly all the width up to its 620 maximum; beyond
    // that the two stretches split the rest, centring it.
    centre->addWidget(card, 100);
    centre->addStretch(1);
    body->addLayout(centre);
    body->addStretch(1);
}

// Touches only widgets the running view created; in the other views both pointers are null.
void OrganizeTab::updateProgress()
{
    if (runBar_) runBar_->setValue(state_.reorganize().fraction());
    if (runStatus_) runStatus_->setText(runningStatus(state_.reorganize().status()));
}

void OrganizeTab::confirm()
{
    // A click the model would refuse (the library was pulled since the screen was drawn) says why
    // on the error line.
    if (!state_.reorganize().checkStart()) return;
    // Even with checkStart passing, the screen's own rule must still allow the plan, the chosen
    // library and its mount state.
    const auto library = state_.reorganize().library();
    if (!canOrganise(library.has_value(), library && state_.registry().isAvailable(*library), state_.reorganize().plan())) return;
    // Any earlier box still around is scheduled for deletion before a new one replaces it.
    if (confirmDialog_) confirmDialog_->deleteLater();
    const bool deleting = state_.reorganize().deleteOriginals();
    const Mode m = mode(deleting, state_.reorganize().sameDriveAsLibrary());
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("confirmOrganise"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(confirmTitle(deleting));
    box->setText(confirmTitle(deleting));
    box->setInformativeText(confirmMessage(m, state_.reorganize().plan()));
    // The destructive role is used when the mode is destructive, so the platform styles the button
    // as dangerous.
    auto* go = box->addButton(format::literalAmpersands(confirmButton(m)), isDestructive(m) ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    go->setObjectName(QStringLiteral("confirmButton"));
    auto* cancel = box->addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so neither Return nor Esc starts the move.
    box->setDefaultButton(qobject_cast<QPushButton*>(cancel));
    box->setEscapeButton(cancel);
    for (QAbstractButton* button : box->buttons()) focusRing::attach(*button, 6); // the kit's ring, as everywhere
    // Checked again on the click because open() returns at once and the model can change while the
    // box is up.
    connect(box, &QMessageBox::buttonClicked, this, [this, go](QAbstractButton* clicked) {
        if (clicked != go || !state_.reorganize().checkStart()) return;
        // The plan it was confirmed against must still stand (a finished scan replaces it).
        const auto lib = state_.reorganize().library();
        if (canOrganise(lib.has_value(), lib && state_.registry().isAvailable(*lib), state_.reorganize().plan())) state_.reorganize().run();
    });
    confirmDialog_ = box;
    // open() shows the box window-modal and returns without waiting; WA_DeleteOnClose frees it
    // after it closes.
    box->open();
}

void OrganizeTab::nameCameras()
{
    // An existing sheet is reopened instead of opening a second one.
    if (cameraSheet_) {
        static_cast<QDialog*>(cameraSheet_.data())->open();
        return;
    }
    auto* sheet = new CameraResolveSheet(state_, this);
    // Each sheet deletes itself once finished, so a later click builds a fresh one.
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    cameraSheet_ = sheet;
    sheet->open();
}

// Only local-file URLs become paths; web links and other schemes are dropped silently.
void OrganizeTab::dropFolders(const QList<QUrl>& urls)
{
    std::vector<std::filesystem::path> paths;
    for (const auto& url : urls)
        if (url.isLocalFile()) paths.emplace_back(url.toLocalFile().toStdString());
    // One call, also when nothing usable arrived: the model decides what is a new folder.
    state_.reorganize().addFolders(paths);
}

} // namespace vesk
