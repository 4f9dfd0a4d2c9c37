#pragma once
// The import history: the newest import sessions, in the system's text styles and colours.
// Reloads the list from the database each time it comes on screen.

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
        QString mark;    // "✓" for a completed session, else "!"
        bool completed = false;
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
