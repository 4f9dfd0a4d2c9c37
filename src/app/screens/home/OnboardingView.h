#pragma once
// The first-run setup laid over the whole window: a welcome, the choice of the drive for the first
// library, and the folder layout. Finishing applies the layout (or asks through the layout-change
// sheet), then adds the library through the folder panel, and closes only when one was added.
// The drives are the model's external volumes followed by the home folder; in preview mode two
// fixed samples. The view lives while it is shown: each showing starts from its defaults.
#include "app/design/LayerFocus.h"
#include "core/records/PathTemplate.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace vesk {

class AppState;
class PathLayoutEditor;
class PathPreviewPill;
class SmallSwitch;
class TokenLabel;

class OnboardingView final : public QWidget {
public:
    // One row of the drive choice.
    struct DriveOption {
        QString id; // the path, or a short key for the preview samples
        QString name;
        QString path;
        std::int64_t freeBytes = 0;
        std::int64_t totalBytes = 0;
        bool recommended = false;
    };

    OnboardingView(AppState& state, int initialStep, std::function<void()> onDismiss, QWidget* parent = nullptr);
    ~OnboardingView() override;

    int step() const { return step_; }
    const std::optional<QString>& selectedDrive() const { return selectedDrive_; }
    bool holdYearRange() const { return holdYearRange_; }
    const std::vector<PathComponent>& draftComponents() const { return draftComponents_; }

    // The options as listed now (the home folder's sizes once measured).
    std::vector<DriveOption> driveOptions() const;
    // The folder of the selected option; none without a selection or when it is no longer listed.
    std::optional<std::filesystem::path> selectedDriveURL() const;

    void setStep(int step);
    void selectDrive(const QString& id);
    void finish();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Laid over the whole window: the keyboard stays on its steps, never the sidebar beneath.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildWelcome();
    QWidget* buildPickDrive();
    QWidget* buildFolderLayout();
    QWidget* progress(int filled, QWidget* parent);
    QWidget* stepFooter(const QString& primaryTitle, const QString& name, std::function<void()> primary,
                        QWidget* parent);
    void rebuildDriveRows();
    // Centres the shown step in the window's height. Done when a step opens and when the window
    // changes size, not when the step's own height changes (a chip removed, a drive listed, a
    // refusal shown): the step keeps its place and grows or shrinks below.
    void centreStep();

    AppState& state_;
    std::function<void()> onDismiss_;
    int step_ = 1;
    std::optional<QString> selectedDrive_;
    bool holdYearRange_ = false;
    std::vector<PathComponent> draftComponents_;

    QScrollArea* scroll_ = nullptr;
    QWidget* page_ = nullptr;
    QWidget* content_ = nullptr;
    QSpacerItem* topSpace_ = nullptr; // above the step, set by centreStep
    QSize centredFor_;                // the viewport size the step was last centred in
    QWidget* driveList_ = nullptr;
    QVBoxLayout* driveRows_ = nullptr;
    SmallSwitch* yearSwitch_ = nullptr;
    PathPreviewPill* pill_ = nullptr;
    PathLayoutEditor* editor_ = nullptr;
    TokenLabel* refusal_ = nullptr; // a folder that is already a library, named as Libraries does
    LayerFocus focus_{*this};
    QPointer<QWidget> openedOn_; // where opening the current step put the keyboard
};

} // namespace vesk
