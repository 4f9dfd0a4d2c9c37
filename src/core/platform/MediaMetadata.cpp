#include "core/platform/MediaMetadata.h"

#include "core/platform/FileSystem.h"

#include <exiv2/exiv2.hpp>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <mutex>

namespace vesk::metadata {

namespace {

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

std::optional<std::string> dictValue(const AVDictionary* dict, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, AV_DICT_MATCH_CASE);
    if (!e || !e->value) return std::nullopt;
    return std::string(e->value);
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
    if (!isRegularFile(file)) return std::nullopt;
    try {
        // A FileIo of our own: the path is never taken for a URL.
        Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(file.string()));
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        if (!image.get()) return std::nullopt;
        image->readMetadata();
        if (image->imageType() == Exiv2::ImageType::xmp) return std::nullopt;
        const Exiv2::ExifData& exif = image->exifData();
        ImageTags tags;
        tags.dateTimeOriginal = exifText(exif, "Exif.Photo.DateTimeOriginal");
        tags.dateTime = exifText(exif, "Exif.Image.DateTime");
        tags.make = exifText(exif, "Exif.Image.Make");
        tags.model = exifText(exif, "Exif.Image.Model");
        return tags;
    } catch (...) {
        // Exiv2::AnyError, std::bad_alloc on absurd sizes, anything else: no metadata.
        return std::nullopt;
    }
}

std::optional<VideoTags> readVideoTags(const std::filesystem::path& file) {
    prepareLibraries();
    if (!isRegularFile(file)) return std::nullopt;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* context = nullptr;
    // The "file:" prefix keeps a name with a colon from being read as another protocol.
    const std::string url = "file:" + file.string();
    const int rc = avformat_open_input(&context, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0 || !context) return std::nullopt;
    VideoTags tags;
    tags.make = dictValue(context->metadata, "make");
    tags.model = dictValue(context->metadata, "model");
    tags.quickTimeMake = dictValue(context->metadata, "com.apple.quicktime.make");
    tags.quickTimeModel = dictValue(context->metadata, "com.apple.quicktime.model");
    avformat_close_input(&context);
    return tags;
}

} // namespace vesk::metadata
