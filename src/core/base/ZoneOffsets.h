#pragma once
// The UTC offsets of one time zone over the times files on a drive can carry: what a FAT drive's
// local wall-clock times were converted through when a library's index was read, so that a later
// walk can tell a change of zone (every time moved by the difference of the two zones' offsets at
// that time) from files whose times a user moved. FAT drivers convert with the zone's offset at
// each time (summer time included) or with its standard offset alone: both are kept.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

struct ZoneOffsets {
    // From `from` (a Unix second) on, until the next span: the offset in seconds east of UTC, and
    // the zone's standard offset then (the same outside summer time).
    struct Span {
        std::int64_t from = 0;
        std::int32_t offset = 0;
        std::int32_t standard = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };

    // The zone's name as the process knew it (TZ, or the system zone's file); for people reading
    // the store, not compared.
    std::string name;
    // Ascending by from; the first span also holds before its start.
    std::vector<Span> spans;

    // The zone in force, from 1980 (the first time FAT keeps) to a year after now. Worked out once
    // per zone; thread-safe.
    static const ZoneOffsets& current();
    // One offset (seconds east of UTC) at every time, summer time left out: what the kernel's FAT
    // driver converts through.
    static ZoneOffsets fixed(std::int32_t offsetSeconds);

    std::int32_t offsetAt(std::int64_t unixSeconds) const;
    std::int32_t standardOffsetAt(std::int64_t unixSeconds) const;

    // How far a drive keeping local wall-clock times (FAT) reads a file's time moved when it was
    // read as storedNanos under `before` and reads readNanos under `now` and is the same file:
    // the difference of the two zones' standard offsets (the drivers leave summer time out), in
    // nanoseconds. 0 where the zones agree at that time.
    static std::int64_t driveShiftNanos(const ZoneOffsets& before, const ZoneOffsets& now, std::int64_t storedNanos,
                                        std::int64_t readNanos);

    // "from:offset:standard,…|name", and back; none for a text that is not one.
    std::string toText() const;
    static std::optional<ZoneOffsets> fromText(std::string_view text);

    friend bool operator==(const ZoneOffsets&, const ZoneOffsets&) = default;

private:
    const Span* spanAt(std::int64_t unixSeconds) const;
};

} // namespace vesk
