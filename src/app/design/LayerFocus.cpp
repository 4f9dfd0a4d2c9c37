#include "app/design/LayerFocus.h"

#include "app/design/ScreenFocus.h"

#include <vector>

namespace vesk {
namespace {

// The layer's widgets that Tab may land on, in focus-chain order.
std::vector<QWidget*> tabStops(QWidget& layer)
{
    std::vector<QWidget*> stops;
    for (QWidget* w = layer.nextInFocusChain(); w && w != &layer; w = w->nextInFocusChain())
        if (layer.isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(&layer))
            stops.push_back(w);
    return stops;
}

} // namespace

bool focusFirstStop(QWidget& area)
{
    const auto stops = tabStops(area);
    if (stops.empty()) return false;
    stops.front()->setFocus(Qt::OtherFocusReason);
    return true;
}

void chainTabStops(const std::vector<QWidget*>& widgets)
{
    QWidget* previous = nullptr;
    for (QWidget* w : widgets) {
        if (!w || w->focusPolicy() == Qt::NoFocus) continue;
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

void LayerFocus::enter()
{
    QWidget* focus = layer_.window()->focusWidget();
    if (focus && focus != &layer_ && !layer_.isAncestorOf(focus)) before_ = focus;
    if (!focusFirstStop(layer_)) layer_.setFocus(Qt::OtherFocusReason);
}

void LayerFocus::leave()
{
    QWidget* focus = layer_.window()->focusWidget();
    const bool ours = !focus || focus == &layer_ || layer_.isAncestorOf(focus);
    // Given back as the window returning it: the control keeps the ring only when the keyboard had
    // brought it there before the layer opened, never after a click.
    if (ours && before_ && before_->isVisible()) {
        before_->setFocus(Qt::ActiveWindowFocusReason);
    } else if (ours && focus && layer_.window()->isVisible()) {
        // Nothing to give it back to (the layer came before anything had the keyboard): the screen
        // under it takes it, never the window's first control or nothing at all.
        if (ScreenFocus* screen = ScreenFocus::of(*layer_.window())) screen->takeKeyboard();
    }
    before_ = nullptr;
}

bool LayerFocus::step(bool next)
{
    const auto stops = tabStops(layer_);
    if (stops.empty()) {
        layer_.setFocus(Qt::TabFocusReason);
        return true;
    }
    QWidget* focus = layer_.window()->focusWidget();
    std::size_t at = stops.size(); // not on a stop: Tab goes to the first, Shift+Tab to the last
    for (std::size_t i = 0; i < stops.size(); ++i)
        if (stops[i] == focus) at = i;
    std::size_t to = 0;
    if (at == stops.size()) to = next ? 0 : stops.size() - 1;
    else to = next ? (at + 1) % stops.size() : (at + stops.size() - 1) % stops.size();
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace vesk
