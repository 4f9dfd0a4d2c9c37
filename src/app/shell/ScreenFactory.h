#pragma once
// The one place the main window gets the screens, layers and sheets of the other areas from.

#include "app/model/AppSection.h"

#include <QDialog>
#include <QWidget>

#include <functional>

namespace vesk {

class AppState;

namespace ScreenFactory {

// The screen of a section (HomeTab, ImportTab, …).
QWidget* makeSection(AppSection section, AppState& state, QWidget* parent);

// The organise screen.
QWidget* makeOrganize(AppState& state, QWidget* parent);

// The full-window layers, bottom to top.
QWidget* makeOnboarding(AppState& state, int initialStep, std::function<void()> onDismiss, QWidget* parent);
QWidget* makeRelayoutOverlay(AppState& state, QWidget* parent);
QWidget* makeMediaViewer(AppState& state, QWidget* parent);
QWidget* makeConsentCard(AppState& state, QWidget* parent);

// The sheets; each closes itself with reject() when dismissed.
QDialog* makeFeedbackPanel(AppState& state, QWidget* parent);
QDialog* makeDiagnosticsExportPanel(AppState& state, QWidget* parent);
QDialog* makeTemplateChangeSheet(AppState& state, QWidget* parent);

// The name of the screen type that shows a section ("HomeTab").
QString screenName(AppSection section);

} // namespace ScreenFactory
} // namespace vesk
