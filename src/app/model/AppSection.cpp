/*
 * Converts sections to and from their case names through one table indexed by the enum's value.
 */
#include "app/model/AppSection.h"

namespace vesk {

namespace {
// Must stay in declaration order, because each section's cast value is its index here.
constexpr std::array<const char*, 10> names{"home",     "importMedia", "organize", "mirror",  "libraries",
                                            "calendar", "history",     "settings", "privacy", "helpFeedback"};
}

std::string toString(AppSection section)
{
    return names[static_cast<std::size_t>(section)];
}

std::optional<AppSection> appSectionFromString(std::string_view text)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (text == names[i]) return static_cast<AppSection>(i);
    return std::nullopt;
}

} // namespace vesk
