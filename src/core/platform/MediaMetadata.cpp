#include "core/platform/MediaMetadata.h"

#include "core/platform/FileSystem.h"

#include <exiv2/exiv2.hpp>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::metadata {

namespace {

// How much of a file is read to parse a JPEG's metadata from memory. Cameras put the segments
// before the image data (EXIF up to 64 KiB, XMP, ICC) within this; longer heads are read from the file.
constexpr off_t kHeadBytes = 128 * 1024;

// The XMP toolkit inside exiv2 is not thread-safe; it serialises through this lock.
std::recursive_mutex& xmpMutex() {
    static std::recursive_mutex m;
    return m;
}

void xmpLock(void*, bool lock) {
    if (lock) xmpMutex().lock();
    else xmpMutex().unlock();
}

// Only regular files are opened: a FIFO or device named like a photo would block or never end.
bool isRegularFile(const std::filesystem::path& file) {
    const auto facts = fs::stat(file, /*followLinks=*/true);
    return facts && facts->isRegular;
}

std::optional<std::string> exifText(const Exiv2::ExifData& exif, const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->typeId() != Exiv2::asciiString) return std::nullopt;
    return it->toString(); // up to the first NUL
}

// Parses the image on io. Throws whatever exiv2 throws (Exiv2::AnyError, std::bad_alloc on
// absurd sizes); the callers take any failure as "no metadata".
std::optional<ImageTags> tagsOf(Exiv2::BasicIo::AutoPtr io) {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
    if (!image.get()) return std::nullopt;
    image->readMetadata();
    if (image->imageType() == Exiv2::ImageType::xmp) return std::nullopt; // a packet, not an image
    const Exiv2::ExifData& exif = image->exifData();
    ImageTags tags;
    tags.dateTimeOriginal = exifText(exif, "Exif.Photo.DateTimeOriginal");
    tags.dateTime = exifText(exif, "Exif.Image.DateTime");
    tags.make = exifText(exif, "Exif.Image.Make");
    tags.model = exifText(exif, "Exif.Image.Model");
    return tags;
}

std::optional<std::string> dictValue(const AVDictionary* dict, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, AV_DICT_MATCH_CASE);
    if (!e || !e->value) return std::nullopt;
    return std::string(e->value);
}

int pastDeadline(void* opaque) {
    const auto* deadline = static_cast<const std::chrono::steady_clock::time_point*>(opaque);
    return deadline && std::chrono::steady_clock::now() > *deadline ? 1 : 0;
}

} // namespace

void prepareLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::LogMsg::setHandler(nullptr);
        Exiv2::enableBMFF(true);
        Exiv2::XmpParser::initialize(&xmpLock, nullptr);
        av_log_set_level(AV_LOG_QUIET);
    });
}

std::optional<ImageTags> readImageTags(const std::filesystem::path& file) {
    prepareLibraries();
    // One open and one read serve most files: a JPEG keeps its metadata in the segments before
    // the image data, so its head is parsed from memory. O_NONBLOCK: opening a FIFO must not wait.
    fs::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto capacity = static_cast<std::size_t>(std::min<off_t>(st.st_size, kHeadBytes));
    const std::unique_ptr<Exiv2::byte[]> head(new Exiv2::byte[capacity]); // not zero-filled: it is read over
    std::size_t filled = 0;
    while (filled < capacity) {
        const ssize_t n = ::pread(fd.get(), head.get() + filled, capacity - filled, static_cast<off_t>(filled));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
    }
    fd.reset();

    const bool whole = static_cast<off_t>(filled) == st.st_size;
    const bool jpeg = filled >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
    if (whole || jpeg) {
        try {
            return tagsOf(Exiv2::BasicIo::AutoPtr(new Exiv2::MemIo(head.get(), static_cast<long>(filled))));
        } catch (...) {
            // A JPEG whose metadata runs past the head is read from the file below; a whole file
            // that does not parse has nothing more to give.
            if (whole) return std::nullopt;
        }
    }
    try {
        // A FileIo of our own: the path is never taken for a URL.
        return tagsOf(Exiv2::BasicIo::AutoPtr(new Exiv2::FileIo(file.string())));
    } catch (...) {
        return std::nullopt;
    }
}

void VideoContainerCloser::operator()(AVFormatContext* context) const {
    if (!context) return;
    auto* deadline = static_cast<std::chrono::steady_clock::time_point*>(context->interrupt_callback.opaque);
    avformat_close_input(&context);
    delete deadline;
}

VideoContainer openVideoContainer(const std::filesystem::path& file, const VideoOpenLimits& limits) {
    prepareLibraries();
    if (!isRegularFile(file)) return nullptr;
    // The deadline lives as long as the context; the closer frees it. avformat_open_input frees
    // a context it failed to open, so until then this function owns the deadline.
    auto deadline = std::make_unique<std::chrono::steady_clock::time_point>(
        std::chrono::steady_clock::now() + limits.timeout);
    AVFormatContext* context = avformat_alloc_context();
    if (!context) return nullptr;
    context->interrupt_callback.callback = &pastDeadline;
    context->interrupt_callback.opaque = deadline.get();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2,avi,mpegts", 0);
    av_dict_set_int(&options, "probesize", limits.probeSizeBytes, 0);
    av_dict_set_int(&options, "analyzeduration", limits.analyzeDurationMicroseconds, 0);
    // The "file:" prefix keeps a name with a colon from being read as another protocol.
    const std::string url = "file:" + file.string();
    const int rc = avformat_open_input(&context, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0 || !context) return nullptr;
    (void)deadline.release(); // owned by the context now
    return VideoContainer(context);
}

std::optional<VideoTags> readVideoTags(const std::filesystem::path& file) {
    const VideoContainer context = openVideoContainer(file);
    if (!context) return std::nullopt;
    VideoTags tags;
    tags.make = dictValue(context->metadata, "make");
    tags.model = dictValue(context->metadata, "model");
    tags.quickTimeMake = dictValue(context->metadata, "com.apple.quicktime.make");
    tags.quickTimeModel = dictValue(context->metadata, "com.apple.quicktime.model");
    return tags;
}

} // namespace vesk::metadata
