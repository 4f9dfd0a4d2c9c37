#pragma once
// The sheet in which the user writes one feedback message: kind, text, optional reply address and
// optional redacted diagnostics; after Send it confirms what was queued.

#include "core/insights/FeedbackQueue.h"

#include <QDialog>
#include <QList>

class QAbstractButton;
class QPlainTextEdit;
class QLineEdit;

namespace vesk {

class AppState;
class TokenLabel;
class TickBox;
class VeskPrimaryButton;

class FeedbackPanel : public QDialog {
public:
    explicit FeedbackPanel(AppState& state, QWidget* parent = nullptr);

    static constexpr int kWidth = 460;
    static QString placeholder(FeedbackMessage::Kind kind);

    FeedbackMessage::Kind kind() const { return kind_; }
    void setKind(FeedbackMessage::Kind kind);
    bool attachDiagnostics() const { return attach_; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateComposer();
    void send();

    AppState& state_;
    FeedbackMessage::Kind kind_ = FeedbackMessage::Kind::idea;
    bool attach_ = false;
    QWidget* composer_ = nullptr;
    QWidget* confirmation_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    QLineEdit* email_ = nullptr;
    VeskPrimaryButton* send_ = nullptr;
    TickBox* attachMark_ = nullptr;
    QAbstractButton* attachRow_ = nullptr;
    TokenLabel* thanks_ = nullptr;
    TokenLabel* queued_ = nullptr;
    TokenLabel* tag_ = nullptr;
    TokenLabel* errorLine_ = nullptr;
    QList<QAbstractButton*> chips_;
};

} // namespace vesk
