/*
 * Checks the design colour tokens and scheme handling. Every token must give its fixed dark and
 * light colours, and the heat ramp and layer palettes must give theirs. The scheme is chosen as
 * forced, then appearance, then system, then light. A preview theme value is read only when it is
 * exactly "dusk" or "shore". applyScheme on a window must reach a child widget's scheme and
 * palette.
 */
#include "app/design/Scheme.h"
#include "app/design/Tokens.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace VESK_UNITY_ID {
using namespace vesk;

namespace {

// One row per token. The expected strings are QColor::name() output: lowercase "#rrggbb", no
// alpha.
struct TokenCase {
    Token token;
    const char* dark;
    const char* light;
};

// Two rows per source line, each giving a token and its dark and light colours.
const TokenCase kTokenTable[] = {
    {Token::canvas, "#15211c", "#f5f2ea"},        {Token::sidebar, "#13201b", "#ede9df"},
    {Token::card, "#1c2a25", "#fbfaf5"},          {Token::raised, "#243530", "#ede9df"},
    {Token::footer, "#13201b", "#efebdf"},        {Token::deepInset, "#0f1815", "#20201c"},
    {Token::cardBorder, "#2f3f39", "#dcd7cb"},    {Token::chromeBorder, "#26352f", "#d6d0c2"},
    {Token::hairline, "#2f3f39", "#e4dfd3"},      {Token::textPrimary, "#f2f0e8", "#20201c"},
    {Token::textSecondary, "#a6b0ab", "#56544e"}, {Token::textMuted, "#7e8c86", "#76746c"},
    {Token::textFaint, "#6e7a74", "#a09e94"},     {Token::accent, "#6fb89c", "#355c4d"},
    {Token::accentSoftBg, "#1b2f28", "#e6efe9"},  {Token::accentSoftBorder, "#2e4a40", "#caddd3"},
    {Token::accentText, "#8fb9a9", "#5c8273"},    {Token::onAccent, "#11201a", "#f5f2ea"},
    {Token::clayCamera, "#c8a678", "#c8a678"},    {Token::clayEvent, "#d6604e", "#bf6a3a"},
};

} // namespace

TEST(Tokens, EveryTokenResolvesToItsDarkValueOnlyInTheDarkScheme)
{
    // Ties the table's length to kTokenCount, so a new token fails to compile until it gets a row
    // here.
    static_assert(std::size(kTokenTable) == kTokenCount);
    for (const TokenCase& c : kTokenTable) {
        SCOPED_TRACE(c.dark);
        EXPECT_EQ(color(c.token, ColorScheme::dark).name(), c.dark);
        EXPECT_EQ(color(c.token, ColorScheme::light).name(), c.light);
        // Dark colours are fully opaque; light colours are compared by name only.
        EXPECT_EQ(color(c.token, ColorScheme::dark).alpha(), 255);
    }
}

TEST(Tokens, HeatRampAndLayerPalettes)
{
    const char* heatDark[] = {"#1c2a25", "#234e3c", "#357e5c", "#4fa77d", "#6fb89c"};
    const char* heatLight[] = {"#e4dfd3", "#cfe0d5", "#9dc3af", "#6ca189", "#355c4d"};
    // Five steps from low to high. Step 4 is the accent colour in each scheme, as the next line
    // checks.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(heatRamp(i, ColorScheme::dark).name(), heatDark[i]);
        EXPECT_EQ(heatRamp(i, ColorScheme::light).name(), heatLight[i]);
    }
    for (ColorScheme s : {ColorScheme::dark, ColorScheme::light}) EXPECT_EQ(heatRamp(4, s), color(Token::accent, s));

    // Each scheme's layer palette has four colours. Dark goes from pale to accent, and light from
    // mid green to deep green.
    const auto dark = rodira(ColorScheme::dark);
    const auto light = rodira(ColorScheme::light);
    const char* darkHex[] = {"#dcebdf", "#aed1b9", "#84b496", "#6fb89c"};
    const char* lightHex[] = {"#6ca189", "#4e7a66", "#3e6b59", "#2a4e3f"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(dark[i].name(), darkHex[i]);
        EXPECT_EQ(light[i].name(), lightHex[i]);
    }
}

TEST(Scheme, ResolutionOrderForcedThenAppearanceThenSystemThenLight)
{
    using S = std::optional<ColorScheme>;
    const S none, dark = ColorScheme::dark, light = ColorScheme::light;
    struct Case {
        S forced, appearance, system;
        ColorScheme expected;
    } cases[] = {
        {light, dark, dark, ColorScheme::light}, // forced shore wins over a dark appearance
        {dark, light, none, ColorScheme::dark},  {none, dark, light, ColorScheme::dark},
        {none, light, dark, ColorScheme::light}, {none, none, dark, ColorScheme::dark},
        {none, none, light, ColorScheme::light}, {none, none, none, ColorScheme::light}, // no portal
    };
    for (const Case& c : cases) EXPECT_EQ(resolveScheme(c.forced, c.appearance, c.system), c.expected);
}

TEST(Scheme, PreviewThemeIsAWholeCaseSensitiveValue)
{
    EXPECT_EQ(previewThemeFrom("dusk"), ColorScheme::dark);
    EXPECT_EQ(previewThemeFrom("shore"), ColorScheme::light);
    // Case, surrounding spaces, an empty value and other words all give no theme; nullptr is
    // accepted and gives none too.
    for (const char* other : {"Dusk", " dusk", "dusk ", "", "SHORE", "night"})
        EXPECT_EQ(previewThemeFrom(other), std::nullopt) << '"' << other << '"';
    EXPECT_EQ(previewThemeFrom(nullptr), std::nullopt);
}

TEST(Scheme, ChildWidgetsReadTheirWindowsSchemeAndPalette)
{
    QWidget window;
    auto* child = new QWidget(&window);
    // Before any scheme is applied, a widget reads light.
    EXPECT_EQ(schemeOf(child), ColorScheme::light);
    applyScheme(&window, ColorScheme::dark);
    // The child has no scheme of its own and takes its window's. Its palette follows, so Window
    // comes from the canvas token.
    EXPECT_EQ(schemeOf(child), ColorScheme::dark);
    EXPECT_EQ(child->palette().color(QPalette::Window), color(Token::canvas, ColorScheme::dark));
    applyScheme(&window, ColorScheme::light);
    EXPECT_EQ(child->palette().color(QPalette::WindowText), color(Token::textPrimary, ColorScheme::light));
}
} // namespace VESK_UNITY_ID
