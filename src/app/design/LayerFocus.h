#pragma once
// The keyboard of a layer laid over the whole window (a modal card, the viewer): while the layer
// is shown, focus lives inside it, so Tab, Space and typing never reach the screen or the sidebar
// beneath. Focus moves in when the layer shows, Tab and Shift+Tab cycle among the layer's own
// widgets, and focus goes back where it was when the layer leaves.
#include <QPointer>
#include <QWidget>

#include <vector>

namespace vesk {

class LayerFocus {
public:
    explicit LayerFocus(QWidget& layer) : layer_(layer) {}

    // The layer came on screen: the keyboard moves to its first widget that takes Tab focus, or to
    // the layer itself when it has none.
    void enter();
    // The layer leaves: the keyboard goes back to the widget that had it, when that is still there,
    // showing focus the way it showed before the layer came; else the screen under it takes it.
    void leave();
    // Tab (next) or Shift+Tab inside the layer: the next or previous of its widgets, wrapping round;
    // the layer keeps the focus when it has none. Always true, for focusNextPrevChild.
    bool step(bool next);

private:
    QWidget& layer_;
    QPointer<QWidget> before_;
};

// Moves the keyboard to the first widget inside area that takes Tab focus, as the program's move
// (the ring shows when a key came last); false when area has none.
bool focusFirstStop(QWidget& area);

// Tab goes through widgets in the order given (null ones and those that take no focus left out):
// for widgets made again later, which the window puts last in its chain, and the ones after them.
void chainTabStops(const std::vector<QWidget*>& widgets);

} // namespace vesk
