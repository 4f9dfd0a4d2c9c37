/*
 * Builds the main window as a row of sidebar, 1-px rule and centred detail host, and keeps it in
 * step with the model through the constructor's signal connections. Section changes swap the
 * detail screen. Model flags show or hide full-window layers: children of the root outside its
 * layout, which the root resizes, stacked by order. Some changes queue a check of the single
 * sheet. Layers and the sheet come from ScreenFactory on demand and are destroyed when unwanted,
 * layers after a fade when animations are on. A sheet the user closes writes its dismissal back to
 * the model; one closed for a model change does not.
 */
#include "app/shell/MainWindow.h"

#include "app/design/Animations.h"
#include "app/design/ScreenFocus.h"
#include "app/design/Scheme.h"
#include "app/model/AppState.h"
#include "app/services/SystemSchemeProvider.h"
#include "app/shell/AppSectionInfo.h"
#include "app/shell/ScreenFactory.h"
#include "app/shell/VeskSidebar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenuBar>
#include <QPainter>
#include <QPropertyAnimation>

namespace vesk {
namespace {

// The 1-px chrome-border rule between the sidebar and the detail.
class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sidebarRule"));
        setFixedWidth(1);
    }

protected:
    // Fills its whole rect with the border token of the scheme schemeOf reports for this widget,
    // read afresh at each paint.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), color(Token::chromeBorder, schemeOf(this)));
    }
};

// The stack's base: canvas behind everything; keeps the layers over its whole area.
class Root : public QWidget {
public:
    explicit Root(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("mainRoot")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), color(Token::canvas, schemeOf(this)));
    }
    // Layers sit outside the row layout, so nothing else sizes them. Each child carrying a
    // veskLayer property (set by setLayer) is stretched over the whole root on every resize; the
    // sidebar, rule and host have none and are left to the layout.
    void resizeEvent(QResizeEvent* e) override
    {
        for (QObject* child : children())
            if (auto* w = qobject_cast<QWidget*>(child); w && w->property("veskLayer").isValid()) w->setGeometry(rect());
        QWidget::resizeEvent(e);
    }
};

// The detail area: the screen at most 947 wide, centred, full height.
class DetailHost : public QWidget {
public:
    explicit DetailHost(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("detailHost"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    void setScreen(QWidget* screen)
    {
        screen_ = screen;
        place();
    }
    ScreenFocus& focus() { return *focus_; }

protected:
    // Hiding or disabling the control that holds the keyboard passes it along the window's chain
    // (to the sidebar when the screen's last control went); the host holds it instead.
    bool focusNextPrevChild(bool next) override { return focus_->holdVanishing() || QWidget::focusNextPrevChild(next); }
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        place();
    }

private:
    // Centres the screen at no more than kDetailMaxWidth. A 1100-px host gives a 947-px screen at
    // x 76 ((1100 − 947) / 2); a 900-px host gives a 900-px screen at x 0. Nothing happens without
    // a screen, or once it is deleted, since the QPointer then reads null.
    void place()
    {
        if (!screen_) return;
        const int w = std::min(width(), MainWindow::kDetailMaxWidth);
        screen_->setGeometry((width() - w) / 2, 0, w, height());
    }
    QPointer<QWidget> screen_;
    // Created with the host and reached through focus(); rebuildDetail uses it to move the
    // keyboard into a newly made screen.
    ScreenFocus* focus_ = new ScreenFocus(*this);
};

// Maps the stored appearance to a forced scheme; system gives none, leaving the choice to
// resolveScheme's other inputs.
std::optional<ColorScheme> appearancePreference(AppState::Appearance a)
{
    switch (a) {
    case AppState::Appearance::light: return ColorScheme::light;
    case AppState::Appearance::dark: return ColorScheme::dark;
    case AppState::Appearance::system: break;
    }
    return std::nullopt;
}

} // namespace

MainWindow::MainWindow(AppState& state, std::optional<ColorScheme> previewTheme, SystemSchemeProvider* system,
                       QWidget* parent)
    : QMainWindow(parent), state_(state), previewTheme_(previewTheme), system_(system)
{
    setObjectName(QStringLiteral("mainWindow"));
    // A closed window deletes itself, so each new window starts with fresh flags such as
    // onboardingDismissed_.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Vesk"));

    root_ = new Root(this);
    setCentralWidget(root_);
    auto* shell = new QHBoxLayout(root_);
    shell->setContentsMargins(0, 0, 0, 0);
    shell->setSpacing(0);
    shell->addWidget(new VeskSidebar(state_, root_));
    shell->addWidget(new Rule(root_));
    detailHost_ = new DetailHost(root_);
    // Stretch 1 gives the host all the width the sidebar and rule leave over.
    shell->addWidget(detailHost_, 1);

    // The window is never smaller than 980 × 640 with its menu strip counted in (the strip lies
    // inside the window here), nor than the sidebar's column needs.
    buildMenus();
    // The strip only has a height once buildMenus has filled it, so it is measured afterwards.
    // With a 24-px strip the root's minimum height is max(616, the layout's own minimum) and the
    // first window size is 1190 × 696.
    const int strip = menuBar()->sizeHint().height();
    root_->setMinimumSize(kMinWidth, std::max(kMinHeight - strip, shell->minimumSize().height()));
    resize(1190, 672 + strip);

    // The scheme is resolved first, so scheme_ is set before any screen, layer or sheet is built.
    applyCurrentScheme();
    rebuildDetail();
    updateLayers();

    // Each model signal runs only the update its change flags concern; every connection uses this
    // window as context, so none outlives it.
    QObject::connect(&state_, &AppState::appearanceChanged, this, [this] { applyCurrentScheme(); });
    if (system_) QObject::connect(system_, &SystemSchemeProvider::schemeChanged, this, [this] { applyCurrentScheme(); });
    QObject::connect(&state_, &AppState::sectionChanged, this, [this] { rebuildDetail(); });
    QObject::connect(&state_, &AppState::runSetupChanged, this, [this] { updateLayers(); });
    QObject::connect(&state_.insights(), &InsightsModel::changed, this, [this](InsightsModel::Changes what) {
        if (what & InsightsModel::Change::prompt) updateLayers();
    });
    QObject::connect(&state_.registry(), &LibraryRegistry::changed, this, [this](LibraryRegistry::Changes what) {
        if (what & LibraryRegistry::Change::config) updateLayers();
    });
    QObject::connect(&state_.viewer(), &ViewerSession::changed, this, [this](ViewerSession::Changes what) {
        if (what & ViewerSession::Change::presented) updateLayers();
    });
    // Sheet checks are queued: updateSheets runs from the event loop after the emitting model call
    // has returned, never inside it. The layout-change pending flag below is handled the same way.
    QObject::connect(&state_.insights(), &InsightsModel::changed, this, [this](InsightsModel::Changes what) {
        if (what & InsightsModel::Change::sheets) updateSheets();
    }, Qt::QueuedConnection);
    using LC = LayoutChange::Change;
    QObject::connect(&state_.layoutChange(), &LayoutChange::changed, this, [this](LayoutChange::Changes what) {
        if (what & (LC::run | LC::outcome)) updateLayers();
    });
    QObject::connect(&state_.layoutChange(), &LayoutChange::changed, this, [this](LayoutChange::Changes what) {
        if (what & LC::pending) updateSheets();
    }, Qt::QueuedConnection);
    // One queued check at start-up opens any sheet the model already asks for, once construction
    // has finished.
    QMetaObject::invokeMethod(this, [this] { updateSheets(); }, Qt::QueuedConnection);
}

// The sheet is a child and would otherwise be deleted by the QObject base after this class's
// members are gone. Its connections to this window are dropped first, so no signal from it during
// teardown runs a handler here.
MainWindow::~MainWindow()
{
    if (sheet_) {
        sheet_->disconnect(this);
        delete sheet_.data();
    }
}

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    QAction* quit = file->addAction(QStringLiteral("Quit Vesk"));
    quit->setObjectName(QStringLiteral("quitAction"));
    // QuitRole lets Qt place the action in the application menu on macOS.
    quit->setMenuRole(QAction::QuitRole);
    // Ctrl+Q (Cmd+Q on macOS) from any of the application's windows, a sheet's too.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    addAction(quit); // also while the menu bar is hidden
    QObject::connect(quit, &QAction::triggered, qApp, &QApplication::quit);

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    QAction* feedback = help->addAction(QStringLiteral("Send Feedback\u2026"));
    feedback->setObjectName(QStringLiteral("sendFeedbackAction"));
    // Help's entries only ask the model to present a panel; the window opens nothing here, and
    // updateSheets opens the sheet when the model reports it presented.
    QObject::connect(feedback, &QAction::triggered, this,
                     [this] { state_.insights().presentFeedback(FeedbackMessage::Kind::idea); });
    QAction* diagnostics = help->addAction(QStringLiteral("Export Diagnostics\u2026"));
    diagnostics->setObjectName(QStringLiteral("exportDiagnosticsAction"));
    QObject::connect(diagnostics, &QAction::triggered, this, [this] { state_.insights().presentDiagnostics(); });
}

std::optional<ColorScheme> MainWindow::desktopScheme(const SystemSchemeProvider* system)
{
    // No provider, or a provider with no stated preference, gives no scheme; any desktop value
    // other than dark counts as light.
    if (!system || !system->scheme()) return std::nullopt;
    return *system->scheme() == DesktopScheme::dark ? ColorScheme::dark : ColorScheme::light;
}

void MainWindow::applyCurrentScheme()
{
    // scheme_ is kept for sheets made later, which updateSheets themes with it. An open sheet is a
    // separate window, so it is themed explicitly.
    scheme_ = resolveScheme(previewTheme_, appearancePreference(state_.appearance()), desktopScheme(system_));
    applyScheme(this, scheme_);
    if (sheet_) applyScheme(sheet_, scheme_);
}

void MainWindow::rebuildDetail()
{
    // No section in the model shows home.
    const AppSection section = state_.section().value_or(AppSection::home);
    if (detail_ && shownSection_ == section) return; // the same value keeps the screen and its state
    shownSection_ = section;
    // A screen left from inside (a card, a button on it) hands the keyboard to the screen that
    // follows, not to whatever comes next in the window.
    auto* host = static_cast<DetailHost*>(detailHost_);
    // Focus is sampled before the old screen goes, since its removal moves the keyboard elsewhere.
    // It counts as inside when it is on the host itself or anywhere within the current screen.
    const QWidget* focus = QApplication::focusWidget();
    const bool focusInScreen = focus && (focus == detailHost_ || (detail_ && detail_->isAncestorOf(focus)));
    // The host holds the keyboard between two screens and carries the name of the one it shows.
    detailHost_->setAccessibleName(QString::fromUtf8(sidebarTitle(section).data(), qsizetype(sidebarTitle(section).size())));
    if (detail_) {
        // The old screen may be running the click that switched the section (Home's import
        // card): it leaves the host at once and is deleted once that click has returned.
        detail_->hide();
        detail_->deleteLater();
        detail_ = nullptr;
    }
    // The new screen is parented to the host; setScreen sizes and centres it at once.
    detail_ = ScreenFactory::makeSection(section, state_, detailHost_);
    host->setScreen(detail_);
    detail_->show();
    // A screen may build its controls once it shows, queued: the keyboard goes to its first
    // control once there is one.
    if (focusInScreen) host->focus().enterScreen(*detail_);
}

bool MainWindow::showOnboarding(const OnboardingInputs& in)
{
    // Any onboarding preview forces the setup layer; next, a run-setup request forces it.
    // Otherwise it shows only while there is no library and the user has not dismissed it.
    // Example: no libraries and not dismissed gives true; one library gives false even if never
    // dismissed.
    if (in.previewScreen == PreviewScreen::onboarding1 || in.previewScreen == PreviewScreen::onboarding2 ||
        in.previewScreen == PreviewScreen::onboarding3)
        return true;
    if (in.runSetup) return true;
    if (in.hasLibraries) return false;
    return !in.dismissed;
}

int MainWindow::initialStep(std::optional<PreviewScreen> previewScreen)
{
    // onboarding2 and onboarding3 start at steps 2 and 3; no preview, onboarding1 or any other
    // preview starts at 1.
    if (previewScreen == PreviewScreen::onboarding2) return 2;
    if (previewScreen == PreviewScreen::onboarding3) return 3;
    return 1;
}

QWidget* MainWindow::layer(int order) const
{
    // Only orders 2 to 5 exist; indices 0 and 1 of layers_ stay empty. A layer that is fading out
    // is still returned until its fade has finished.
    if (order < 2 || order > 5) return nullptr;
    return layers_[std::size_t(order)].data();
}

void MainWindow::updateLayers()
{
    // Recomputes all four layers at once; setLayer ignores any whose state does not change, so
    // every signal may call this freely. Having libraries means at least one configured
    // destination.
    setLayer(2, showOnboarding({state_.previewScreen, state_.runSetup(), !state_.registry().config().destinations.empty(),
                                onboardingDismissed_}));
    setLayer(3, state_.layoutChange().running() || state_.layoutChange().message().has_value());
    setLayer(4, state_.viewer().presented());
    setLayer(5, state_.insights().consentPromptVisible());
}

void MainWindow::setLayer(int order, bool shown)
{
    QPointer<QWidget>& slot = layers_[std::size_t(order)];
    // Returns when nothing changes: shown with a layer that is not leaving, or hidden with no
    // layer. A layer fading out still fills its slot, so a show request reaches the branch that
    // revives it.
    if (shown == bool(slot) && (!slot || slot->property("veskLeaving").isNull())) return;
    if (shown) {
        if (slot) { // it was fading out: bring it back
            slot->setProperty("veskLeaving", QVariant());
        } else {
            QWidget* w = nullptr;
            switch (order) {
            case 2:
                w = ScreenFactory::makeOnboarding(state_, initialStep(state_.previewScreen),
                                                  [this] {
                                                      onboardingDismissed_ = true;
                                                      state_.setRunSetup(false);
                                                      updateLayers();
                                                  },
                                                  root_);
                break;
            case 3: w = ScreenFactory::makeRelayoutOverlay(state_, root_); break;
            case 4: w = ScreenFactory::makeMediaViewer(state_, root_); break;
            default: w = ScreenFactory::makeConsentCard(state_, root_); break;
            }
            // The suffix names the order (…_layer3). veskLayer makes Root keep the layer
            // full-size, and it starts at the root's current size.
            w->setObjectName(w->objectName() + QStringLiteral("_layer%1").arg(order));
            w->setProperty("veskLayer", order);
            w->setGeometry(root_->rect());
            slot = w;
        }
        // Keep the layers' stacking: every shown layer above the ones of lower order.
        for (std::size_t i = 2; i < layers_.size(); ++i)
            if (layers_[i]) layers_[i]->raise();
        QWidget* w = slot;
        w->show();
        // Fade-in: a new opacity effect replaces any earlier one, a fade-out's included, and is
        // removed on finish so the shown layer paints without it. Without animations the layer
        // simply shows.
        if (animations::enabled()) {
            auto* effect = new QGraphicsOpacityEffect(w);
            w->setGraphicsEffect(effect);
            auto* fade = new QPropertyAnimation(effect, "opacity", w);
            fade->setDuration(animations::duration(200));
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            fade->setEasingCurve(QEasingCurve::InOutQuad);
            QObject::connect(fade, &QPropertyAnimation::finished, w, [w] { w->setGraphicsEffect(nullptr); });
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        }
        return;
    }
    QWidget* w = slot;
    // Without animations the slot is cleared and the layer deleted at once.
    if (!animations::enabled()) {
        slot = nullptr;
        delete w;
        return;
    }
    // Fade-out marks the layer leaving and keeps it in its slot. A show during the fade clears the
    // mark, and the finish handler then leaves the layer alone. The slot is cleared only if it
    // still holds this same widget.
    w->setProperty("veskLeaving", true);
    auto* effect = new QGraphicsOpacityEffect(w);
    w->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", w);
    fade->setDuration(animations::duration(200));
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    QPointer<QWidget> guard = w;
    QObject::connect(fade, &QPropertyAnimation::finished, this, [this, guard, order] {
        if (!guard || guard->property("veskLeaving").isNull()) return; // shown again meanwhile
        if (layers_[std::size_t(order)] == guard) layers_[std::size_t(order)] = nullptr;
        guard->deleteLater();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainWindow::updateSheets()
{
    // At most one sheet, by priority: feedback, then diagnostics, then a pending template change.
    // For a template change its id is kept, so a different pending change replaces the open sheet.
    Sheet want = Sheet::none;
    std::optional<std::string> templateID;
    if (state_.insights().feedbackPresented())
        want = Sheet::feedback;
    else if (state_.insights().diagnosticsPresented())
        want = Sheet::diagnostics;
    else if (const auto& pending = state_.layoutChange().pending()) {
        want = Sheet::templateChange;
        templateID = pending->id.toString();
    }
    // Nothing changes when the wanted kind and id match and the sheet is still open, or when none
    // is wanted and none was open.
    if (want == sheetKind_ && templateID == sheetTemplateID_ && (sheet_ || want == Sheet::none)) return;
    closeSheet();
    if (want == Sheet::none) return;

    QDialog* dialog = nullptr;
    switch (want) {
    case Sheet::feedback: dialog = ScreenFactory::makeFeedbackPanel(state_, this); break;
    case Sheet::diagnostics: dialog = ScreenFactory::makeDiagnosticsExportPanel(state_, this); break;
    default: dialog = ScreenFactory::makeTemplateChangeSheet(state_, this); break;
    }
    // open() returns at once with the sheet window-modal; the dialog, a child of the window,
    // deletes itself once closed.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet blocks the menu bar; Ctrl+Q quits from it as from the window.
    if (auto* quit = findChild<QAction*>(QStringLiteral("quitAction"))) dialog->addAction(quit);
    applyScheme(dialog, scheme_);
    sheet_ = dialog;
    sheetKind_ = want;
    sheetTemplateID_ = templateID;
    // closeSheet nulls sheet_ before closing, so a sheet closed for a model change meets a
    // mismatch here and writes nothing back. Only a close by the user clears the state and reports
    // through sheetDismissed.
    QObject::connect(dialog, &QDialog::finished, this, [this, want, dialog] {
        if (sheet_ != dialog) return; // closed by the model
        sheet_ = nullptr;
        sheetKind_ = Sheet::none;
        sheetTemplateID_.reset();
        sheetDismissed(want);
    });
    dialog->open();
}

void MainWindow::closeSheet()
{
    // sheet_ is cleared before close() so the finished handler takes this for the model's close,
    // not the user's.
    if (QDialog* d = sheet_) {
        sheet_ = nullptr;
        d->close();
    }
    sheetKind_ = Sheet::none;
    sheetTemplateID_.reset();
}

void MainWindow::sheetDismissed(Sheet kind)
{
    // A dismissal by the user writes the flag (or the pending change) back into the model.
    switch (kind) {
    case Sheet::feedback: state_.insights().dismissFeedback(); break;
    case Sheet::diagnostics: state_.insights().dismissDiagnostics(); break;
    case Sheet::templateChange: state_.layoutChange().withdraw(); break;
    case Sheet::none: break;
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The base accepts or ignores the event first; onClose_ runs only for a close that goes ahead,
    // and only if one was set.
    QMainWindow::closeEvent(event);
    if (event->isAccepted() && onClose_) onClose_();
}


} // namespace vesk
