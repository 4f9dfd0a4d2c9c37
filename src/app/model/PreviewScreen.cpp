/*
 * Maps each PreviewScreen to its name and back through one array indexed by the enum's value, so
 * the names must follow the enum's order.
 */
#include "app/model/PreviewScreen.h"

namespace vesk {

namespace {
constexpr std::array<const char*, previewScreenCount> names{
    "home",        "importReview", "importing",   "safe",    "backup",  "calendar", "libraries", "organize",
    "history",     "onboarding1",  "onboarding2", "onboarding3", "privacy", "consent", "feedback", "diagnostics",
    "settings",    "layoutChange"};
}

std::string toString(PreviewScreen screen)
{
    return names[static_cast<std::size_t>(screen)];
}

std::optional<PreviewScreen> previewScreenFromString(std::string_view text)
{
    // Exact comparison; the matching index converts straight back to the screen.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (text == names[i]) return static_cast<PreviewScreen>(i);
    return std::nullopt;
}

} // namespace vesk
