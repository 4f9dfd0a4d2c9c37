/*
 * Creates each screen, layer and sheet the main window needs, each parented to the given widget.
 * makeSection picks a section's tab and runs the one-time entry call some tabs need, so that call
 * happens only when the section is entered. The other makers pass the state and nothing more. The
 * template-change sheet is also handed the change currently pending.
 */
#include "app/shell/ScreenFactory.h"

#include "app/model/AppState.h"
#include "app/screens/home/OnboardingView.h"
#include "app/screens/import/ImportTab.h"
#include "app/screens/calendar/CalendarTab.h"
#include "app/screens/backup/MirrorTab.h"
#include "app/screens/home/HomeTab.h"
#include "app/screens/import/HistoryTab.h"
#include "app/screens/insights/ConsentCard.h"
#include "app/screens/insights/DiagnosticsExportPanel.h"
#include "app/screens/insights/FeedbackPanel.h"
#include "app/screens/insights/HelpFeedbackTab.h"
#include "app/screens/insights/PrivacyTab.h"
#include "app/screens/libraries/LibrariesTab.h"
#include "app/screens/organize/OrganizeTab.h"
#include "app/screens/settings/SettingsTab.h"
#include "app/screens/settings/RelayoutProgressOverlay.h"
#include "app/screens/settings/TemplateChangeSheet.h"
#include "app/screens/viewer/MediaViewer.h"

namespace vesk::ScreenFactory {

QWidget* makeOrganize(AppState& state, QWidget* parent)
{
    return new OrganizeTab(state, parent);
}

QString screenName(AppSection section)
{
    // Type names of the section screens; a value outside the enum gives an empty string.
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
    switch (section) {
    case AppSection::importMedia: {
        auto* tab = new ImportTab(state, parent);
        // The section switch is the one moment the import screen may start a scan by itself.
        tab->autoScanIfNeeded();
        return tab;
    }
    case AppSection::home: {
        auto* tab = new HomeTab(state, parent);
        // Entering the section refreshes the figures, the history and the cards it shows.
        tab->enterSection();
        return tab;
    }
    case AppSection::calendar: {
        auto* tab = new CalendarTab(state, parent);
        // Entering the section is the calendar's moment to load (not every show of the widget).
        tab->appear();
        return tab;
    }
    case AppSection::privacy: return new PrivacyTab(state, parent);
    case AppSection::helpFeedback: return new HelpFeedbackTab(state, parent);
    case AppSection::history: return new HistoryTab(state, parent);
    case AppSection::mirror: return new MirrorTab(state, 62, 14, 2, parent);
    case AppSection::settings: return new SettingsTab(state, parent);
    case AppSection::libraries: return new LibrariesTab(state, parent);
    case AppSection::organize: return makeOrganize(state, parent);
    }
    // A section value outside the switch falls back to a home tab, without the refresh
    // enterSection would do.
    return new HomeTab(state, parent);
}

QWidget* makeOnboarding(AppState& state, int initialStep, std::function<void()> onDismiss, QWidget* parent)
{
    // The callback is moved into the view, which also gets the step to open at.
    return new OnboardingView(state, initialStep, std::move(onDismiss), parent);
}

QWidget* makeRelayoutOverlay(AppState& state, QWidget* parent)
{
    return new RelayoutProgressOverlay(state, parent);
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

// With no change pending, the sheet is built for a default-constructed Pending.
QDialog* makeTemplateChangeSheet(AppState& state, QWidget* parent)
{
    // The window asks for the sheet only while a change is pending.
    return new TemplateChangeSheet(state, state.layoutChange().pending().value_or(LayoutChange::Pending{}),
                                   parent);
}

} // namespace vesk::ScreenFactory
