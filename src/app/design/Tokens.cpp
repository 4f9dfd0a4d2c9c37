/*
 * Maps colour tokens, heat levels and logo layers to opaque QColors for the light or dark scheme.
 * Each table holds pairs of 0xRRGGBB values, dark first. Every lookup indexes its table and hands
 * the pair to dynamicColor, which picks one value by scheme and splits it into channels. The
 * tables are constexpr, so lookups share no mutable state.
 */
#include "app/design/Tokens.h"

#include <algorithm>

namespace vesk {
namespace {

// One colour in both schemes: dark is used only for ColorScheme::dark, light for the other scheme.
struct Pair {
    std::uint32_t dark;
    std::uint32_t light;
};

// In the order of Token.
constexpr std::array<Pair, kTokenCount> kTokens = {{
    {0x15211C, 0xF5F2EA}, // canvas
    {0x13201B, 0xEDE9DF}, // sidebar
    {0x1C2A25, 0xFBFAF5}, // card
    {0x243530, 0xEDE9DF}, // raised
    {0x13201B, 0xEFEBDF}, // footer
    {0x0F1815, 0x20201C}, // deepInset
    {0x2F3F39, 0xDCD7CB}, // cardBorder
    {0x26352F, 0xD6D0C2}, // chromeBorder
    {0x2F3F39, 0xE4DFD3}, // hairline
    {0xF2F0E8, 0x20201C}, // textPrimary
    {0xA6B0AB, 0x56544E}, // textSecondary
    {0x7E8C86, 0x76746C}, // textMuted
    {0x6E7A74, 0xA09E94}, // textFaint
    {0x6FB89C, 0x355C4D}, // accent
    {0x1B2F28, 0xE6EFE9}, // accentSoftBg
    {0x2E4A40, 0xCADDD3}, // accentSoftBorder
    {0x8FB9A9, 0x5C8273}, // accentText
    {0x11201A, 0xF5F2EA}, // onAccent
    {0xC8A678, 0xC8A678}, // clayCamera
    {0xD6604E, 0xBF6A3A}, // clayEvent
}};

// Indexed by heat level 0 to 4.
constexpr std::array<Pair, 5> kHeat = {{
    {0x1C2A25, 0xE4DFD3},
    {0x234E3C, 0xCFE0D5},
    {0x357E5C, 0x9DC3AF},
    {0x4FA77D, 0x6CA189},
    {0x6FB89C, 0x355C4D},
}};

// Indexed by logo layer, top layer first; rodira returns all four at once.
constexpr std::array<Pair, 4> kRodira = {{
    {0xDCEBDF, 0x6CA189},
    {0xAED1B9, 0x4E7A66},
    {0x84B496, 0x3E6B59},
    {0x6FB89C, 0x2A4E3F},
}};

} // namespace

QColor dynamicColor(std::uint32_t dark, std::uint32_t light, ColorScheme scheme)
{
    const std::uint32_t v = scheme == ColorScheme::dark ? dark : light;
    // Bits 16–23 give red, 8–15 green, 0–7 blue; higher bits are dropped, and QColor's three-int
    // constructor leaves alpha at 255. Example: 0x123456 gives red 0x12, green 0x34, blue 0x56.
    return QColor(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
}

QColor color(Token token, ColorScheme scheme)
{
    // The enum's ordinal is the index, so kTokens must list its pairs in Token's declared order; a
    // token must be one of the twenty enumerators.
    const Pair& p = kTokens[static_cast<std::size_t>(token)];
    return dynamicColor(p.dark, p.light, scheme);
}

QColor heatRamp(int level, ColorScheme scheme)
{
    // Clamping keeps any int on an entry: level -3 reads entry 0, and level 7 reads entry 4.
    const Pair& p = kHeat[static_cast<std::size_t>(std::clamp(level, 0, 4))];
    return dynamicColor(p.dark, p.light, scheme);
}

std::array<QColor, 4> rodira(ColorScheme scheme)
{
    std::array<QColor, 4> out;
    for (std::size_t i = 0; i < 4; ++i) out[i] = dynamicColor(kRodira[i].dark, kRodira[i].light, scheme);
    return out;
}

} // namespace vesk
