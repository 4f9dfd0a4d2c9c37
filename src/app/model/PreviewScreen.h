#pragma once
// The screens a preview launch can open (VESK_PREVIEW=<name>), in their fixed order.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

enum class PreviewScreen {
    home, importReview, importing, safe, backup, calendar, libraries, organize, history,
    onboarding1, onboarding2, onboarding3, privacy, consent, feedback, diagnostics, settings, layoutChange
};

inline constexpr std::size_t previewScreenCount = 18;

// The case name ("importReview").
std::string toString(PreviewScreen screen);
// Exact, case-sensitive case name; anything else gives none.
std::optional<PreviewScreen> previewScreenFromString(std::string_view text);

} // namespace vesk
