#pragma once
// The input a scrim eats: a dim layer over the window behind a modal card has no action of its own
// and lets no pointer input (and, when it holds the keyboard, no key) through to the window beneath.

class QEvent;

namespace vesk {

enum class ScrimKeys { passThrough, eat };

// Accepts the event and returns true when a scrim eats it: presses, releases, double-clicks,
// moves and wheel turns, plus key presses, releases and shortcut overrides with ScrimKeys::eat.
// Returns false, leaving the event as it is, for everything else.
bool eatScrimInput(QEvent& event, ScrimKeys keys);

} // namespace vesk
