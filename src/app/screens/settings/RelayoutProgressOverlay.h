#pragma once
// The layer over the whole window while the libraries are re-filed into a new folder layout and
// after: a scrim that takes every click, wheel turn and key, and a card with the run's progress,
// then its closing message and Done. The main window fades it in and out. Done takes the keyboard
// when the work ends and whenever the window comes back; pressed, it gives it to the screen beneath.
#include <QWidget>

class QAbstractButton;

namespace vesk {

class AppState;
class SymbolGlyph;
class TokenLabel;
class VeskProgressBar;

class RelayoutProgressOverlay final : public QWidget {
public:
    static constexpr int kCardMaxWidth = 520;
    static constexpr int kEdge = 40;

    explicit RelayoutProgressOverlay(AppState& state, QWidget* parent = nullptr);

    // Reads the model's re-layout values into the card.
    void refresh();

    QWidget* card() const { return card_; }
    bool showsRunning() const;
    QString title() const;
    QString statusText() const;
    QString messageText() const;
    // The finished symbol's name.
    QString symbol() const;
    double progress() const;
    QAbstractButton* doneButton() const { return done_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void placeCard();
    // Done while it shows, else the layer itself.
    void takeKeyboard();

    AppState& state_;
    QWidget* card_ = nullptr;
    QWidget* running_ = nullptr;
    QWidget* finished_ = nullptr;
    TokenLabel* runningTitle_ = nullptr;
    VeskProgressBar* bar_ = nullptr;
    TokenLabel* status_ = nullptr;
    SymbolGlyph* check_ = nullptr;
    SymbolGlyph* warning_ = nullptr;
    TokenLabel* finishedTitle_ = nullptr;
    TokenLabel* message_ = nullptr;
    QAbstractButton* done_ = nullptr;
    bool wasRunning_ = false; // the run was going at the last refresh
};

} // namespace vesk
