#pragma once
// The Privacy section: the usage-statistics switch, what is and is never collected, the events
// recorded here in the last 7 days with export and delete, and the two policy links.

#include "app/design/SmallSwitch.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace vesk {

class AppState;
class TokenLabel;

class PrivacyTab : public QWidget {
public:
    explicit PrivacyTab(AppState& state, QWidget* parent = nullptr);

    // Reads consent and the recent events afresh and rebuilds what shows them.
    void refresh();

    // The privacy-policy address: "<site>/privacy" when the build names a site, else the page
    // installed with the application.
    static QString privacyPolicyUrl();
    // The same for a given site root (empty: the installed page).
    static QString privacyPolicyUrl(const QString& site);
    // There is no store listing here: the store's privacy label is the project's privacy page.
    static QString storePrivacyUrl() { return privacyPolicyUrl(); }

    QAbstractButton* usageSwitch() const { return switch_; }
    QWidget* logBox() const { return logRows_; }

protected:
    void showEvent(QShowEvent* event) override;
    // The log box's rows wrap: its height follows its width.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRefresh();
    void fitLogBox();
    void open(const QString& link);

    AppState& state_;
    SmallSwitch* switch_ = nullptr;
    TokenLabel* pill_ = nullptr;
    TokenLabel* installId_ = nullptr;
    QWidget* logSurface_ = nullptr;
    QScrollArea* logBox_ = nullptr;
    QWidget* logRows_ = nullptr;
    QVBoxLayout* logLayout_ = nullptr;
    // One row of the log box: time, event name, summary.
    struct LogRow {
        QHBoxLayout* layout = nullptr;
        TokenLabel* stamp = nullptr;
        TokenLabel* name = nullptr;
        TokenLabel* summary = nullptr;
    };
    std::vector<LogRow> rows_;
    TokenLabel* emptyLine_ = nullptr;
    TokenLabel* errorLine_ = nullptr;
    bool refreshPending_ = false;
};

} // namespace vesk
