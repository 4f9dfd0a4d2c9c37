/*
 * Decodes one frame of a clip into a fitted, upright QImage, and reads a clip's length, through
 * FFmpeg. frame opens the container, picks the best video stream, opens a decoder capped at the
 * decode limits, seeks back to a keyframe before the target time, then feeds packets and takes
 * frames until one reaches the target or the stream drains. toImage then scales that frame with
 * swscale into a BGRA image and turns it by the stream's display matrix. Each FFmpeg object sits
 * in a unique_ptr with its own deleter, so every early return frees it.
 */
#include "app/media/VideoFrameDecoder.h"

#include "app/media/DecodeLimits.h"
#include "core/platform/MediaMetadata.h"

#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <memory>

namespace vesk {

namespace {

// Packets read after the seek before giving up on reaching the frame time.
constexpr int kMaxPackets = 2000;

struct CodecFree { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
struct FrameFree { void operator()(AVFrame* f) const { av_frame_free(&f); } };
struct PacketFree { void operator()(AVPacket* p) const { av_packet_free(&p); } };
struct SwsFree { void operator()(SwsContext* s) const { sws_freeContext(s); } };

// Clockwise degrees (0, 90, 180, 270) that turn the stored frame upright.
int rotationOf(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t)) return 0;
    // av_display_rotation_get gives the counter-clockwise angle, so the sign is flipped to get
    // clockwise degrees.
    const double theta = -av_display_rotation_get(reinterpret_cast<const int32_t*>(data));
    if (!std::isfinite(theta)) return 0;
    // Rounds to the nearest quarter turn: a theta of 450 gives 5 * 90 % 360 = 90, and -90 gives
    // -90, which the next line turns into 270.
    int degrees = int(std::lround(theta / 90.0)) * 90 % 360;
    if (degrees < 0) degrees += 360;
    return degrees;
}

QImage toImage(const AVFrame* frame, const AVStream* stream, QSize box) {
    if (!decode::admitsVideoFrame(frame->width, frame->height)) return {};
    const int rotation = rotationOf(stream);
    // The displayed size: sample aspect applied, then the turn.
    double displayW = frame->width;
    // The frame's own sample aspect ratio wins, and the stream's is used when the frame has none.
    const AVRational sar = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio
                                                               : stream->codecpar->sample_aspect_ratio;
    // For example, 1440x1080 with a ratio of 4:3 is shown 1920 wide.
    if (sar.num > 0 && sar.den > 0) displayW = displayW * sar.num / sar.den;
    QSize shown(std::max(1, int(std::lround(displayW))), frame->height);
    const bool turns = rotation == 90 || rotation == 270;
    // The fit is worked out on the size as shown, so the box bounds the upright picture. If
    // fitWithin gives 180x320 for a turned clip, the scaler targets 320x180 and the turn below
    // makes it 180x320.
    if (turns) shown.transpose();
    QSize fitted = decode::fitWithin(shown, box);
    if (turns) fitted.transpose(); // the size to scale to before turning
    if (!decode::admitsVideoFrame(fitted.width(), fitted.height())) return {};

    const std::unique_ptr<SwsContext, SwsFree> sws(
        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), fitted.width(), fitted.height(),
                       AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr));
    if (!sws) return {};
    QImage image(fitted, QImage::Format_ARGB32); // BGRA in memory on little-endian machines
    if (image.isNull()) return {};
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    // The whole source height is converted in one slice. sws_scale returns the number of output
    // rows written, so any other count counts as failure.
    const int rows = sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    if (rows != fitted.height()) return {};
    // Turning after scaling works on the smaller image.
    if (rotation != 0) image = image.transformed(QTransform().rotate(rotation), Qt::FastTransformation);
    return image;
}

} // namespace

QImage VideoFrameDecoder::frame(const std::filesystem::path& file, QSize box, double atSeconds) {
    const metadata::VideoContainer context = metadata::openVideoContainer(file);
    if (!context) return {};
    if (avformat_find_stream_info(context.get(), nullptr) < 0) return {};
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(context.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec) return {};
    AVStream* stream = context->streams[index];
    // The stored size is checked before any decoder is allocated.
    if (!decode::admitsVideoFrame(stream->codecpar->width, stream->codecpar->height)) return {};

    const std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
    if (!decoder) return {};
    if (avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) return {};
    // max_pixels makes the decoder itself refuse frames over the limit.
    decoder->max_pixels = decode::kMaxVideoPixels;
    // A thread_count of 0 lets libavcodec choose how many threads to use. Slice threading hands
    // each frame out as soon as it is decoded.
    decoder->thread_count = 0;
    decoder->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return {};

    // The target is in the stream's time base. For example, 0.5 s with a time base of 1/90000 and
    // a start of 0 gives 45000.
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const std::int64_t target =
        start + av_rescale_q(std::int64_t(std::llround(atSeconds * AV_TIME_BASE)), AV_TIME_BASE_Q, stream->time_base);
    // At 0 seconds no seek is made, and decoding starts from the beginning.
    if (target > start) {
        // A failed seek decodes from the start instead.
        if (av_seek_frame(context.get(), index, target, AVSEEK_FLAG_BACKWARD) >= 0)
            avcodec_flush_buffers(decoder.get());
    }

    const std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameFree> current(av_frame_alloc());
    // kept holds the newest frame received, so a clip shorter than the target still yields its
    // last frame.
    const std::unique_ptr<AVFrame, FrameFree> kept(av_frame_alloc());
    if (!packet || !current || !kept) return {};
    bool haveFrame = false;
    bool reached = false;
    bool draining = false;
    int packets = 0;

    // Takes every frame the decoder has ready; stops at the first one at or after the target.
    auto receive = [&]() -> bool { // false on a decoder error
        for (;;) {
            const int rc = avcodec_receive_frame(decoder.get(), current.get());
            // EAGAIN means the decoder wants more packets, and EOF means it is fully drained.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return false;
            av_frame_unref(kept.get());
            av_frame_move_ref(kept.get(), current.get());
            haveFrame = true;
            const std::int64_t ts = kept->best_effort_timestamp;
            // A frame without a timestamp cannot be compared, so it is taken as it is.
            if (ts == AV_NOPTS_VALUE || ts >= target) {
                reached = true;
                return true;
            }
        }
    };

    while (!reached) {
        if (!draining) {
            const int rc = av_read_frame(context.get(), packet.get());
            if (rc < 0) {
                draining = true;
                // A null packet puts the decoder in drain mode, so frames it still holds come out
                // on the next receive.
                if (avcodec_send_packet(decoder.get(), nullptr) < 0) break;
            } else {
                const bool ours = packet->stream_index == index;
                int sent = 0;
                // Packets of other streams are not sent to the decoder, but they still count
                // toward kMaxPackets.
                if (ours) sent = avcodec_send_packet(decoder.get(), packet.get());
                av_packet_unref(packet.get());
                // Invalid data and EAGAIN do not end the loop, so a damaged packet does not stop
                // the search.
                if (ours && sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) break;
                if (++packets > kMaxPackets) break;
            }
        }
        if (!receive()) break;
        // In drain mode one receive has already taken every remaining frame.
        if (draining && !reached) {
            // Drained: everything left is out; the last frame stands for a shorter clip.
            break;
        }
    }
    if (!haveFrame) return {};
    return toImage(kept.get(), stream, box);
}

std::optional<double> VideoFrameDecoder::duration(const std::filesystem::path& file) {
    const metadata::VideoContainer context = metadata::openVideoContainer(file);
    if (!context) return std::nullopt;
    auto positive = [](double seconds) -> std::optional<double> {
        if (std::isfinite(seconds) && seconds > 0) return seconds;
        return std::nullopt;
    };
    // Stream info is probed only when the header gives no duration, since probing reads packets.
    if (context->duration == AV_NOPTS_VALUE || context->duration <= 0) {
        if (avformat_find_stream_info(context.get(), nullptr) < 0) return std::nullopt;
    }
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        return positive(double(context->duration) / AV_TIME_BASE);
    const int index = av_find_best_stream(context.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return std::nullopt;
    const AVStream* stream = context->streams[index];
    // A zero denominator would make av_q2d divide by zero.
    if (stream->duration == AV_NOPTS_VALUE || stream->time_base.den == 0) return std::nullopt;
    // For example, 900000 ticks at 1/90000 give 10 seconds.
    return positive(double(stream->duration) * av_q2d(stream->time_base));
}

} // namespace vesk
