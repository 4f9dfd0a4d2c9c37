/*
 * Builds a table of the process's UTC offsets from 1980 to a year past now. It samples the local
 * offset weekly and bisects each change down to the second. Each span also keeps its standard
 * offset, the offset without summer time. driveShiftNanos compares that standard offset between
 * the zone a time was stored in and the zone it is read in. current() caches tables per zone key,
 * fixed() builds one for a known offset, and tables round-trip through toText and fromText.
 */
#include "core/base/ZoneOffsets.h"

#include "core/base/Date.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace vesk {
namespace {

constexpr std::int64_t kFatEpoch = 315'532'800; // 1980-01-01 00:00:00 UTC
constexpr std::int64_t kStep = 7 * 86'400;      // no zone keeps an offset for less than a week

std::string currentZoneName() {
    // A leading ':' in TZ is stripped. Without TZ, the target of the /etc/localtime link is used
    // from just after "zoneinfo/", and "localtime" when that is not a link.
    if (const char* tz = std::getenv("TZ")) return *tz == ':' ? std::string(tz + 1) : std::string(tz);
    char target[512];
    const ssize_t n = ::readlink("/etc/localtime", target, sizeof target - 1);
    if (n <= 0) return "localtime";
    const std::string path(target, static_cast<std::size_t>(n));
    const auto at = path.find("zoneinfo/");
    return at == std::string::npos ? path : path.substr(at + 9);
}

struct Reading {
    std::int32_t offset = 0;
    bool dst = false;
    // The dst flag is compared too, so a change of summer-time flag at the same offset still
    // starts a new span.
    bool operator==(const Reading&) const = default;
};

Reading readAt(std::int64_t t) {
    Reading r;
    r.offset = dates::utcOffsetSeconds(t, &r.dst);
    return r;
}

ZoneOffsets readCurrent() {
    ZoneOffsets zone;
    zone.name = currentZoneName();
    const std::int64_t end =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
        366 * 86'400;
    std::vector<std::pair<std::int64_t, Reading>> changes;
    std::int64_t at = kFatEpoch;
    Reading reading = readAt(at);
    changes.emplace_back(at, reading);
    while (at < end) {
        const std::int64_t next = at + kStep;
        const Reading then = readAt(next);
        if (!(then == reading)) {
            // The second the offset changed, between at and next.
            std::int64_t lo = at, hi = next;
            // lo always reads the old reading and hi the new one. Once they are one second apart,
            // hi is the first second of the new span.
            while (hi - lo > 1) {
                const std::int64_t mid = lo + (hi - lo) / 2;
                (readAt(mid) == reading ? lo : hi) = mid;
            }
            changes.emplace_back(hi, then);
            reading = then;
        }
        at = next;
    }
    // Summer time's standard offset: that of the standard time before it, else after it.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const auto& [from, r] = changes[i];
        std::optional<std::int32_t> standard;
        if (!r.dst) standard = r.offset;
        // Walks back from i - 1 to 0 for the nearest standard span. A summer span at +7200 after a
        // standard +3600 gets a standard offset of 3600.
        for (std::size_t j = i; !standard && j-- > 0;)
            if (!changes[j].second.dst) standard = changes[j].second.offset;
        for (std::size_t j = i + 1; !standard && j < changes.size(); ++j)
            if (!changes[j].second.dst) standard = changes[j].second.offset;
        // If the whole range has no standard span, summer time is taken as one hour ahead of
        // standard.
        zone.spans.push_back({from, r.offset, standard.value_or(r.offset - 3600)});
    }
    return zone;
}

} // namespace

const ZoneOffsets& ZoneOffsets::current() {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<ZoneOffsets>> known;
    const std::string key = dates::zoneKey();
    const std::lock_guard lock(mutex);
    // Tables stay for the life of the process, so the returned reference stays valid and a change
    // of zone gets its own table. The first caller builds the table under the lock, so it is read
    // only once.
    auto& slot = known[key];
    if (!slot) slot = std::make_unique<ZoneOffsets>(readCurrent());
    return *slot;
}

ZoneOffsets ZoneOffsets::fixed(std::int32_t offsetSeconds) {
    ZoneOffsets zone;
    const std::int32_t minutes = offsetSeconds / 60;
    const std::int32_t whole = minutes < 0 ? -minutes : minutes;
    char name[32];
    // -19800 seconds is -330 minutes, printed "UTC-05:30".
    std::snprintf(name, sizeof name, "UTC%c%02d:%02d", minutes < 0 ? '-' : '+', whole / 60, whole % 60);
    zone.name = name;
    zone.spans.push_back({kFatEpoch, offsetSeconds, offsetSeconds});
    return zone;
}

const ZoneOffsets::Span* ZoneOffsets::spanAt(std::int64_t unixSeconds) const {
    if (spans.empty()) return nullptr;
    // upper_bound finds the first span starting after the time, and the span before it holds the
    // time. Earlier times fall into the first span. Spans must be sorted by from.
    const auto it = std::upper_bound(spans.begin(), spans.end(), unixSeconds,
                                     [](std::int64_t t, const Span& span) { return t < span.from; });
    return it == spans.begin() ? &spans.front() : &*std::prev(it);
}

std::int32_t ZoneOffsets::offsetAt(std::int64_t unixSeconds) const {
    const Span* span = spanAt(unixSeconds);
    return span ? span->offset : 0;
}

std::int32_t ZoneOffsets::standardOffsetAt(std::int64_t unixSeconds) const {
    const Span* span = spanAt(unixSeconds);
    return span ? span->standard : 0;
}

std::int64_t ZoneOffsets::driveShiftNanos(const ZoneOffsets& before, const ZoneOffsets& now, std::int64_t storedNanos,
                                          std::int64_t readNanos) {
    constexpr std::int64_t kNs = 1'000'000'000;
    // Rounds toward negative infinity, so -1 ns falls in second -1, not 0.
    const auto seconds = [](std::int64_t nanos) { return nanos >= 0 ? nanos / kNs : -((-nanos + kNs - 1) / kNs); };
    // A time stored under standard +3600 and read under standard 0 gives 3,600,000,000,000 ns.
    return (static_cast<std::int64_t>(before.standardOffsetAt(seconds(storedNanos))) -
            now.standardOffsetAt(seconds(readNanos))) * kNs;
}

std::string ZoneOffsets::toText() const {
    std::string text;
    for (const auto& span : spans) {
        if (!text.empty()) text += ',';
        text += std::to_string(span.from);
        text += ':';
        text += std::to_string(span.offset);
        text += ':';
        text += std::to_string(span.standard);
    }
    // The span list never contains '|', so fromText splits at the first one and a name that holds
    // '|' still survives. Example: "315532800:3600:3600|UTC+01:00".
    text += '|';
    text += name;
    return text;
}

std::optional<ZoneOffsets> ZoneOffsets::fromText(std::string_view text) {
    const auto bar = text.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    ZoneOffsets zone;
    zone.name = std::string(text.substr(bar + 1));
    std::string_view list = text.substr(0, bar);
    // Takes the field up to the delimiter, or to the end, and requires all of it to be a number;
    // from_chars accepts a leading '-'. It then moves rest past the delimiter.
    const auto number = [](std::string_view& rest, char end, auto& out) {
        const auto stop = rest.find(end);
        const std::string_view digits = rest.substr(0, stop);
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
        rest = stop == std::string_view::npos ? std::string_view() : rest.substr(stop + 1);
        return true;
    };
    while (!list.empty()) {
        const auto comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        Span span;
        if (!number(item, ':', span.from) || !number(item, ':', span.offset) || !number(item, ',', span.standard) ||
            !item.empty())
            return std::nullopt;
        // Spans must start at strictly increasing times, which spanAt's binary search needs. A
        // list with no spans gives no table.
        if (!zone.spans.empty() && span.from <= zone.spans.back().from) return std::nullopt;
        zone.spans.push_back(span);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    if (zone.spans.empty()) return std::nullopt;
    return zone;
}

} // namespace vesk
