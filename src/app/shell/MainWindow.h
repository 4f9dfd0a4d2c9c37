#pragma once
// The main window: the sidebar, a 1-px rule and the current section's screen in a row; above them
// the full-window layers (first-run setup, layout-change progress, media viewer, consent card);
// the feedback, diagnostics and template-change sheets, bound both ways to the model. Closing it
// deletes it; a new one starts with its onboarding-dismissed flag false.

#include "app/design/Tokens.h"
#include "app/model/AppSection.h"
#include "app/model/PreviewScreen.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>

#include <QDialog>

namespace vesk {

class AppState;
class SystemSchemeProvider;

class MainWindow : public QMainWindow {
public:
    static constexpr int kMinWidth = 980;
    static constexpr int kMinHeight = 640;
    static constexpr int kDetailMaxWidth = 947;

    // previewTheme: the scheme forced by VESK_THEME; system: the desktop's preference (may be null).
    MainWindow(AppState& state, std::optional<ColorScheme> previewTheme, SystemSchemeProvider* system,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Called when the window closes; the start-up passes a quit when there is no tray to reopen it.
    void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }

    ColorScheme scheme() const { return scheme_; }
    // The desktop's preference as a scheme: none without a provider or a stated preference.
    static std::optional<ColorScheme> desktopScheme(const SystemSchemeProvider* system);
    QWidget* detail() const { return detail_; }
    QDialog* currentSheet() const { return sheet_; }
    QWidget* layer(int order) const; // 2 setup, 3 layout-change, 4 viewer, 5 consent; null when hidden

    struct OnboardingInputs {
        std::optional<PreviewScreen> previewScreen;
        bool runSetup = false;
        bool hasLibraries = false;
        bool dismissed = false;
    };
    static bool showOnboarding(const OnboardingInputs& in);
    static int initialStep(std::optional<PreviewScreen> previewScreen);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    enum class Sheet { none, feedback, diagnostics, templateChange };

    void buildMenus();
    void applyCurrentScheme();
    void rebuildDetail();
    void updateLayers();
    void setLayer(int order, bool shown);
    void updateSheets();
    void closeSheet();
    void sheetDismissed(Sheet kind);

    AppState& state_;
    std::optional<ColorScheme> previewTheme_;
    QPointer<SystemSchemeProvider> system_;
    ColorScheme scheme_ = ColorScheme::light;
    QWidget* root_ = nullptr;
    QWidget* detailHost_ = nullptr;
    QWidget* detail_ = nullptr;
    std::optional<AppSection> shownSection_;
    bool onboardingDismissed_ = false;
    std::array<QPointer<QWidget>, 6> layers_{};
    QPointer<QDialog> sheet_;
    Sheet sheetKind_ = Sheet::none;
    std::optional<std::string> sheetTemplateID_;
    std::function<void()> onClose_;
};

} // namespace vesk
