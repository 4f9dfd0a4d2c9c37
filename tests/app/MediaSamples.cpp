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
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vesk::samples {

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
    if (!image.save(QString::fromStdString(file.string()), "JPEG", 90)) return false;
    if (!orientation && !thumbnail) return true;
    try {
        auto exivImage = Exiv2::ImageFactory::open(file.string());
        exivImage->readMetadata();
        Exiv2::ExifData& exif = exivImage->exifData();
        if (orientation) exif["Exif.Image.Orientation"] = static_cast<uint16_t>(*orientation);
        if (thumbnail) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            if (!thumbnail->save(&buffer, "JPEG", 90)) return false;
            Exiv2::ExifThumb thumb(exif);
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
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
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
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(plane + y * stride, image.constScanLine(y), size_t(image.width()) * 3);
        heif_image_handle* handle = nullptr;
        ok = heif_context_encode_image(context, picture, encoder, nullptr, &handle).code == heif_error_Ok;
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

bool writeClip(const std::filesystem::path& file, QSize size, int frames, int fps,
               const std::function<QImage(int)>& paint, int clockwiseRotation) {
    AVFormatContext* output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, "mp4", file.c_str()) < 0 || !output) return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream* stream = codec ? avformat_new_stream(output, nullptr) : nullptr;
    AVCodecContext* encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    bool ok = stream && encoder;
    if (ok) {
        encoder->width = size.width();
        encoder->height = size.height();
        encoder->time_base = AVRational{1, fps};
        encoder->framerate = AVRational{fps, 1};
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder->gop_size = 1;
        encoder->bit_rate = 2'000'000;
        encoder->flags |= AV_CODEC_FLAG_BITEXACT;
        if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(encoder, codec, nullptr) >= 0
          && avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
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
            frame->pts = i;
            ok = avcodec_send_frame(encoder, frame) >= 0;
            drain();
        }
        av_frame_free(&frame);
    }
    if (ok) {
        avcodec_send_frame(encoder, nullptr);
        drain();
        ok = av_write_trailer(output) >= 0;
    }
    sws_freeContext(sws);
    av_packet_free(&packet);
    avcodec_free_context(&encoder);
    if (output->pb) avio_closep(&output->pb);
    avformat_free_context(output);
    return ok;
}

QColor centreColour(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace vesk::samples
