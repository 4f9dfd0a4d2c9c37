#pragma once
// What Home shows while no library exists: the mark, a welcome, and three numbered steps, the
// first of which adds a library through the model's folder chooser.
#include "app/design/RoundedPanel.h"

#include <QWidget>

namespace vesk {

class AppState;
class VeskPrimaryButton;

// One numbered step: the accent badge, a title over a wrapping detail, and a trailing widget
// under them (a button or a note), on a card.
class FirstRunStep : public RoundedPanel {
public:
    FirstRunStep(const QString& number, const QString& title, const QString& detail, QWidget* trailing,
                 QWidget* parent = nullptr);
    QString number() const { return number_; }
    QString title() const { return title_; }

private:
    QString number_;
    QString title_;
};

class FirstRunWelcome : public QWidget {
public:
    explicit FirstRunWelcome(AppState& state, QWidget* parent = nullptr);
    // The first step's "Choose a folder…" button.
    VeskPrimaryButton* chooseButton() const { return choose_; }

private:
    AppState& state_;
    VeskPrimaryButton* choose_ = nullptr;
};

} // namespace vesk
