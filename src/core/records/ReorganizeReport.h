#pragma once
// The texts a re-organise and an in-place re-layout are told with: their summaries, notification
// titles and status lines, and the refusal a job meets on a library being re-laid out.
#include <cstdint>
#include <string>

namespace vesk {

struct ReorganizeReport {
    // "Re-organized N files (<size>)[, K already in place][, F FAILED]", led by "Cancelled — "
    // after a cancel.
    static std::string summaryLine(std::int64_t relocated, std::int64_t bytes, std::int64_t alreadyInPlace,
                                   std::int64_t failed, bool cancelled);
    // "Re-organize cancelled", "Re-organize finished with errors" or "Re-organize complete".
    static std::string noticeTitle(bool cancelled, std::int64_t failed);
    // The status of a run cancelled before its first file: "Re-organize cancelled".
    static std::string cancelledStatus();

    // A re-layout's closing message: "Re-organized N files (<size>) to the new layout[, D duplicate
    // copies removed][, F FAILED]"; D counts originals removed because identical content was
    // already at their place.
    static std::string relayoutMessage(std::int64_t relocated, std::int64_t bytes, std::int64_t failed,
                                       std::int64_t duplicatesRemoved = 0);
    // "Re-organize finished with errors" or "Library re-organized".
    static std::string relayoutNoticeTitle(std::int64_t failed);
    // "Library 1/2 · [3/10] IMG_0003.JPG"
    static std::string relayoutStatus(int library, int libraries, std::int64_t index, std::int64_t count,
                                      const std::string& file);
    // "Photos is being re-organized. Try again when it is done."
    static std::string relayoutBlock(const std::string& library);
};

} // namespace vesk
