/*
 * Runs the scan of one card volume as a job that restarts any earlier one, using a generation
 * number to tell the newest scan from older ones. The job posts its result, its stop or its
 * failure to the receiver, and each handoff checks the generation before calling a handler.
 * Progress counts go through a LatestValue bound to the receiver, and the pending count is flushed
 * before the result is posted.
 */
#include "app/model/CardScan.h"

#include "core/base/Cancellation.h"
#include "core/base/Date.h"
#include "core/engine/FileScanner.h"
#include "core/media/CameraIdentifier.h"

namespace vesk {

void CardScan::start(std::filesystem::path volume, std::vector<CameraProfile> profiles, Handlers handlers)
{
    // Each start takes a new generation, and every handler below checks it on the receiver's
    // thread, so anything an earlier or dropped scan has already posted is discarded.
    const std::uint64_t generation = generation_.next();
    // The receiver owns this scan, so it lives while a handler can run.
    auto current = [this, generation] { return generation_.isCurrent(generation); };
    auto progress = LatestValue<int>::create(receiver_, [current, report = handlers.progress](const int& found) {
        if (current()) report(found);
    });
    jobs_.restart(task_, JobRunner::Pool::user, "scan",
                  [receiver = receiver_, current, profiles = std::move(profiles), volume = std::move(volume), progress,
                   handlers = std::move(handlers)](std::stop_token stop) {
        dates::refreshZone();
        const FileScanner scanner{CameraIdentifier(profiles)};
        std::vector<std::filesystem::path> unreadable;
        std::vector<std::filesystem::path> passedBy;
        try {
            std::vector<ScannedFile> files = scanner.scan(
                volume, {}, true, [&](const FileScanner::Progress& p) { progress->publish(p.filesFound); }, stop,
                &unreadable, &passedBy);
            // Pushes out any count still held back before the result is posted.
            progress->flush();
            postTo(receiver, [current, done = handlers.finished, files = std::move(files), unreadable = std::move(unreadable),
                              passedBy = std::move(passedBy)]() mutable {
                if (current()) done(std::move(files), std::move(unreadable), std::move(passedBy));
            });
        } catch (const Cancelled&) {
            postTo(receiver, [current, cancelled = handlers.cancelled] {
                if (current()) cancelled();
            });
        } catch (const std::exception& e) {
            postTo(receiver, [current, failed = handlers.failed, message = std::string(e.what())] {
                if (current()) failed(message);
            });
        }
    });
}

void CardScan::cancel()
{
    if (task_) task_->cancel();
}

void CardScan::drop()
{
    cancel();
    // The new generation makes every pending handler of the stopped scan stale, its cancelled
    // handler included, which is how drop differs from cancel.
    generation_.next();
}

} // namespace vesk
