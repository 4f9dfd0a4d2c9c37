#pragma once
// The sections of the main window, in sidebar order; the model's `section` holds one.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

enum class AppSection { home, importMedia, organize, mirror, libraries, calendar, history, settings, privacy, helpFeedback };

inline constexpr std::array<AppSection, 10> allAppSections{
    AppSection::home,     AppSection::importMedia, AppSection::organize, AppSection::mirror,  AppSection::libraries,
    AppSection::calendar, AppSection::history,     AppSection::settings, AppSection::privacy, AppSection::helpFeedback};

// The case name ("importMedia").
std::string toString(AppSection section);
// Exact, case-sensitive case name; anything else gives none.
std::optional<AppSection> appSectionFromString(std::string_view text);

} // namespace vesk
