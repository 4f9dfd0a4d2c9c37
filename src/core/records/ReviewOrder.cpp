/*
 * Turns a scan's files into the review's lists of positions. listed drops riding sidecars and puts
 * needed files first. days groups that same listing by local capture day. It uses RiderPlacement
 * so that a needed sidecar shows under its photo's date.
 */
#include "core/records/ReviewOrder.h"

#include "core/records/RiderPlacement.h"

#include <algorithm>
#include <functional>
#include <map>

namespace vesk {

std::vector<std::size_t> ReviewOrder::listed(const std::vector<ScannedFile>& files, const std::set<std::string>& needed)
{
    std::vector<std::size_t> order;
    // Membership is looked up once per file, so the sort's comparator does no set lookups.
    std::vector<char> isNeeded(files.size());
    order.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        isNeeded[i] = needed.count(files[i].id()) > 0;
        // A sidecar is kept only when needed; a file of any other type is always kept.
        if (files[i].mediaType != MediaType::sidecar || isNeeded[i]) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // Needed files sort before the rest; stable_sort keeps scan order among files of equal
        // need and date.
        if (isNeeded[a] != isNeeded[b]) return isNeeded[a] > isNeeded[b];
        return files[a].captureDate < files[b].captureDate;
    });
    return order;
}

std::vector<ReviewDay> ReviewOrder::days(const std::vector<ScannedFile>& files, const std::set<std::string>& needed)
{
    const RiderPlacement riders(files);
    std::vector<Date> shown(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        shown[i] = riders.rides(files[i]) ? riders.placed(files[i]).captureDate : files[i].captureDate;
    std::map<Date, std::vector<std::size_t>, std::greater<>> byDay; // newest day first
    for (std::size_t i : listed(files, needed)) byDay[dates::startOfLocalDay(shown[i])].push_back(i);
    std::vector<ReviewDay> result;
    result.reserve(byDay.size());
    for (auto& [day, members] : byDay) {
        // Newest first by shown date; ties keep listed's order, so needed files stay ahead.
        std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) { return shown[a] > shown[b]; });
        result.push_back(ReviewDay{day, std::move(members)});
    }
    return result;
}

} // namespace vesk
