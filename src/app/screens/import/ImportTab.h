#pragma once
// The Import section: the review of the detected card (source bar, files by capture day, the
// destinations footer) while idle, scanning or ready; the progress view while importing; the
// safe-to-eject view once finished.
#include <QWidget>

class QLineEdit;
class QStackedWidget;
class QHBoxLayout;

namespace vesk {

class AppState;
class CameraResolveBanner;
class GroupedFileGrid;
class ImportingView;
class SafeView;
class SourcePill;
class TokenLabel;
class VeskGhostButton;

class ImportTab final : public QWidget {
public:
    explicit ImportTab(AppState& state, QWidget* parent = nullptr);
    // Called by the main window when the section is switched to (not on every show).
    void autoScanIfNeeded();
    GroupedFileGrid* grid() const { return grid_; }
    CameraResolveBanner* banner() const { return banner_; }
    // The pill's menu titles with two or more cards (what the pill offers).
    QStringList sourceMenuTitles() const;
    void chooseSource(int index);

private:
    void refreshPhase();
    void refreshSourceBar();
    void refreshContent();
    void showContent(QWidget* page);
    void refreshSummary();
    // The line naming the files that stay on the card (they change with the scanned files).
    void refreshStaysOnCard();
    QString reviewStaysOnCard() const;
    QWidget* buildReview();
    QWidget* buildFileList();

    AppState& state_;
    QStackedWidget* phases_;
    QWidget* review_;
    ImportingView* importing_;
    SafeView* safe_;
    SourcePill* pill_;
    QLineEdit* nameField_;
    VeskGhostButton* rescan_;
    VeskGhostButton* eject_;
    QStackedWidget* content_;
    QWidget* accessBanner_;
    TokenLabel* accessTitle_;
    TokenLabel* emptyText_;
    QWidget* scanning_;
    TokenLabel* scanningText_;
    QWidget* fileList_;
    TokenLabel* summaryBold_;
    TokenLabel* summaryRest_;
    TokenLabel* noDestination_;
    TokenLabel* staysOnCard_; // what the card keeps alone, said before the import
    VeskGhostButton* allNew_;
    VeskGhostButton* none_;
    CameraResolveBanner* banner_;
    GroupedFileGrid* grid_;
};

} // namespace vesk
