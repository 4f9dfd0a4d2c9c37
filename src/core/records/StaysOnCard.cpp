#include "core/records/StaysOnCard.h"

#include "core/base/Unicode.h"
#include "core/platform/FileSystem.h"

#include <algorithm>
#include <map>

namespace vesk {

std::vector<StaysOnCard::Kind> StaysOnCard::kinds() const
{
    std::map<std::string, std::int64_t> counts;
    for (const auto& f : files) ++counts[unicode::toUpper(fs::pathExtension(f))];
    std::vector<Kind> out;
    for (auto& [label, count] : counts) out.push_back({label, count});
    std::stable_sort(out.begin(), out.end(), [](const Kind& a, const Kind& b) { return a.count > b.count; });
    return out;
}

std::string StaysOnCard::kindsText() const
{
    std::string text;
    for (const auto& k : kinds()) {
        if (!text.empty()) text += ", ";
        text += k.label + " \u00D7" + std::to_string(k.count);
    }
    return text;
}

std::string StaysOnCard::line(std::int64_t count, const std::string& kindsText)
{
    if (count <= 0) return {};
    return std::to_string(count) + (count == 1 ? " file stays" : " files stay") + " only on this card: " + kindsText;
}

} // namespace vesk
