#pragma once
// The one-time question whether to share anonymous usage statistics, over everything else: a dim
// layer that takes every click, wheel turn and key, the finished backup's pill (following the
// summary the model holds), and the card with its shared-data disclosure and two buttons. The
// keyboard stays on the card while it is shown; coming over a screen whose control holds it (a
// while after a run's end, which moved it already), the card leaves it there until a key is
// pressed, which brings it into the card and reaches nothing beneath. Made anew for every showing.

#include "app/design/LayerFocus.h"

#include <QAbstractButton>
#include <QWidget>

class QScrollArea;

namespace vesk {

class AppState;
class ShareLists;

// The "Not now" style: secondary text on the raised fill, as tall as the primary button.
class ConsentSecondaryButton : public QAbstractButton {
public:
    explicit ConsentSecondaryButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ConsentCard : public QWidget {
public:
    explicit ConsentCard(AppState& state, QWidget* parent = nullptr);
    ~ConsentCard() override;

    // The card's column: at most 408 wide, 40 clear of every window edge.
    QWidget* column() const { return column_; }
    QWidget* card() const { return card_; }
    QAbstractButton* disclosure() const { return disclosure_; }
    bool detailsShown() const { return showDetails_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Keys to the window beneath are held back until one brings the keyboard into the card.
    void waitForKey();
    void stopWaiting();

    void toggleDetails();
    void placeColumn();
    void updatePill();

    AppState& state_;
    QWidget* column_ = nullptr;
    QWidget* card_ = nullptr;
    QWidget* pill_ = nullptr;
    QWidget* pillText_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QAbstractButton* disclosure_ = nullptr;
    QWidget* listsBox_ = nullptr; // the lists with the 12 above them
    ShareLists* lists_ = nullptr;
    bool showDetails_ = false;
    bool waiting_ = false; // the keyboard is still on the screen beneath, whose keys are held back
    LayerFocus focus_{*this};
};

} // namespace vesk
