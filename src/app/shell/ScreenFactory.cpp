#include "app/shell/ScreenFactory.h"

#include "app/model/AppSectionInfo.h"
#include "app/model/AppState.h"
#include "app/screens/import/ImportTab.h"
#include "app/screens/backup/MirrorTab.h"
#include "app/screens/import/HistoryTab.h"
#include "app/screens/insights/ConsentCard.h"
#include "app/screens/insights/DiagnosticsExportPanel.h"
#include "app/screens/insights/FeedbackPanel.h"
#include "app/screens/insights/HelpFeedbackTab.h"
#include "app/screens/insights/PrivacyTab.h"
#include "app/screens/settings/SettingsTab.h"
#include "app/screens/viewer/MediaViewer.h"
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
    if (section == AppSection::privacy) return new PrivacyTab(state, parent);
    if (section == AppSection::helpFeedback) return new HelpFeedbackTab(state, parent);
    if (section == AppSection::history) return new HistoryTab(state, parent);
    if (section == AppSection::mirror) return new MirrorTab(state, 62, 14, 2, parent);
    if (section == AppSection::settings) return new SettingsTab(state, parent);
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
    return new MediaViewer(state, parent);
}

QWidget* makeConsentCard(AppState& state, QWidget* parent)
{
    return new ConsentCard(state, parent);
}

QDialog* makeFeedbackPanel(AppState& state, QWidget* parent)
{
    return new FeedbackPanel(state, parent);
}

QDialog* makeDiagnosticsExportPanel(AppState& state, QWidget* parent)
{
    return new DiagnosticsExportPanel(state, parent);
}

QDialog* makeTemplateChangeSheet(AppState&, QWidget* parent)
{
    return notBuiltSheet(QStringLiteral("Change folder layout"), QStringLiteral("TemplateChangeSheet"), parent);
}

} // namespace vesk::ScreenFactory
