#pragma once
// The system look that a few sheets use instead of the kit's tokens: text styles (title 2, title 3,
// callout, body, caption, caption 2) and the system colours, one light/dark table.
#include "app/design/Tokens.h"

#include <QColor>
#include <QFont>

namespace vesk::SystemStyle {

enum class TextStyle { title2, title3, body, callout, caption, caption2 };
enum class SystemColor { orange, green, secondaryLabel, quaternaryFill, tint };

// The system text style in the interface font at its point size.
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
QColor color(SystemColor which, ColorScheme scheme);

} // namespace vesk::SystemStyle
