#pragma once
// The one rule for whether two indexed files are copies of one file. Home's protection count, the
// back-up plan and the import review all ask it, so none of them calls a file backed up where
// another calls it to check.
//
// A digest decides wherever both files carry one that stands for them as they are. A file whose
// digest was dropped because it was seen to change, or whose copy failed its read-back, is to
// check until a job reads it: its name, size and time say nothing about its content. Only files
// that never had a digest fall back on the same name, size and capture time (within the coarser
// drive's time step: FAT keeps times in two-second steps).

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk {

struct CopyMatch {
    // What is known of a file's content.
    enum class Digest {
        never,   // no job ever read it
        known,   // read, and the file is as it was when read
        dropped, // read once, then seen to change (or its copy failed its read-back): unknown now
    };

    enum class Verdict { same, different, toCheck };

    // One of the two files.
    struct Side {
        std::string_view name; // without its folders
        std::int64_t size = 0;
        // Capture time in whole Unix seconds; none where not known (the name, size and time
        // fallback then cannot say "same").
        std::optional<std::int64_t> captured;
        Digest state = Digest::never;
        std::string_view digest; // when known: its SHA-256, any fixed form both sides share
        int timeStep = 1;        // the drive's time resolution in seconds
    };

    static Verdict judge(const Side& a, const Side& b);

    // Whether two files with these times are one capture time apart by no more than the
    // coarser drive's step allows.
    static bool sameTime(std::int64_t a, std::int64_t b, int stepA, int stepB);
};

} // namespace vesk
