/*
 * Builds the Settings page inside a vertical scroll area: a folder-layout section (preview pill,
 * layout editor, empty-draft note, status row with Reset, Revert and Save, and the registry's
 * error line), then the camera list. draft_ starts as the saved path template. Editor edits arrive
 * through componentsChanged, and the buttons swap in whole drafts; both go through setDraft, which
 * updates the preview and calls refresh. refresh recomputes dirty, behind and checking and derives
 * every status text, colour and button state from them. Save only hands the draft to
 * layoutChange().request. Registry and layout-change signals rerun checkBehind or refresh so the
 * status row follows the model.
 */
#include "app/screens/settings/SettingsTab.h"

#include "app/design/AccessibleRole.h"
#include "app/design/ClearScroll.h"
#include "app/design/Hairline.h"
#include "app/design/LayerFocus.h"
#include "app/design/PathPreviewPill.h"
#include "app/design/ScreenFocus.h"
#include "app/design/SymbolGlyph.h"
#include "app/design/TokenLabel.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskGhostButton.h"
#include "app/design/VeskPrimaryButton.h"
#include "app/model/AppState.h"
#include "app/screens/settings/CameraSettings.h"
#include "app/screens/settings/SettingsTexts.h"
#include "app/screens/shared/PathLayoutEditor.h"
#include "app/screens/shared/SharedTexts.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vesk {
SettingsTab::SettingsTab(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), draft_(state.registry().config().pathTemplate.components)
{
    setObjectName(QStringLiteral("SettingsTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settings.scroll"));
    // The page is resized to the viewport, and with the horizontal bar off, the wrapping labels
    // wrap to the visible width instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(24);

    // Folder layout.
    auto* layoutSection = new QWidget(page);
    auto* folder = new QVBoxLayout(layoutSection);
    folder->setContentsMargins(0, 0, 0, 0);
    folder->setSpacing(16);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(new TokenLabel(QStringLiteral("Folder layout"), veskFont(fonts::serif, 28), Token::textPrimary,
                                     layoutSection));
    header->addWidget(TokenLabel::wrapping(QStringLiteral("How imported files are filed inside each library. Drag to reorder \u2014 "
                                                          "the filename always comes last."),
                                           veskFont(fonts::sans, 14), Token::textMuted, layoutSection));
    folder->addLayout(header);
    QFont caption = veskFont(fonts::sans, 11, QFont::DemiBold);
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    folder->addWidget(new TokenLabel(QStringLiteral("PREVIEW"), caption, Token::textFaint, layoutSection));
    // The pill and the editor each get their own copy of the draft. The editor's changes come back
    // only through componentsChanged.
    pill_ = new PathPreviewPill(PathTemplate(draft_), layoutSection);
    pill_->setObjectName(QStringLiteral("settings.preview"));
    folder->addWidget(pill_);
    editor_ = new PathLayoutEditor(draft_, layoutSection);
    auto* editorBox = new QVBoxLayout;
    editorBox->setContentsMargins(0, 4, 0, 0);
    editorBox->addWidget(editor_);
    folder->addLayout(editorBox);
    // Shown only while the draft is empty; refresh toggles it.
    emptyDraft_ = TokenLabel::wrapping(QStringLiteral("No breadcrumbs \u2014 files import flat into the library root."),
                                       veskFont(fonts::sans, 12), Token::textMuted, layoutSection);
    emptyDraft_->setObjectName(QStringLiteral("settings.emptyDraft"));
    folder->addWidget(emptyDraft_);

    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 4, 0, 0);
    statusRow->setSpacing(8);
    statusSymbol_ = new SymbolGlyph(SettingsTexts::statusSymbol(false), 12, Token::accent, QSize(16, 16), layoutSection);
    statusSymbol_->setObjectName(QStringLiteral("settings.statusSymbol"));
    statusRow->addWidget(statusSymbol_);
    // Initial text only; refresh replaces it before the constructor returns.
    status_ = new TokenLabel(SettingsTexts::status(false), veskFont(fonts::sans, 12.5), Token::textFaint, layoutSection);
    status_->setWordWrap(QWIDGETSIZE_MAX, Qt::AlignLeft | Qt::AlignVCenter);
    status_->setObjectName(QStringLiteral("settings.status"));
    statusRow->addWidget(status_, 1);
    statusRow->addSpacing(12);
    resetDefault_ = new VeskGhostButton(QStringLiteral("Reset to default"), 12, layoutSection);
    resetDefault_->setObjectName(QStringLiteral("settings.resetDefault"));
    revert_ = new VeskGhostButton(QStringLiteral("Revert"), 12, layoutSection);
    revert_->setObjectName(QStringLiteral("settings.revert"));
    save_ = new VeskPrimaryButton(QStringLiteral("Save layout"), layoutSection);
    save_->setObjectName(QStringLiteral("settings.saveLayout"));
    for (QWidget* acts : {static_cast<QWidget*>(resetDefault_), static_cast<QWidget*>(revert_), static_cast<QWidget*>(save_)})
        ScreenFocus::markConsequential(*acts);
    statusRow->addWidget(resetDefault_);
    statusRow->addWidget(revert_);
    statusRow->addWidget(save_);
    folder->addLayout(statusRow);
    // Only the registry's own error (a configuration that could not be saved).
    error_ = new TokenLabel({}, veskFont(fonts::sans, 12), Token::clayEvent, layoutSection);
    error_->setObjectName(QStringLiteral("errorText"));
    error_->setWordWrap(QWIDGETSIZE_MAX, Qt::AlignLeft | Qt::AlignTop);
    error_->hide();
    folder->addWidget(error_);
    column->addWidget(layoutSection);

    column->addWidget(new Hairline(page));
    column->addWidget(new CameraSettings(state_, page));
    column->addStretch(1);
    setClearScrollContent(*scroll, page);

    // false: the editor already shows this list, so it is not pushed back (and not animated).
    QObject::connect(editor_, &PathLayoutEditor::componentsChanged, this,
                     [this](const std::vector<PathComponent>& list) { setDraft(list, false); });
    // A button that disables itself by its own press hands the keyboard to the levels it changed,
    // not to "Save layout" beside it.
    auto keepOnLevels = [this](QAbstractButton* button, const std::function<void()>& act) {
        // Focus is read before the action, because the action's refresh may disable the button.
        // For example, Revert disables itself once the draft equals the saved layout.
        const bool had = button->hasFocus();
        act();
        if (had && !button->isEnabled()) focusFirstStop(*editor_);
    };
    QObject::connect(resetDefault_, &QAbstractButton::clicked, this, [this, keepOnLevels] {
        // Sets the draft to the default and slides the chips. Afterwards Reset is disabled, since
        // the draft now equals the default.
        keepOnLevels(resetDefault_, [this] { setDraft(PathTemplate::defaultTemplate().components, true); });
    });
    QObject::connect(revert_, &QAbstractButton::clicked, this, [this, keepOnLevels] {
        // Takes the currently saved components. isDirty then becomes false, so Revert disables
        // itself.
        keepOnLevels(revert_, [this] { setDraft(state_.registry().config().pathTemplate.components, true); });
    });
    // Nothing is written here. draft_ stays as it is, and the dirty state clears only when the
    // registry later reports the new config.
    QObject::connect(save_, &QAbstractButton::clicked, this,
                     [this] { state_.layoutChange().request(PathTemplate(draft_)); });
    QObject::connect(&state_.registry(), &LibraryRegistry::changed, this, [this](LibraryRegistry::Changes what) {
        using C = LibraryRegistry::Change;
        // Any change that may alter which libraries are mounted, indexed or laid out re-checks the
        // behind list; checkBehind ends in refresh.
        if (what & (C::config | C::availability | C::stats)) {
            // Libraries whose index holds nothing are looked through again, off the GUI thread.
            state_.layoutChange().lookForUnindexedFiles();
            checkBehind();
        }
        // Config changes can flip the dirty state, and error changes alter the error line. When
        // both blocks run, refresh runs twice, which only repeats the same computation.
        if (what & (C::config | C::error)) refresh();
    });
    QObject::connect(&state_.layoutChange(), &LayoutChange::changed, this, [this](LayoutChange::Changes what) {
        // A libraries change goes through checkBehind, which refreshes anyway. A pending change
        // alone just refreshes.
        if (what & LayoutChange::Change::libraries) checkBehind();
        else if (what & LayoutChange::Change::pending) refresh();
    });
    // A re-layout brings libraries up to the current layout.
    QObject::connect(&state_.layoutChange(), &LayoutChange::finished, this, [this] { checkBehind(); });
    // Initial pass, like the registry handler's, because no signal has fired yet.
    state_.layoutChange().lookForUnindexedFiles();
    checkBehind();
}

void SettingsTab::checkBehind()
{
    // Rebuilt from scratch each time, keeping only the libraries' names in the order
    // librariesBehind returns them.
    behind_.clear();
    for (const auto& d : state_.layoutChange().librariesBehind()) behind_.push_back(d.name);
    refresh();
}

// Element-wise comparison, so a reordering alone makes the draft dirty.
bool SettingsTab::isDirty() const { return draft_ != state_.registry().config().pathTemplate.components; }

void SettingsTab::setDraft(std::vector<PathComponent> draft, bool updateEditor)
{
    draft_ = std::move(draft);
    if (updateEditor) editor_->setComponentsAnimated(draft_); // reset and revert slide the chips
    pill_->setTemplate(PathTemplate(draft_));
    refresh();
}

void SettingsTab::refresh()
{
    const bool dirty = isDirty();
    emptyDraft_->setVisible(draft_.empty());
    // Libraries left in an earlier layout are why "Save layout" is offered on an unedited draft.
    const bool behind = !dirty && !behind_.empty();
    // A saved layout waits while the libraries are looked through for files not indexed yet.
    const bool checking = state_.layoutChange().checking();
    status_->setText(checking ? SettingsTexts::checkingLibraries() : SettingsTexts::status(dirty, behind_));
    // Clay marks either pending state (an edit or lagging libraries); otherwise the text is faint
    // and the symbol uses the accent.
    status_->setToken(dirty || behind ? Token::clayEvent : Token::textFaint);
    statusSymbol_->setSymbol(SettingsTexts::statusSymbol(dirty, behind));
    statusSymbol_->setToken(dirty || behind ? Token::clayEvent : Token::accent);
    // Enabled whenever the draft differs from the default, whether or not it is dirty.
    resetDefault_->setEnabled(draft_ != PathTemplate::defaultTemplate().components);
    revert_->setEnabled(dirty);
    // Examples: dirty with an empty draft gives disabled; clean with libraries behind gives
    // enabled; clean with none behind gives disabled; any of these while checking gives disabled.
    save_->setEnabled(!checking && (dirty ? !draft_.empty() : behind));
    const auto& error = state_.registry().error();
    const QString line = error ? SharedTexts::saveError(*error) : QString();
    // An alert fires only when an error exists and its text differs from what is shown, so each
    // new message is announced once.
    const bool fresh = error && line != error_->text();
    error_->setText(line);
    // Hidden as soon as the registry clears its error; the text is then empty too.
    error_->setVisible(error.has_value());
    if (fresh) AccessibleRole::alert(*error_); // heard while the keyboard is elsewhere
}

} // namespace vesk
