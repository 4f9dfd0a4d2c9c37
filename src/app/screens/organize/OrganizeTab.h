#pragma once
// The organise screen: bring messy folders (dropped or chosen), see what each holds, pick the
// library and re-file everything into its layout after a confirmation that names exactly what
// will happen; then watch the run and read its result. One of three states, rebuilt from the model
// (coalesced) when what it shows changes shape: the running view, the plan layout, or the empty
// state with its drop zone. Progress updates the running view's bar and status line in place.
#include "app/screens/organize/OrganizeTexts.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <map>
#include <utility>
#include <vector>
#include <string>

class QAbstractButton;

class QVBoxLayout;

namespace vesk {

class AppState;
class VeskProgressBar;
class TokenLabel;

class OrganizeTab : public QWidget {
    Q_OBJECT
public:
    explicit OrganizeTab(AppState& state, QWidget* parent = nullptr);

    // Rebuilds the content now (the model's changes otherwise arrive coalesced).
    void refresh();

    // The figures of a folder card, kept until the scanned list changes.
    const OrganizeTexts::FolderStats& folderStats(const std::filesystem::path& folder);

    // For tests: what the screen shows now.
    enum class Shown { running, plan, empty };
    Shown shown() const { return shown_; }
    QStringList texts() const;
    QWidget* dropZone() const { return dropZone_; }
    QWidget* rightColumn() const { return rightColumn_; }
    QAbstractButton* organiseButton() const { return organise_; }
    QAbstractButton* deleteOriginalsCard() const { return deleteCard_; }
    QAbstractButton* nameCamerasButton() const { return nameCameras_; }
    QAbstractButton* cancelRunButton() const { return cancelRun_; }
    // The error line's text; empty while none is shown.
    QString errorText() const;
    // The folder cards' paths, in order.
    QStringList folderCards() const;
    QAbstractButton* removeButton(int card) const;
    QMessageBox* confirmDialog() const { return confirmDialog_; }
    QWidget* cameraSheet() const { return cameraSheet_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void buildContent();
    // Each library drive shown and whether it is there: what a drive coming or going changes here.
    std::vector<std::pair<std::string, bool>> drivesShown() const;
    // How many groups of files without a known camera the banner counts.
    std::size_t cameraGroupsShownCount() const;
    void buildRunning(QVBoxLayout* body);
    void buildEmpty(QVBoxLayout* body);
    void buildPlan(QVBoxLayout* body);
    QWidget* folderCard(const std::filesystem::path& folder, QWidget* parent);
    QWidget* libraryPicker(QWidget* parent);
    QWidget* planCard(QWidget* parent);
    QWidget* cameraNudge(QWidget* parent);
    QWidget* resultCard(QWidget* parent);
    void confirm();
    void nameCameras();
    // Gathers the local paths of a drop, in drop order, and hands them to the model in one call.
    void dropFolders(const QList<QUrl>& urls);
    void updateProgress();

    AppState& state_;
    bool rebuildQueued_ = false;
    std::vector<std::pair<std::string, bool>> drivesShown_;
    std::size_t cameraGroupsShown_ = 0;
    Shown shown_ = Shown::empty;
    QVBoxLayout* host_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* dropZone_ = nullptr;
    QWidget* rightColumn_ = nullptr;
    QAbstractButton* organise_ = nullptr;
    QAbstractButton* deleteCard_ = nullptr;
    QAbstractButton* nameCameras_ = nullptr;
    QAbstractButton* cancelRun_ = nullptr;
    VeskProgressBar* runBar_ = nullptr;
    TokenLabel* runStatus_ = nullptr;
    TokenLabel* errorLabel_ = nullptr;
    std::vector<std::pair<QString, QAbstractButton*>> folderCards_;
    QPointer<QMessageBox> confirmDialog_;
    QPointer<QWidget> cameraSheet_;

    // folderStats per folder, valid for one revision of the scanned files.
    std::uint64_t filesRevision_ = 0;
    std::uint64_t statsRevision_ = 0;
    std::map<std::string, OrganizeTexts::FolderStats> stats_;

    friend class OrganizeDropZone;
};

} // namespace vesk
