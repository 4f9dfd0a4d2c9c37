#pragma once
// The home dashboard: a greeting and a one-line sum-up of the libraries, three figures
// (libraries, protection, last import) and the suggested next steps; the first-run welcome in
// their place while no library exists. Every text is computed from the model on each rebuild;
// the screen keeps no state of its own.
#include <QPointer>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace vesk {

class AppState;
class FirstRunWelcome;
class NextAction;
class TokenLabel;
class VeskStatCard;
class VeskSuggestionCard;

class HomeTab : public QWidget {
public:
    explicit HomeTab(AppState& state, QWidget* parent = nullptr);

    static constexpr int kMaxContentWidth = 1040;

    // What the screen does each time its section is entered, in this order: library figures,
    // the import history, the mounted cards.
    void enterSection();

    // For tests: what is on screen now.
    FirstRunWelcome* welcome() const { return welcome_; }
    QString greetingText() const;
    QString summaryText() const;
    const std::vector<VeskStatCard*>& statCards() const { return statCards_; }
    const std::vector<VeskSuggestionCard*>& suggestionCards() const { return suggestions_; }
    // The padded column that holds everything.
    QWidget* content() const { return content_; }

private:
    void scheduleRebuild();
    void rebuild();
    void clear();
    void buildDashboard();

    AppState& state_;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    bool rebuildQueued_ = false;
    // A folder refused as a library is said here only when it was offered here, until the next action.
    bool addTriedHere_ = false;
    QString heardError_; // the error line last announced, empty when none shows
    // Waits for that next action; it goes with the line it clears at each rebuild.
    QPointer<NextAction> refusalWatch_;
    FirstRunWelcome* welcome_ = nullptr;
    TokenLabel* greeting_ = nullptr;
    TokenLabel* summary_ = nullptr;
    std::vector<VeskStatCard*> statCards_;
    std::vector<VeskSuggestionCard*> suggestions_;
};

} // namespace vesk
