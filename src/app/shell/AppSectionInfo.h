#pragma once
// What the sidebar shows of each section: its title, its symbol and the two captioned groups.
#include "app/model/AppSection.h"

#include <array>
#include <string_view>

namespace vesk {

// "Home", "Import", … "Help & Feedback".
std::string_view sidebarTitle(AppSection section);
// The symbol name ("house", "square.and.arrow.down", …).
std::string_view icon(AppSection section);

inline constexpr std::array<AppSection, 3> doSections{AppSection::importMedia, AppSection::organize, AppSection::mirror};
inline constexpr std::array<AppSection, 3> librarySections{AppSection::libraries, AppSection::calendar,
                                                           AppSection::history};

} // namespace vesk
