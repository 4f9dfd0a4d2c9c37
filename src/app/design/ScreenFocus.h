#pragma once
// The keyboard of the area that shows a screen. When the control holding it goes away (hidden,
// disabled, deleted or made again by a rebuild), the keyboard is held by the area itself, which
// carries the screen's name, and moves once the screen has its controls: back to the control
// itself when it was only disabled while its work ran, else to a control of the same area in the
// screen's order (never by pixel distance), instead of falling to the window's first control (the
// sidebar), to a page that takes no focus, or to nothing. A control that takes the keyboard is
// scrolled into sight in any scrolling view. A move the user made (Tab out of the area, a click
// elsewhere, a list that pops up) is left alone. Arrows on a button move among the neutral stops
// of its screen, of the layer over the window or of the sheet it stands on, never onto a text field. The keyboard never moves on its own, nor by an arrow, to a control marked as
// consequential (one that removes, ejects, deletes, changes a setting or starts a job at a press):
// one key more would act on something the user never aimed at.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QKeyEvent;

namespace vesk {

class ScreenFocus final : public QObject {
public:
    // Follows the keyboard inside area for as long as area lives; area holds it between controls.
    explicit ScreenFocus(QWidget& area);
    ~ScreenFocus() override;

    // Where the keyboard lands inside area for a control that stood at rect (area's coordinates),
    // in the screen's Tab order: a control standing on that spot, else the last that reads before
    // it, else the first after it; null when area has none. Consequential controls, controls inside
    // a consequential part and those in except are passed over.
    static QWidget* landingStop(QWidget& area, const QRect& rect, const QWidget* except = nullptr);

    // Marks control (or a part holding several) as one that removes, ejects, deletes, changes a
    // setting or starts a job: Tab and a click still reach it, an arrow or the keyboard moving on
    // by itself never does.
    static void markConsequential(QWidget& control);
    // Whether control, or a part holding it below area, is marked.
    static bool isConsequential(const QWidget& control, const QWidget* area = nullptr);

    // The keyboard is on a control inside leaving, which goes away next (a page switched off, a
    // part built again): the screen's area holds it until the controls that follow are there.
    static void park(QWidget& leaving);
    // The keyboard is on a control inside leaving, whose place replacement takes: it goes at once,
    // in one move, to the control nearest to where it was that is not consequential (replacement
    // laid out first, leaving's own left out), never by way of the area; parked when none is there.
    static void handOver(QWidget& leaving, QWidget& replacement);

    // For the area's focusNextPrevChild: the control holding the keyboard was hidden or disabled,
    // and the area holds the keyboard instead of the window passing it along its chain. False
    // when the call is a real Tab.
    bool holdVanishing();

    // A new screen was put in the area: the keyboard goes to its first control that is not
    // consequential once it has one, held by the area until then.
    void enterScreen(QWidget& screen);
    // A layer over the window left with the keyboard and nothing to give it back to (the first
    // run's setup): the screen shown takes it, as a screen entered.
    void takeKeyboard() { enterScreen(area_); }
    // The one following the keyboard of window's screens; null when window has none.
    static ScreenFocus* of(QWidget& window);
    // Whether a control of the screen shown (not the area between two) holds the window's keyboard.
    bool onControl() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // An arrow sent to a button of the area, of a layer over the window or of one of its sheets:
    // taken here, moving the keyboard among that one's stops that are neither consequential nor
    // text fields.
    bool arrowStep(QObject* receiver, const QKeyEvent& key) const;
    // The screen area, layer or sheet whose stops an arrow on control moves among; null for a
    // control of another window or outside them all (the sidebar).
    QWidget* arrowScope(QWidget& control) const;
    // The control holding the keyboard was disabled where it stands: it takes it back once enabled.
    void waitForPressed(QWidget& control);
    void focusChanged(QWidget* old, QWidget* now);
    void hold(const QRect& place);
    void follow(QWidget& control);
    void lost();
    void settle(int turns);
    void scheduleSettle();

    QWidget& area_;
    QPointer<QWidget> window_; // the window it answers for in of()
    QPointer<QWidget> holder_;     // the control in area holding the keyboard
    QRect place_;                  // where it was, in area's coordinates
    bool lost_ = false;            // it went away and the keyboard has not come back
    QPointer<QWidget> movedTo_;    // where the window put the keyboard when it went
    QPointer<QWidget> entered_;    // a new screen whose first control takes the keyboard
    QPointer<QWidget> pressed_;    // a control disabled while holding it, which takes it back
    bool settling_ = false;
};

} // namespace vesk
