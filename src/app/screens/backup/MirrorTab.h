#pragma once
// The back-up screen: the source library branching to its backup drives, the plan's figures or the
// running job's progress, and the error line. Rebuilt from the model on every change it shows.

#include <QWidget>

class QVBoxLayout;

namespace vesk {

class AppState;
class TokenLabel;
class VeskDropdown;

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
    // The Back up button when it is offered, else null.
    QWidget* backUpButton() const { return backUp_; }
    int removeControlCount() const { return removeControls_; }
    // The error line's text, empty while it is hidden.
    QString errorText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void scheduleRebuild();

    AppState& state_;
    qreal rowHeight_;
    qreal rowSpacing_;
    int maxTargets_;
    bool verifying_ = true; // captured when a backup starts
    bool rebuildQueued_ = false;
    QVBoxLayout* cardBody_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* errorRow_ = nullptr;
    TokenLabel* error_ = nullptr;
    VeskDropdown* sourceDropdown_ = nullptr;
    QWidget* backUp_ = nullptr;
    int removeControls_ = 0;
};

} // namespace vesk
