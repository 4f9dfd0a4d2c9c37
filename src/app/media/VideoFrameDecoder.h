#pragma once
// One frame and the duration of a clip through FFmpeg, opened with the core's guarded container
// opening (clip containers only, bounded probing, a deadline on every read).

#include <QImage>
#include <QSize>

#include <filesystem>
#include <optional>

namespace vesk {

class VideoFrameDecoder {
public:
    // The first frame at or after atSeconds (the last frame of a shorter clip), turned by the
    // stream's display matrix and fitted into box (never enlarged). A null image on any failure
    // or for frames beyond 8K.
    static QImage frame(const std::filesystem::path& file, QSize box = QSize(320, 320), double atSeconds = 0.5);

    // The clip's length in seconds from the container, else from its video stream; none when
    // unknown, not positive or not finite.
    static std::optional<double> duration(const std::filesystem::path& file);
};

} // namespace vesk
