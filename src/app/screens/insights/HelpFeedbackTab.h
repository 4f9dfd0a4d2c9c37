#pragma once
// The Help & Feedback section: cards that open the feedback and diagnostics sheets, and the queue
// card while messages wait to be sent.

#include <QWidget>

namespace vesk {

class AppState;
class TokenLabel;

class HelpFeedbackTab : public QWidget {
public:
    explicit HelpFeedbackTab(AppState& state, QWidget* parent = nullptr);

    QWidget* queueCard() const { return queueCard_; }

private:
    void refresh();

    AppState& state_;
    QWidget* queueCard_ = nullptr;
    TokenLabel* queueLine_ = nullptr;
};

} // namespace vesk
