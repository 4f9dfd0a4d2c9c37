/*
 * Looks each section's title and symbol up in a fixed table by the enum's numeric value, so the
 * table's ten rows must follow AppSection's order and count.
 */
#include "app/shell/AppSectionInfo.h"

namespace vesk {

namespace {

struct Info {
    std::string_view title;
    std::string_view icon;
};

// In the order of AppSection.
constexpr std::array<Info, 10> infos{{
    {"Home", "house"},
    {"Import", "square.and.arrow.down"},
    {"Organize", "folder.badge.gearshape"},
    {"Back up", "arrow.triangle.branch"},
    {"Libraries", "externaldrive"},
    {"Calendar", "calendar"},
    {"History", "clock"},
    {"Settings", "gearshape"},
    {"Privacy", "lock.shield"},
    {"Help & Feedback", "questionmark.circle"},
}};

} // namespace

// section must be one of the table's ten values; operator[] does no bounds check.
std::string_view sidebarTitle(AppSection section) { return infos[static_cast<std::size_t>(section)].title; }
std::string_view icon(AppSection section) { return infos[static_cast<std::size_t>(section)].icon; }

} // namespace vesk
