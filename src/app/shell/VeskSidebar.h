#pragma once
// The navigation column at the window's left edge: the wordmark, one row per section in two
// captioned groups, the light/dark switch and the card chip. Row taps set the model's section;
// the switch stores the opposite of the scheme on show. Follows the model's signals.

#include "app/model/AppSection.h"

#include <QWidget>

class QLabel;

namespace vesk {

class AppState;

class VeskSidebar : public QWidget {
public:
    static constexpr int kWidth = 232;
    static constexpr int kWordmarkTop = 18;

    explicit VeskSidebar(AppState& state, QWidget* parent = nullptr);

    // The chip's texts for the model's current cards: first line, second line, dot active.
    struct ChipTexts {
        QString title;
        QString subtitle;
        bool card = false;
    };
    static ChipTexts chipTexts(const AppState& state);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    AppState& state_;
    QWidget* chip_ = nullptr;
    QLabel* chipTitle_ = nullptr;
    QLabel* chipSubtitle_ = nullptr;
};

} // namespace vesk
