/*
 * Builds the sample media the decoder and fuzz tests read: Qt images written as JPEG (with
 * optional EXIF orientation and thumbnail added through Exiv2), PNG through Qt, HEIC through
 * libheif, a hand-laid minimal DNG, and MP4 clips encoded through FFmpeg. Each writer returns
 * false rather than throwing when a step fails, so callers can assert on it. centreColour and near
 * are the comparison helpers the tests apply to decoded images, with a per-channel tolerance to
 * absorb lossy compression.
 */
#include "MediaSamples.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <fstream>
#include <vector>
#include <cstring>

namespace vesk::samples {

// Deletes any earlier content, so a test starts from an empty folder of a fixed name under the
// system temp directory.
std::filesystem::path freshFolder(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

QImage solidImage(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

bool writeJpeg(const std::filesystem::path& file, const QImage& image, std::optional<int> orientation,
               const std::optional<QImage>& thumbnail) {
    // Qt writes the pixels first at quality 90. Exiv2 reopens the file only when metadata is
    // wanted; otherwise the file stays as Qt wrote it.
    if (!image.save(QString::fromStdString(file.string()), "JPEG", 90)) return false;
    if (!orientation && !thumbnail) return true;
    try {
        auto exivImage = Exiv2::ImageFactory::open(file.string());
        exivImage->readMetadata();
        Exiv2::ExifData& exif = exivImage->exifData();
        // The EXIF orientation is a SHORT, hence the uint16_t.
        if (orientation) exif["Exif.Image.Orientation"] = static_cast<uint16_t>(*orientation);
        if (thumbnail) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            if (!thumbnail->save(&buffer, "JPEG", 90)) return false;
            Exiv2::ExifThumb thumb(exif);
            // The thumbnail is stored at 72 × 72 resolution with unit 2, which EXIF defines as
            // inches.
            thumb.setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()),
                                   Exiv2::URational(72, 1), Exiv2::URational(72, 1), 2);
        }
        exivImage->setExifData(exif);
        exivImage->writeMetadata();
        return true;
    } catch (...) {
        return false;
    }
}

bool writePng(const std::filesystem::path& file, const QImage& image) {
    return image.save(QString::fromStdString(file.string()), "PNG");
}

bool writeHeic(const std::filesystem::path& file, const QImage& source, std::optional<int> thumbnailBox) {
    // RGB888 rows hold exactly 3 bytes per pixel, the layout of the interleaved RGB plane filled
    // below.
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    // Each libheif step is checked, and later steps are skipped once ok is false. The releases at
    // the end still run, guarded by null checks.
    bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok;
    heif_image* picture = nullptr;
    if (ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        ok = heif_image_create(image.width(), image.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                               &picture).code == heif_error_Ok
          && heif_image_add_plane(picture, heif_channel_interleaved, image.width(), image.height(), 8).code
                 == heif_error_Ok;
    }
    if (ok) {
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
        // The copy goes row by row because the plane's stride and Qt's padded bytesPerLine need
        // not match. Only width × 3 bytes of each row are copied.
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(plane + y * stride, image.constScanLine(y), size_t(image.width()) * 3);
        heif_image_handle* handle = nullptr;
        ok = heif_context_encode_image(context, picture, encoder, nullptr, &handle).code == heif_error_Ok;
        // The thumbnail is encoded from the same picture, scaled to fit the given box, and linked
        // to the primary handle.
        if (ok && thumbnailBox) {
            heif_image_handle* thumb = nullptr;
            ok = heif_context_encode_thumbnail(context, picture, handle, encoder, nullptr, *thumbnailBox, &thumb).code
                 == heif_error_Ok;
            if (thumb) heif_image_handle_release(thumb);
        }
        if (handle) heif_image_handle_release(handle);
        if (ok) ok = heif_context_write_to_file(context, file.c_str()).code == heif_error_Ok;
    }
    if (picture) heif_image_release(picture);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    return ok;
}

namespace {

// A little-endian TIFF directory: entries with inline values (up to 4 bytes) or values stored
// right after the directory.
class TiffDirectory {
public:
    // Entries are written in insertion order, so callers must add tags in ascending order, as TIFF
    // readers expect and writeDng does.
    void add(uint16_t tag, uint16_t type, uint32_t count, QByteArray value) {
        entries_.push_back({tag, type, count, std::move(value)});
    }
    void addShort(uint16_t tag, uint16_t v) { add(tag, 3, 1, le16(v)); }
    void addLong(uint16_t tag, uint32_t v) { add(tag, 4, 1, le32(v)); }
    // The count includes the terminating null, as TIFF ASCII values require.
    void addText(uint16_t tag, const char* text) { add(tag, 2, uint32_t(std::strlen(text) + 1), QByteArray(text, int(std::strlen(text) + 1))); }

    // The directory's bytes when written at offset (its out-of-line values follow it).
    QByteArray bytesAt(uint32_t offset) const {
        QByteArray head = le16(uint16_t(entries_.size()));
        QByteArray data;
        // Out-of-line values start after the 2-byte count, 12 bytes per entry and the 4-byte next
        // offset. For writeDng's 16-entry IFD0 at offset 8 that is 8 + 2 + 192 + 4 = 206.
        const uint32_t dataStart = offset + 2 + uint32_t(entries_.size()) * 12 + 4;
        for (const auto& e : entries_) {
            head += le16(e.tag) + le16(e.type) + le32(e.count);
            if (e.value.size() <= 4) {
                // Values of at most 4 bytes sit inside the entry, padded with zeros to 4.
                head += e.value + QByteArray(4 - e.value.size(), '\0');
            } else {
                head += le32(dataStart + uint32_t(data.size()));
                data += e.value;
                // Each out-of-line value is padded to an even length, keeping the next offset on a
                // word boundary.
                if (data.size() % 2) data += '\0';
            }
        }
        // A next-directory offset of 0 ends the chain.
        return head + le32(0) + data;
    }

    static QByteArray le16(uint16_t v) {
        // Little-endian: the low byte comes first.
        const char bytes[2] = {char(v & 0xFF), char(v >> 8)};
        return QByteArray(bytes, 2);
    }
    static QByteArray le32(uint32_t v) { return le16(uint16_t(v & 0xFFFF)) + le16(uint16_t(v >> 16)); }

private:
    struct Entry {
        uint16_t tag, type;
        uint32_t count;
        QByteArray value;
    };
    std::vector<Entry> entries_;
};

} // namespace

bool writeDng(const std::filesystem::path& file, const QImage& preview, int orientation, QSize rawSize) {
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!preview.save(&buffer, "JPEG", 90)) return false;
    }
    // Fixed layout: IFD0 at 8, the raw IFD at 1024, the preview JPEG at 2048, and the sensor data
    // at the next even offset after it. A 3001-byte JPEG puts that data at 2048 + 3002 = 5050.
    constexpr uint32_t rawIfdAt = 1024, jpegAt = 2048;
    const uint32_t rawAt = jpegAt + uint32_t(jpeg.size() + 1) / 2 * 2;
    // Two bytes per 16-bit sample, so 96 × 64 gives 12288 bytes.
    const uint32_t rawBytes = uint32_t(rawSize.width() * rawSize.height() * 2);

    // Type codes follow TIFF: 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG.
    TiffDirectory ifd0;
    ifd0.addLong(254, 1); // a reduced-resolution image: the preview
    ifd0.addLong(256, uint32_t(preview.width()));
    ifd0.addLong(257, uint32_t(preview.height()));
    ifd0.add(258, 3, 3, TiffDirectory::le16(8) + TiffDirectory::le16(8) + TiffDirectory::le16(8));
    ifd0.addShort(259, 7); // JPEG
    ifd0.addShort(262, 6); // YCbCr
    ifd0.addText(271, "Vesk");
    ifd0.addText(272, "Test Camera");
    ifd0.addLong(273, jpegAt);
    ifd0.addShort(274, uint16_t(orientation));
    ifd0.addShort(277, 3);
    ifd0.addLong(278, uint32_t(preview.height()));
    ifd0.addLong(279, uint32_t(jpeg.size()));
    // Tag 330 points at the raw directory written at rawIfdAt.
    ifd0.addLong(330, rawIfdAt);
    ifd0.add(50706, 1, 4, QByteArray("\x01\x04\x00\x00", 4));
    ifd0.addText(50708, "Vesk Test Camera");

    TiffDirectory raw;
    // Subfile type 0 here, against 1 in IFD0, separates the full sensor image from the preview.
    raw.addLong(254, 0);
    raw.addLong(256, uint32_t(rawSize.width()));
    raw.addLong(257, uint32_t(rawSize.height()));
    raw.addShort(258, 16);
    raw.addShort(259, 1);
    raw.addShort(262, 32803); // colour filter array
    raw.addLong(273, rawAt);
    raw.addShort(277, 1);
    raw.addLong(278, uint32_t(rawSize.height()));
    raw.addLong(279, rawBytes);
    raw.add(33421, 3, 2, TiffDirectory::le16(2) + TiffDirectory::le16(2));
    raw.add(33422, 1, 4, QByteArray("\x00\x01\x01\x02", 4));
    raw.addShort(50717, 4095); // white level

    QByteArray bytes("II*\0", 4);
    bytes += TiffDirectory::le32(8);
    bytes += ifd0.bytesAt(8);
    // Fails if a directory would overrun the space reserved before the next fixed offset.
    if (bytes.size() > int(rawIfdAt)) return false;
    bytes += QByteArray(int(rawIfdAt) - bytes.size(), '\0');
    bytes += raw.bytesAt(rawIfdAt);
    if (bytes.size() > int(jpegAt)) return false;
    bytes += QByteArray(int(jpegAt) - bytes.size(), '\0');
    bytes += jpeg;
    bytes += QByteArray(int(rawAt) - bytes.size(), '\0');
    // Samples cycle through 1200 to 1260 in steps of 10, below the 4095 white level set above.
    for (uint32_t i = 0; i < rawBytes / 2; ++i) bytes += TiffDirectory::le16(uint16_t(1200 + (i % 7) * 10));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
    // False if opening or writing the file failed.
    return bool(out);
}

bool writeClip(const std::filesystem::path& file, QSize size, int frames, int fps,
               const std::function<QImage(int)>& paint, int clockwiseRotation, const char* encoderName, int gop) {
    AVFormatContext* output = nullptr;
    // The mp4 muxer is used whatever the file's extension.
    if (avformat_alloc_output_context2(&output, nullptr, "mp4", file.c_str()) < 0 || !output) return false;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
    AVStream* stream = codec ? avformat_new_stream(output, nullptr) : nullptr;
    AVCodecContext* encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    // An encoder name that is not found leaves codec null and ends in false.
    bool ok = stream && encoder;
    if (ok) {
        encoder->width = size.width();
        encoder->height = size.height();
        encoder->time_base = AVRational{1, fps};
        encoder->framerate = AVRational{fps, 1};
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder->gop_size = gop;
        // At least 2 Mbit/s: 640 × 320 × 30 / 10 is 614400, so the floor applies, and the product
        // only matters for large or fast clips.
        encoder->bit_rate = std::max<int64_t>(2'000'000, int64_t(size.width()) * size.height() * fps / 10);
        if (std::string_view(encoderName) == "libx264") av_opt_set(encoder->priv_data, "preset", "ultrafast", 0);
        // Bit-exact mode keeps the encoded bytes the same from run to run.
        encoder->flags |= AV_CODEC_FLAG_BITEXACT;
        if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(encoder, codec, nullptr) >= 0
          && avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
        // The muxer may replace the stream time base in avformat_write_header, which is why drain
        // rescales every packet.
        stream->time_base = encoder->time_base;
    }
    if (ok && clockwiseRotation != 0) {
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        ok = matrix != nullptr;
        if (ok) {
            // The angle conventions of set and get differ between FFmpeg releases: get is the
            // counter-clockwise reading the players use, so set whichever sign reads back right.
            av_display_rotation_set(matrix, clockwiseRotation);
            if (std::lround(av_display_rotation_get(matrix)) != -clockwiseRotation)
                av_display_rotation_set(matrix, -clockwiseRotation);
        }
    }
    if (ok) ok = avio_open(&output->pb, file.c_str(), AVIO_FLAG_WRITE) >= 0;
    if (ok) ok = avformat_write_header(output, nullptr) >= 0;
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(encoder, packet) >= 0) {
            packet->duration = 1; // one frame: a last sample without a duration is dropped
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(output, packet) < 0) ok = false;
        }
    };
    SwsContext* sws = nullptr;
    if (ok)
        sws = sws_getContext(size.width(), size.height(), AV_PIX_FMT_BGRA, size.width(), size.height(),
                             AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    for (int i = 0; ok && sws && i < frames; ++i) {
        // Qt's ARGB32 is laid out B, G, R, A in memory on little-endian machines, matching the
        // scaler's BGRA input. scaled forces the painted picture to the clip size.
        const QImage picture = paint(i).convertToFormat(QImage::Format_ARGB32).scaled(size);
        AVFrame* frame = av_frame_alloc();
        frame->width = size.width();
        frame->height = size.height();
        frame->format = AV_PIX_FMT_YUV420P;
        ok = av_frame_get_buffer(frame, 0) >= 0;
        if (ok) {
            const uint8_t* src[4] = {picture.constBits(), nullptr, nullptr, nullptr};
            const int srcStride[4] = {int(picture.bytesPerLine()), 0, 0, 0};
            sws_scale(sws, src, srcStride, 0, size.height(), frame->data, frame->linesize);
            // Timestamps count frames, since the time base is 1/fps.
            frame->pts = i;
            ok = avcodec_send_frame(encoder, frame) >= 0;
            // Drained after each frame because the encoder may hold packets back.
            drain();
        }
        av_frame_free(&frame);
    }
    if (ok) {
        // A null frame flushes the packets still buffered, and they are written before the
        // trailer.
        avcodec_send_frame(encoder, nullptr);
        drain();
        ok = av_write_trailer(output) >= 0;
    }
    // Cleanup runs on every path; av_packet_free and avcodec_free_context also accept null.
    sws_freeContext(sws);
    av_packet_free(&packet);
    avcodec_free_context(&encoder);
    // The IO context is closed only if avio_open succeeded.
    if (output->pb) avio_closep(&output->pb);
    avformat_free_context(output);
    return ok;
}

// For a 304 × 203 image this reads pixel (152, 101).
QColor centreColour(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

// Alpha is ignored; red, green and blue must each lie within the tolerance.
bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace vesk::samples
