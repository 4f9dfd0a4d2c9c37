#pragma once
// The one-time question whether to share anonymous usage statistics, over everything else: a dim
// layer that takes every click and wheel turn, the finished backup's pill, and the card with its
// shared-data disclosure and two equal buttons. Made anew for every showing.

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

    // The card's column: at most 408 wide, 40 clear of every window edge.
    QWidget* column() const { return column_; }
    QWidget* card() const { return card_; }
    QAbstractButton* disclosure() const { return disclosure_; }
    bool detailsShown() const { return showDetails_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void toggleDetails();
    void placeColumn();

    AppState& state_;
    QWidget* column_ = nullptr;
    QWidget* card_ = nullptr;
    QWidget* pill_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QAbstractButton* disclosure_ = nullptr;
    ShareLists* lists_ = nullptr;
    bool showDetails_ = false;
};

} // namespace vesk
