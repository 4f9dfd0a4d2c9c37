#pragma once
// The keyboard of the area that shows a screen: when the control holding it goes away (hidden,
// disabled, deleted or made again by a rebuild), the keyboard moves to the nearest control of the
// same area that takes Tab focus, instead of falling to the window's first control (the sidebar)
// or to nothing. A move the user made (Tab out of the area, a click elsewhere, a list that pops up)
// is left alone.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace vesk {

class ScreenFocus final : public QObject {
public:
    // Follows the keyboard inside area for as long as area lives.
    explicit ScreenFocus(QWidget& area);

    // The control inside area that takes Tab focus nearest to rect (area's coordinates): the
    // smallest gap between the two rectangles, then the nearest centre; null when area has none.
    static QWidget* nearestStop(QWidget& area, const QRect& rect);

private:
    void focusChanged(QWidget* old, QWidget* now);
    void lost();
    void settle(int turns);

    QWidget& area_;
    QPointer<QWidget> holder_;     // the control in area holding the keyboard
    QRect place_;                  // where it was, in area's coordinates
    bool lost_ = false;            // it went away and the keyboard has not come back
    QPointer<QWidget> movedTo_;    // where the window put the keyboard when it went
    bool settling_ = false;
};

} // namespace vesk
