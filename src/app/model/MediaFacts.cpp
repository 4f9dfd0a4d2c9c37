// Facts the viewer shows about one file: its capture time and size, read off the GUI thread, and
// its camera, judged from the name alone. Every result is handed back with the path it is about.
#include "app/model/AppState.h"

#include "app/media/VideoPlayer.h"
#include "app/model/CalendarModel.h"
#include "app/services/Services.h"
#include "core/media/CameraIdentifier.h"
#include "core/media/ExifReader.h"

#include <QPointer>

#include <system_error>

namespace vesk {

JobHandle AppState::captureTime(const std::filesystem::path& path, QObject* receiver,
                                std::function<void(const std::filesystem::path&, Date)> done)
{
    assertGuiThread();
    QPointer<QObject> guard(receiver);
    const Clock* clock = services_.clock;
    // The file's own time where it can be read: its EXIF wall-clock time as written, in any time
    // zone. The index's time stands in while the file's drive is unplugged.
    const std::optional<Date> indexed = calendar_->indexedCaptureTime(path);
    return jobs_.start(JobRunner::Pool::low, "captureTime",
                       [this, path, guard, done = std::move(done), clock, indexed](std::stop_token token) {
        if (token.stop_requested()) return;
        std::error_code error;
        const bool reachable = std::filesystem::is_regular_file(path, error);
        const Date date = indexed && !reachable ? *indexed : ExifReader::captureDate(path, *clock);
        postTo(this, [token, guard, path, date, done] {
            if (guard && !token.stop_requested()) done(path, date);
        });
    });
}

JobHandle AppState::fileSize(const std::filesystem::path& path, QObject* receiver,
                             std::function<void(const std::filesystem::path&, std::optional<std::int64_t>)> done)
{
    assertGuiThread();
    QPointer<QObject> guard(receiver);
    return jobs_.start(JobRunner::Pool::low, "fileSize", [this, path, guard, done = std::move(done)](std::stop_token token) {
        if (token.stop_requested()) return;
        std::error_code error;
        const auto bytes = std::filesystem::file_size(path, error);
        const std::optional<std::int64_t> size = error ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(bytes));
        postTo(this, [token, guard, path, size, done] {
            if (guard && !token.stop_requested()) done(path, size);
        });
    });
}

std::optional<std::string> AppState::cameraName(const std::filesystem::path& path) const
{
    const CameraIdentifier identifier(registry_->allCameraProfiles());
    if (const CameraProfile* profile = identifier.identifyFileInPlace(path)) return profile->displayName;
    return std::nullopt;
}

VideoPlayer* AppState::makeVideoPlayer(QObject* parent)
{
    assertGuiThread();
    return services_.videoPlayers ? services_.videoPlayers->create(parent) : nullptr;
}

} // namespace vesk
