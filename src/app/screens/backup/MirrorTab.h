#pragma once
// The back-up screen: the source library branching to its backup drives, the plan's figures or the
// running job's progress, and the backup's error line, in a scrolling page. The card is rebuilt
// when its structure changes (selection, plan, a run starting or ending). While a run is shown,
// everything else (progress and speed, pause, drives and cards coming and going, the rows'
// statuses) updates the running form in place, so its buttons stay the same widgets until it ends.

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
    QWidget* outcomeBlock(const BackupJob::Outcome& outcome);
    // What the plan offers while nothing runs: the files to copy, in sync, or what holds it back.
    void addPlanLine(QVBoxLayout* body, const MirrorSelection& sel, const std::vector<Destination>& selectedList,
                     std::int64_t backupDrives);
    // What the running form's widget tree is made of: the same key keeps the tree.
    struct RunForm {
        std::optional<Uuid> source;
        std::string sourceName;
        std::vector<Uuid> targets;
        bool addRow = false;
        bool verifies = false;
        bool operator==(const RunForm&) const = default;
    };
    RunForm runForm(const MirrorSelection& sel) const;
    // Brings the shown running form up to date without replacing its widgets.
    void updateRunForm(const MirrorSelection& sel);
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
    std::optional<RunForm> shownRun_;        // the running form shown, none while idle
    std::int64_t drivesWritten_ = 0; // distinct drives of the selected targets
};

} // namespace vesk
