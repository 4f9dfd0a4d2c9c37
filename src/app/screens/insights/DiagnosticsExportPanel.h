#pragma once
// The sheet that shows what a diagnostics report holds, previews its last redacted breadcrumbs,
// opens the whole report for inspection and saves it to a file of the user's choice.

#include "app/model/InsightsModel.h"
#include "core/insights/DiagnosticsLog.h"

#include <QDialog>

#include <optional>
#include <vector>

class QTimer;
class QVBoxLayout;

namespace vesk {

class AppState;
class TokenLabel;

class DiagnosticsExportPanel : public QDialog {
public:
    explicit DiagnosticsExportPanel(AppState& state, QWidget* parent = nullptr);

    static constexpr int kWidth = 480;

    // Refills the rows and the preview from a report made now; preview lines are made or dropped
    // only when their number changes.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showError(const std::optional<InsightsModel::SaveFailure>& error);
    std::optional<DiagnosticsLog::Entry> latestLine() const;

    AppState& state_;
    TokenLabel* backupLine_ = nullptr;
    QWidget* previewSurface_ = nullptr;
    QWidget* preview_ = nullptr;
    QVBoxLayout* previewLayout_ = nullptr;
    std::vector<TokenLabel*> previewLines_; // in the layout's order, above its stretch
    TokenLabel* errorLine_ = nullptr;
    bool refreshPending_ = false;
    QTimer* follow_ = nullptr;
    std::optional<DiagnosticsLog::Entry> shownLine_;
};

} // namespace vesk
