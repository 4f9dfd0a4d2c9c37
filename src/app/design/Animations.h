#pragma once
// One switch for every animation of the interface. VESK_ANIMATIONS=off turns them off (tests and
// screenshots run that way): fades jump to their end and animated clocks stand still.

namespace vesk::animations {

// True unless VESK_ANIMATIONS is "off" (read once) or setEnabled(false) was called.
bool enabled();

// Overrides the environment, for tests.
void setEnabled(bool on);

// Milliseconds to use for an animation of the given length: the length, or 0 when animations are off.
int duration(int milliseconds);

} // namespace vesk::animations
