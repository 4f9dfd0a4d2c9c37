#pragma once
// The shared palette: twenty named colour tokens (a dark and a light value each), the calendar's
// heat ramp and the logo's two layer palettes. Screens draw only with these.

#include <QColor>

#include <array>
#include <cstdint>

namespace vesk {

// The colour scheme a window draws in.
enum class ColorScheme { light, dark };

enum class Token {
    canvas,
    sidebar,
    card,
    raised,
    footer,
    deepInset,
    cardBorder,
    chromeBorder,
    hairline,
    textPrimary,
    textSecondary,
    textMuted,
    textFaint,
    accent,
    accentSoftBg,
    accentSoftBorder,
    accentText,
    onAccent,
    clayCamera,
    clayEvent,
};

inline constexpr int kTokenCount = 20;

// One of two 0xRRGGBB values, opaque: the dark one only for the dark scheme.
QColor dynamicColor(std::uint32_t dark, std::uint32_t light, ColorScheme scheme);

// A token as drawn in a scheme.
QColor color(Token token, ColorScheme scheme);

// Calendar heat level 0 (little activity) to 4 (most); out-of-range levels are clamped.
QColor heatRamp(int level, ColorScheme scheme);

// The logo's four layer colours, top layer first: the dark list for the dark scheme.
std::array<QColor, 4> rodira(ColorScheme scheme);

} // namespace vesk
