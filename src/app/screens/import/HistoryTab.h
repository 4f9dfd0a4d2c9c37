#pragma once
// The import history: the newest import sessions, in the system's text styles and colours.
// Reloads the list from the database each time it comes on screen.

#include "app/design/SystemStyle.h"
#include "core/records/ImportRecords.h"

#include <QWidget>

class QVBoxLayout;
class QLabel;

namespace vesk {

class AppState;

class HistoryTab : public QWidget {
    Q_OBJECT
public:
    // What one row shows.
    struct RowTexts {
        QString camera;  // "Unknown camera" without one
        QString source;  // elided in the middle when drawn
        QString figures; // "248 files · 12.4 GB"
        QString date;    // medium date, short time
        // How the run ended, beside the date: empty for a clean run, else "Finished with errors",
        // "Cancelled", "Interrupted" (its process ended mid-run) or "Running".
        QString status;
        // "12 files stay only on this card: CR2 ×10, INSP ×2"; empty when none did.
        QString staysOnCard;
        // The same, one group a line (not copied, not checked, left out, no import takes them), so
        // the row shows each group's start even when a line is cut.
        QStringList staysLines;
        // "✓" for a completed session that left nothing on its card alone; "!" after errors or with
        // files left on the card, "–" when cancelled, "×" when interrupted, "…" while running.
        QString mark;
        bool completed = false; // the green mark
        SystemStyle::SystemColor tone = SystemStyle::SystemColor::orange;
    };
    static RowTexts rowTexts(const ImportSessionRecord& session);

    explicit HistoryTab(AppState& state, QWidget* parent = nullptr);

    // The text shown instead of the list when it is empty; empty while rows are shown.
    QString emptyText() const;
    int rowCount() const;
    RowTexts row(int index) const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void recolour();

    AppState& state_;
    QLabel* empty_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::vector<RowTexts> shown_;
};

} // namespace vesk
