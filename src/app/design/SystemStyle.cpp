/*
 * Maps each system text style to a point size in the interface sans font, and each system colour
 * to one fixed RGBA value per scheme; both are stateless lookups.
 */
#include "app/design/SystemStyle.h"

#include "app/design/VeskFonts.h"

namespace vesk::SystemStyle {

QFont font(TextStyle style, QFont::Weight weight)
{
    // 13 is the body size and stays as the fallback for a style the switch does not name; caption
    // and caption2 both come out at 10.
    double size = 13;
    switch (style) {
    case TextStyle::title2: size = 17; break;
    case TextStyle::title3: size = 15; break;
    case TextStyle::body: size = 13; break;
    case TextStyle::callout: size = 12; break;
    case TextStyle::caption: size = 10; break;
    case TextStyle::caption2: size = 10; break;
    }
    return veskFont(fonts::sans, size, weight);
}

QColor color(SystemColor which, ColorScheme scheme)
{
    // Any scheme other than dark takes the light value.
    const bool dark = scheme == ColorScheme::dark;
    switch (which) {
    case SystemColor::orange: return dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
    case SystemColor::green: return dark ? QColor(0x32, 0xD7, 0x4B) : QColor(0x28, 0xCD, 0x41);
    case SystemColor::secondaryLabel: return dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
    case SystemColor::quaternaryFill: return dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26);
    case SystemColor::tint: return dark ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF);
    }
    // Reached only for a value outside the enumerators; a default QColor is invalid.
    return {};
}

} // namespace vesk::SystemStyle
