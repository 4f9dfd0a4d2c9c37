#pragma once
// Stands in for a screen, layer or sheet that is not built yet: names it plainly, in the tokens.

#include <QWidget>

#include <functional>

namespace vesk {

class NotBuiltPage : public QWidget {
public:
    // title: what the user would see ("Import"); screen: the missing screen's type name.
    // A dismiss action adds a "Close" button (layers that would otherwise block the window).
    NotBuiltPage(const QString& title, const QString& screen, QWidget* parent = nullptr,
                 std::function<void()> dismiss = {});

    QString screen() const { return screen_; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void recolour();
    QString screen_;
    bool opaque_ = false;
};

} // namespace vesk
