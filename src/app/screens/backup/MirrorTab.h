#pragma once
// The back-up screen: the source library branching to its backup drives, the plan's figures or the
// running job's progress, and the backup's error line, in a scrolling page. The card is rebuilt
// when its structure changes (the source, the targets, the add row, a run starting or ending).
// Everything else updates the shown form in place: while a run is shown, progress and speed, pause,
// drives and cards coming and going and the rows' statuses; at rest the same, and the outcome and
// plan below the diagram, made again only when what they show changes. So the keyboard stays on
// the same widget, and moves once when a run ends.

#include "app/model/BackupJob.h"

#include <QWidget>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QAbstractButton;
class QVBoxLayout;

namespace vesk {

class AppState;
struct MirrorSelection;
class TokenLabel;
class VeskDropdown;
struct VeskDropdownOption;
class VeskProgressBar;

class MirrorTab : public QWidget {
    Q_OBJECT
public:
    MirrorTab(AppState& state, qreal rowHeight, qreal rowSpacing, int maxTargets, QWidget* parent = nullptr);

    // For tests: the source dropdown and whether it takes input.
    VeskDropdown* sourceDropdown() const { return sourceDropdown_; }
    // Every text shown in the card, in layout order.
    QStringList texts() const;
    // The texts of the card's buttons (Back up, Pause or Resume, Cancel), in layout order.
    QStringList buttonTexts() const;
    // The card's button with this text, else null.
    QAbstractButton* button(const QString& text) const;
    // The Back up button when it is offered, else null.
    QWidget* backUpButton() const { return backUp_; }
    int removeControlCount() const { return removeControls_; }
    // The error line's text, empty while it is hidden.
    QString errorText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    // The last run's outcome line and, below it, each library's failures.
    QWidget* outcomeBlock(const BackupJob::Outcome& outcome, QWidget* host);
    // What the plan offers while nothing runs: the files to copy, in sync, or what holds it back.
    // Returns the Back up button when it offers one.
    QWidget* addPlanLine(QVBoxLayout* body, QWidget* host, const MirrorSelection& sel,
                         const std::vector<Destination>& selectedList, std::int64_t backupDrives);
    // The part under the diagram while nothing runs: the last outcome, then the plan.
    QWidget* restPart(const MirrorSelection& sel, const std::vector<Destination>& selectedList,
                      std::int64_t backupDrives, QWidget*& backUp);
    // Replaces the part under the diagram at rest when what it shows changed; else keeps it.
    void refreshRestPart(const MirrorSelection& sel);
    std::vector<VeskDropdownOption> sourceChoices(const MirrorSelection& sel);
    std::vector<VeskDropdownOption> addChoices(const MirrorSelection& sel);
    // What the card's widget tree is made of, running or at rest: the same key keeps the tree.
    struct ShownForm {
        bool running = false;
        std::optional<Uuid> source;
        std::string sourceName;
        std::vector<Uuid> targets;
        std::vector<std::string> targetNames;
        bool addRow = false;
        bool addRowPlain = false; // at rest with nothing left to offer: the row is a plain button
        bool verifies = false;    // the running form's badge
        bool operator==(const ShownForm&) const = default;
    };
    ShownForm shownForm(const MirrorSelection& sel) const;
    // Brings the shown form up to date without replacing its controls.
    void updateShownForm(const MirrorSelection& sel);
    // A target row's status (the dot and "writing…", the warning, or a plain text) into holder.
    void fillRowStatus(QWidget* holder, const Destination& library, const MirrorSelection& sel);
    void scheduleRebuild();
    void updateProgress();
    void updateError();

    AppState& state_;
    qreal rowHeight_;
    qreal rowSpacing_;
    int maxTargets_;
    bool rebuildQueued_ = false;
    QVBoxLayout* cardBody_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentBody_ = nullptr;
    QWidget* lowerPart_ = nullptr;   // under the diagram: progress, or the outcome and the plan
    QStringList lowerPartLook_;      // what the part at rest shows, to know when it changed
    VeskDropdown* addDropdown_ = nullptr;
    QWidget* errorRow_ = nullptr;
    TokenLabel* error_ = nullptr;
    // A folder refused as a library is said here only when it was offered here, until the next action.
    bool addTriedHere_ = false;
    VeskDropdown* sourceDropdown_ = nullptr;
    QWidget* backUp_ = nullptr;
    int removeControls_ = 0;
    // The running form's parts that progress updates in place (null while no backup runs).
    TokenLabel* percent_ = nullptr;
    VeskProgressBar* bar_ = nullptr;
    TokenLabel* runTitle_ = nullptr;
    TokenLabel* detail_ = nullptr;
    QAbstractButton* pauseButton_ = nullptr; // "Pause" or "Resume"
    TokenLabel* sourceSub_ = nullptr;
    std::map<Uuid, QWidget*> rowStatus_;     // the target rows' status holders
    std::map<Uuid, QString> rowStatusText_;  // what each holder shows
    std::optional<ShownForm> shown_;         // the form shown, none before the first build
    std::int64_t drivesWritten_ = 0; // distinct drives of the selected targets
};

} // namespace vesk
