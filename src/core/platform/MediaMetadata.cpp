#include "core/platform/MediaMetadata.h"

#include "core/platform/FileSystem.h"
#include "core/platform/IoFaults.h"

#include <exiv2/exiv2.hpp>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <memory>
#include <new>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::metadata {

namespace {

// How much of a file is read first to parse its metadata from memory. Cameras put a JPEG's
// segments before the image data (EXIF up to 64 KiB, XMP, ICC) and a RAW file's EXIF directories
// near its start, within this; a file whose head gives no original date is read whole.
constexpr off_t kHeadBytes = 128 * 1024;
// A file larger than this is never read whole for its metadata (several scan threads read at once).
constexpr off_t kWholeFileLimit = 512LL * 1024 * 1024;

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

// Reads up to count bytes at offset through the I/O seam; stops early only at the end of the file.
// None on a read error.
std::optional<std::size_t> readFully(int fd, Exiv2::byte* into, off_t offset, std::size_t count) {
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t n = io::pread(fd, into + filled, count - filled, offset + static_cast<off_t>(filled));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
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

// libavformat is loaded on the first clip, not with the program: with the codecs it pulls in it
// weighs some 25 MiB of resident mappings, which a process that never opens a clip (a library
// index) should not carry. The program that decodes frames links it anyway; loading it here then
// finds that copy. The same major version as the headers is asked for, so their layouts match.
struct AvFormat {
    decltype(&::avformat_alloc_context) allocContext = nullptr;
    decltype(&::avformat_open_input) openInput = nullptr;
    decltype(&::avformat_close_input) closeInput = nullptr;
    decltype(&::av_dict_set) dictSet = nullptr;
    decltype(&::av_dict_set_int) dictSetInt = nullptr;
    decltype(&::av_dict_get) dictGet = nullptr;
    decltype(&::av_dict_free) dictFree = nullptr;
};

#define VESK_STRINGIFY_(x) #x
#define VESK_STRINGIFY(x) VESK_STRINGIFY_(x)

// None when the library or one of its functions cannot be found: clips then have no metadata.
const AvFormat* avFormat() {
    static const AvFormat* const loaded = []() -> const AvFormat* {
        void* handle = ::dlopen("libavformat.so." VESK_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return nullptr;
        static AvFormat api;
        bool all = true;
        auto load = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
            all = all && function;
        };
        load(api.allocContext, "avformat_alloc_context");
        load(api.openInput, "avformat_open_input");
        load(api.closeInput, "avformat_close_input");
        // libavutil comes with libavformat; its functions are found through the same handle.
        load(api.dictSet, "av_dict_set");
        load(api.dictSetInt, "av_dict_set_int");
        load(api.dictGet, "av_dict_get");
        load(api.dictFree, "av_dict_free");
        decltype(&::av_log_set_level) setLogLevel = nullptr;
        load(setLogLevel, "av_log_set_level");
        if (!all) return nullptr; // the handle stays open: a failed load is not tried again
        setLogLevel(AV_LOG_QUIET);
        return &api;
    }();
    return loaded;
}

#undef VESK_STRINGIFY
#undef VESK_STRINGIFY_

std::optional<std::string> dictValue(const AvFormat& av, const AVDictionary* dict, const char* key) {
    const AVDictionaryEntry* e = av.dictGet(dict, key, nullptr, AV_DICT_MATCH_CASE);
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
    });
}

std::optional<ImageTags> readImageTags(const std::filesystem::path& file) {
    prepareLibraries();
    // Every file is parsed from memory, never through exiv2's own file access: it memory-maps
    // TIFF-based files, and a card pulled during the parse would then kill the process (SIGBUS)
    // instead of failing one read. Most files keep their metadata near the start, so one read of
    // the head serves them; the rest of the file is read only when the head gives no original date.
    // O_NONBLOCK: opening a FIFO must not wait.
    fs::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto headSize = static_cast<std::size_t>(std::min<off_t>(st.st_size, kHeadBytes));
    std::unique_ptr<Exiv2::byte[]> bytes(new Exiv2::byte[headSize]); // not zero-filled: it is read over
    auto filled = readFully(fd.get(), bytes.get(), 0, headSize);
    if (!filled) return std::nullopt;

    std::optional<ImageTags> tags;
    try {
        tags = tagsOf(Exiv2::BasicIo::AutoPtr(new Exiv2::MemIo(bytes.get(), static_cast<long>(*filled))));
    } catch (...) {
        // Metadata that runs past the head is read from the whole file below.
    }
    // The head settles it only when it holds the original date: the make and model sit in the
    // first directory near the start, but the EXIF directory with the date may lie anywhere (a
    // DNG's is often past several megabytes), and a head that ends before it still parses.
    const bool more = *filled == headSize && static_cast<off_t>(headSize) < st.st_size;
    if ((tags && tags->dateTimeOriginal) || !more || st.st_size > kWholeFileLimit) return tags;

    const auto size = static_cast<std::size_t>(st.st_size);
    std::unique_ptr<Exiv2::byte[]> whole(new (std::nothrow) Exiv2::byte[size]);
    if (!whole) return tags;
    std::copy(bytes.get(), bytes.get() + headSize, whole.get());
    bytes.reset();
    const auto rest = readFully(fd.get(), whole.get() + headSize, static_cast<off_t>(headSize), size - headSize);
    if (!rest) return std::nullopt; // an I/O error (a card pulled meanwhile) fails this file only
    fd.reset();
    try {
        auto all = tagsOf(Exiv2::BasicIo::AutoPtr(new Exiv2::MemIo(whole.get(), static_cast<long>(headSize + *rest))));
        return all && all->hasAny() ? all : tags;
    } catch (...) {
        return tags; // what the head gave stands
    }
}

void VideoContainerCloser::operator()(AVFormatContext* context) const {
    if (!context) return;
    auto* deadline = static_cast<std::chrono::steady_clock::time_point*>(context->interrupt_callback.opaque);
    avFormat()->closeInput(&context); // a context exists only where the library was loaded
    delete deadline;
}

VideoContainer openVideoContainer(const std::filesystem::path& file, const VideoOpenLimits& limits) {
    const AvFormat* av = avFormat();
    if (!av || !isRegularFile(file)) return nullptr;
    // The deadline lives as long as the context; the closer frees it. avformat_open_input frees
    // a context it failed to open, so until then this function owns the deadline.
    auto deadline = std::make_unique<std::chrono::steady_clock::time_point>(
        std::chrono::steady_clock::now() + limits.timeout);
    AVFormatContext* context = av->allocContext();
    if (!context) return nullptr;
    context->interrupt_callback.callback = &pastDeadline;
    context->interrupt_callback.opaque = deadline.get();
    AVDictionary* options = nullptr;
    av->dictSet(&options, "protocol_whitelist", "file", 0);
    av->dictSet(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2,avi,mpegts", 0);
    av->dictSetInt(&options, "probesize", limits.probeSizeBytes, 0);
    av->dictSetInt(&options, "analyzeduration", limits.analyzeDurationMicroseconds, 0);
    // The "file:" prefix keeps a name with a colon from being read as another protocol.
    const std::string url = "file:" + file.string();
    const int rc = av->openInput(&context, url.c_str(), nullptr, &options);
    av->dictFree(&options);
    if (rc < 0 || !context) return nullptr;
    (void)deadline.release(); // owned by the context now
    return VideoContainer(context);
}

std::optional<VideoTags> readVideoTags(const std::filesystem::path& file) {
    const VideoContainer context = openVideoContainer(file);
    if (!context) return std::nullopt;
    const AvFormat& av = *avFormat();
    VideoTags tags;
    tags.make = dictValue(av, context->metadata, "make");
    tags.model = dictValue(av, context->metadata, "model");
    tags.quickTimeMake = dictValue(av, context->metadata, "com.apple.quicktime.make");
    tags.quickTimeModel = dictValue(av, context->metadata, "com.apple.quicktime.model");
    return tags;
}

} // namespace vesk::metadata
