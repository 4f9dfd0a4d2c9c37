// Thumbnail benchmark: per format, thumbnails per second cold (empty caches), from the disk cache
// and from memory, against a peer on the same files in the same run:
//   24 MP JPEG with and without an EXIF preview of 640 px   vipsthumbnail -s 320 (one process)
//   12 MP HEIC with a 320 px thumbnail                     vipsthumbnail -s 320 (one process)
//   45 MP RAW (DNG) with a 1616 px JPEG preview            exiftool -b -PreviewImage (one batch;
//                                                          extraction only, less work than ours)
//   4K H.264 MP4                                           ffmpegthumbnailer -s 320 (one process a file)
// Usage: thumbnails_bench [files per format]

#include "app/media/ThumbnailLoader.h"

#include "MediaSamples.h"

#include <QCoreApplication>
#include <QPainter>
#include <QRandomGenerator>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

using namespace vesk;
using SteadyClock = std::chrono::steady_clock;

namespace {

double elapsedSeconds(SteadyClock::time_point since) { return std::chrono::duration<double>(SteadyClock::now() - since).count(); }

// A picture with detail, so encoders and decoders do realistic work.
QImage photo(QSize size, int lines = 4000) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(30, 90, 160));
    gradient.setColorAt(1, QColor(220, 170, 60));
    painter.fillRect(image.rect(), gradient);
    QRandomGenerator random(7);
    for (int i = 0; i < lines; ++i) {
        painter.setPen(QColor::fromRgb(random.generate() | 0xFF000000u));
        painter.drawLine(int(random.bounded(size.width())), int(random.bounded(size.height())),
                         int(random.bounded(size.width())), int(random.bounded(size.height())));
    }
    return image;
}

struct Format {
    std::string name;
    MediaType type;
    std::vector<std::filesystem::path> files;
    std::string peerName;
    std::string peerCommand; // run once for all files; empty when the peer runs per file
    bool peerPerFile = false; // ffmpegthumbnailer: one process a file
};

double runPeer(const Format& f, const std::filesystem::path& out) {
    std::filesystem::create_directories(out);
    const auto start = SteadyClock::now();
    if (!f.peerPerFile) {
        if (std::system(f.peerCommand.c_str()) != 0) return -1;
    } else {
        int n = 0;
        for (const auto& file : f.files) {
            const std::string command = "ffmpegthumbnailer -s 320 -i '" + file.string() + "' -o '"
                                      + (out / (std::to_string(n++) + ".jpg")).string() + "' >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0) return -1;
        }
    }
    return elapsedSeconds(start);
}

double runLoader(ThumbnailLoader& loader, const Format& f) {
    const auto start = SteadyClock::now();
    std::vector<QFuture<QImage>> futures;
    for (const auto& file : f.files) {
        ScannedFile scanned;
        scanned.sourceURL = file;
        scanned.mediaType = f.type;
        futures.push_back(loader.thumbnail(scanned));
    }
    for (auto& future : futures) {
        future.waitForFinished();
        if (future.result().isNull()) {
            std::fprintf(stderr, "no thumbnail for a %s file\n", f.name.c_str());
            std::exit(1);
        }
    }
    return elapsedSeconds(start);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    const auto root = std::filesystem::temp_directory_path() / "vesk-thumbnails-bench";
    std::filesystem::remove_all(root);
    const auto media = root / "media";
    std::filesystem::create_directories(media);

    std::printf("making %d files per format under %s ...\n", count, media.c_str());
    const QImage big = photo({6000, 4000});
    // The EXIF block holds at most 64 KiB: the 640 px preview is a smooth picture.
    const QImage smooth = photo({640, 427}, /*lines=*/0);
    const bool made = samples::writeJpeg(media / "seed-preview.jpg", big, 1, smooth)
                   && samples::writeJpeg(media / "seed-plain.jpg", big)
                   && samples::writeHeic(media / "seed.heic", photo({4032, 3024}), 320)
                   && samples::writeDng(media / "seed.dng", big.scaled(1616, 1080), 1, {8256, 5504})
                   && samples::writeClip(media / "seed.mp4", {3840, 2160}, 60, 30,
                                         [&](int i) { return big.copy(i * 20, i * 10, 3840, 2160); }, 0, "libx264", 30);
    if (!made) {
        std::fprintf(stderr, "could not make the media files\n");
        return 1;
    }

    std::vector<Format> formats = {
        {"JPEG 24 MP, 640 px preview", MediaType::photo, {}, "vipsthumbnail -s 320", "", false},
        {"JPEG 24 MP, no preview", MediaType::photo, {}, "vipsthumbnail -s 320", "", false},
        {"HEIC 12 MP", MediaType::photo, {}, "vipsthumbnail -s 320", "", false},
        {"RAW 45 MP (DNG), 1616 px preview", MediaType::rawPhoto, {}, "exiftool -b -PreviewImage", "", false},
        {"MP4 4K H.264", MediaType::video, {}, "ffmpegthumbnailer -s 320", "", true},
    };
    const char* seeds[] = {"seed-preview.jpg", "seed-plain.jpg", "seed.heic", "seed.dng", "seed.mp4"};
    const char* extensions[] = {".jpg", ".jpg", ".heic", ".dng", ".mp4"};
    for (std::size_t f = 0; f < formats.size(); ++f) {
        std::string list;
        for (int i = 0; i < count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "f%zu-%d%s", f, i, extensions[f]);
            const auto file = media / name;
            std::filesystem::copy_file(media / seeds[f], file);
            formats[f].files.push_back(file);
            list += " '" + file.string() + "'";
        }
        const auto out = root / ("peer" + std::to_string(f));
        std::filesystem::create_directories(out);
        if (formats[f].peerName.rfind("vipsthumbnail", 0) == 0)
            formats[f].peerCommand = "vipsthumbnail -s 320 -o '" + out.string() + "/%s.jpg'" + list + " >/dev/null 2>&1";
        else if (formats[f].peerName.rfind("exiftool", 0) == 0)
            formats[f].peerCommand = "exiftool -q -b -PreviewImage -w '" + out.string() + "/%f_p.jpg'" + list + " >/dev/null 2>&1";
    }
    // Cold reads come from the page cache for both sides: read each file once first.
    for (const auto& f : formats)
        for (const auto& file : f.files) std::system(("cat '" + file.string() + "' >/dev/null").c_str());

    std::printf("\n%-36s %12s %12s %12s %12s  %s\n", "format", "cold/s", "disk hit/s", "memory hit/s", "peer/s", "peer");
    std::vector<std::string> goals;
    for (std::size_t f = 0; f < formats.size(); ++f) {
        const Format& format = formats[f];
        const auto cache = root / ("cache" + std::to_string(f));
        double cold = 0, disk = 0, memory = 0;
        {
            ThumbnailLoader::Options options;
            options.diskCacheFolder = cache;
            options.trimAtStart = false;
            ThumbnailLoader loader(options);
            cold = runLoader(loader, format);
            loader.waitForIdle();
            memory = runLoader(loader, format);
        }
        {
            ThumbnailLoader::Options options;
            options.diskCacheFolder = cache;
            options.trimAtStart = false;
            ThumbnailLoader loader(options);
            disk = runLoader(loader, format);
        }
        const double peer = runPeer(format, root / ("peer" + std::to_string(f)));
        const double n = double(format.files.size());
        const double peerRate = peer > 0 ? n / peer : 0;
        std::printf("%-36s %12.1f %12.1f %12.0f %12.1f  %s\n", format.name.c_str(), n / cold, n / disk, n / memory,
                    peerRate, peer > 0 ? format.peerName.c_str() : "(peer failed)");
        char line[256];
        const double ratio = peerRate > 0 ? (n / cold) / peerRate : 0;
        std::snprintf(line, sizeof line, "goal: %s cold thumbnails/s / peer files/s = %.2f (goal >= 1) %s",
                      format.name.c_str(), ratio, ratio >= 1 ? "ok" : "short");
        goals.push_back(line);
    }
    std::printf("\n");
    for (const auto& g : goals) std::printf("%s\n", g.c_str());
    // The loaders and their threads have ended; a cleanup never aborts the run.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
