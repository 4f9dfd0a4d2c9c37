#pragma once
// Which colour scheme a window draws in, and how a widget finds out. The window holds its scheme
// (set with applyScheme); every kit widget reads it through schemeOf and repaints on the palette
// change that applyScheme sends down the widget tree.

#include "app/design/Tokens.h"

#include <QPalette>

#include <optional>

class QWidget;

namespace vesk {

// VESK_THEME: exactly "dusk" forces dark, exactly "shore" forces light; anything else (other case,
// blanks, empty, unset) forces nothing.
std::optional<ColorScheme> previewThemeFrom(const char* value);

// The scheme of a window: the forced preview theme; else the user's appearance when it is light or
// dark (none = follow the system); else the system's scheme when known; else light.
ColorScheme resolveScheme(std::optional<ColorScheme> forced, std::optional<ColorScheme> appearance,
                          std::optional<ColorScheme> system);

// A Fusion palette made of the tokens, so stock Qt widgets (dialogs, menus, tooltips) match.
QPalette paletteFor(ColorScheme scheme);

// Gives a window its scheme: stores it and sets the palette (which repaints every child).
void applyScheme(QWidget* window, ColorScheme scheme);

// The scheme of the window a widget is in; light when none was applied.
ColorScheme schemeOf(const QWidget* widget);

} // namespace vesk
