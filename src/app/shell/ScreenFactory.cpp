#include "app/shell/ScreenFactory.h"

#include "app/model/AppSectionInfo.h"
#include "app/model/AppState.h"
#include "app/screens/import/ImportTab.h"
#include "app/shell/NotBuiltPage.h"

#include <QVBoxLayout>

namespace vesk::ScreenFactory {
namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QDialog* notBuiltSheet(const QString& title, const QString& screen, QWidget* parent)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("sheet_") + screen);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NotBuiltPage(title, screen, dialog, [dialog] { dialog->reject(); }));
    dialog->resize(520, 360);
    return dialog;
}

} // namespace

QString screenName(AppSection section)
{
    switch (section) {
    case AppSection::home: return QStringLiteral("HomeTab");
    case AppSection::importMedia: return QStringLiteral("ImportTab");
    case AppSection::organize: return QStringLiteral("OrganizeTab");
    case AppSection::mirror: return QStringLiteral("MirrorTab");
    case AppSection::libraries: return QStringLiteral("LibrariesTab");
    case AppSection::calendar: return QStringLiteral("CalendarTab");
    case AppSection::history: return QStringLiteral("HistoryTab");
    case AppSection::settings: return QStringLiteral("SettingsTab");
    case AppSection::privacy: return QStringLiteral("PrivacyTab");
    case AppSection::helpFeedback: return QStringLiteral("HelpFeedbackTab");
    }
    return {};
}

QWidget* makeSection(AppSection section, AppState& state, QWidget* parent)
{
    if (section == AppSection::importMedia) {
        auto* tab = new ImportTab(state, parent);
        // The section switch is the one moment the import screen may start a scan by itself.
        tab->autoScanIfNeeded();
        return tab;
    }
    // MirrorTab takes rowHeight 62, rowSpacing 14 and maxTargets 2 once it exists.
    return new NotBuiltPage(qs(sidebarTitle(section)), screenName(section), parent);
}

QWidget* makeOnboarding(AppState&, int initialStep, std::function<void()> onDismiss, QWidget* parent)
{
    auto* page = new NotBuiltPage(QStringLiteral("Setup"), QStringLiteral("OnboardingView"), parent, std::move(onDismiss));
    page->setProperty("initialStep", initialStep);
    return page;
}

QWidget* makeRelayoutOverlay(AppState&, QWidget* parent)
{
    return new NotBuiltPage(QStringLiteral("Re-organizing your library"), QStringLiteral("RelayoutProgressOverlay"),
                            parent, [] {});
}

QWidget* makeMediaViewer(AppState& state, QWidget* parent)
{
    return new NotBuiltPage(QStringLiteral("Viewer"), QStringLiteral("MediaViewer"), parent,
                            [&state] { state.setViewerPresented(false); });
}

QWidget* makeConsentCard(AppState& state, QWidget* parent)
{
    return new NotBuiltPage(QStringLiteral("Usage statistics"), QStringLiteral("ConsentCard"), parent,
                            [&state] { state.setConsentPromptVisible(false); });
}

QDialog* makeFeedbackPanel(AppState&, QWidget* parent)
{
    return notBuiltSheet(QStringLiteral("Send Feedback"), QStringLiteral("FeedbackPanel"), parent);
}

QDialog* makeDiagnosticsExportPanel(AppState&, QWidget* parent)
{
    return notBuiltSheet(QStringLiteral("Export Diagnostics"), QStringLiteral("DiagnosticsExportPanel"), parent);
}

QDialog* makeTemplateChangeSheet(AppState&, QWidget* parent)
{
    return notBuiltSheet(QStringLiteral("Change folder layout"), QStringLiteral("TemplateChangeSheet"), parent);
}

} // namespace vesk::ScreenFactory
