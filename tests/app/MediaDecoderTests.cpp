/*
 * Drives LibraryMediaDecoder against files the sample writers produce on the spot, and checks the
 * size, pixel format and centre colour of thumbnails and previews for JPEG, PNG, HEIC, DNG and MP4
 * input. Expected sizes follow one pattern: a thumbnail fits within 320 pixels and is then cropped
 * to 95 %, a preview keeps the full size, and neither is ever enlarged. Embedded thumbnails, EXIF
 * orientation, raw flips and video display matrices are each checked for being applied. Broken,
 * missing, faulted or oversized input is expected to yield a null image rather than an error.
 */
#include "app/media/MediaDecoder.h"

#include "app/media/DecodeLimits.h"
#include "app/media/RawDecoder.h"
#include "MediaSamples.h"
#include "core/platform/IoFaults.h"

#include <QColorSpace>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

namespace vesk {
namespace VESK_UNITY_ID {
namespace {

using namespace samples;

class MediaDecoderTest : public ::testing::Test {
protected:
    // Built again for every test, so files written by an earlier test never survive into the next
    // one.
    std::filesystem::path dir = freshFolder("decoder");
    LibraryMediaDecoder decoder;
};

TEST_F(MediaDecoderTest, JpegAndPngThumbnailsFitAndAreCropped) {
    ASSERT_TRUE(writeJpeg(dir / "a.jpg", solidImage({600, 400}, QColor(200, 40, 40))));
    ASSERT_TRUE(writePng(dir / "b.png", solidImage({480, 320}, QColor(40, 40, 200))));
    ASSERT_TRUE(writeJpeg(dir / "small.jpg", solidImage({100, 50}, Qt::gray)));

    // 600 × 400 is wider than tall, so the width sets the fit: 320 × 213 before the crop noted
    // below. The format check pins the premultiplied ARGB output.
    const QImage jpeg = decoder.thumbnail(dir / "a.jpg", MediaType::photo);
    EXPECT_EQ(jpeg.size(), QSize(304, 203)); // 320 × 213, then the 95 % crop
    EXPECT_EQ(jpeg.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(near(centreColour(jpeg), QColor(200, 40, 40)));

    const QImage png = decoder.thumbnail(dir / "b.png", MediaType::photo);
    EXPECT_EQ(png.size(), QSize(304, 203));
    EXPECT_TRUE(near(centreColour(png), QColor(40, 40, 200)));

    // Never enlarged.
    EXPECT_EQ(decoder.thumbnail(dir / "small.jpg", MediaType::photo).size(), QSize(96, 48));
    // A preview of a picture smaller than any limit keeps its own 100 × 50 size and gets no crop.
    EXPECT_EQ(decoder.preview(dir / "small.jpg", MediaType::photo).size(), QSize(100, 50));
    EXPECT_EQ(decoder.preview(dir / "a.jpg", MediaType::photo).size(), QSize(600, 400)); // uncropped
}

TEST_F(MediaDecoderTest, EmbeddedExifThumbnailOnlyWhenLargeEnoughAndTurnedByTheMainOrientation) {
    const QColor main(200, 40, 40), embedded(40, 160, 40);
    struct Case {
        const char* what;
        QSize thumbnail;
        int orientation;
        QSize expected;
        QColor colour;
    };
    // The 800 × 600 main picture fits to 320 × 240, and 95 % of that is 304 × 228 or its
    // transpose. Both sources end at the same size, so only the centre colour tells which of them
    // was decoded.
    const Case cases[] = {
        {"160 px thumbnail ignored: the main image is decoded", {160, 120}, 1, {304, 228}, main},
        {"640 px thumbnail used", {640, 480}, 1, {304, 228}, embedded},
        {"used and turned by orientation 6", {640, 480}, 6, {228, 304}, embedded},
        {"main image turned by orientation 8 when the thumbnail is small", {160, 120}, 8, {228, 304}, main},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A distinct file for each case, so no case reads a file an earlier case wrote.
        const auto file = dir / ("exif" + std::to_string(n++) + ".jpg");
        ASSERT_TRUE(writeJpeg(file, solidImage({800, 600}, main), c.orientation, solidImage(c.thumbnail, embedded)));
        const QImage image = decoder.thumbnail(file, MediaType::photo);
        EXPECT_EQ(image.size(), c.expected) << c.what;
        EXPECT_TRUE(near(centreColour(image), c.colour)) << c.what;
    }
}

TEST_F(MediaDecoderTest, OrientationTurnsTheDecodedPicture) {
    // Left half red, right half blue; orientation 6 turns it a quarter clockwise: red on top.
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 220));
    QPainter(&picture).fillRect(0, 0, 200, 200, QColor(220, 0, 0));
    // Orientation 6 lives only in the EXIF data and the stored pixels stay landscape, so a 200 ×
    // 400 result proves the decoder turned them.
    ASSERT_TRUE(writeJpeg(dir / "turned.jpg", picture, 6));
    const QImage image = decoder.preview(dir / "turned.jpg", MediaType::photo);
    ASSERT_EQ(image.size(), QSize(200, 400));
    // The sample points sit in the middle column, a quarter from the top and from the bottom, away
    // from the colour boundary where JPEG blurs.
    EXPECT_TRUE(near(image.pixelColor(100, 50), QColor(220, 0, 0)));
    EXPECT_TRUE(near(image.pixelColor(100, 350), QColor(0, 0, 220)));
}

TEST_F(MediaDecoderTest, ColourProfilesAreConvertedToSrgb) {
    QImage adobe = solidImage({400, 300}, QColor(100, 200, 100));
    adobe.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    ASSERT_TRUE(writePng(dir / "adobe.png", adobe));
    const QImage image = decoder.thumbnail(dir / "adobe.png", MediaType::photo);
    ASSERT_FALSE(image.isNull());
    // The pixels are tagged Adobe RGB. A red below 60 is taken as proof of conversion, since
    // pixels passed through unconverted would keep a red near 100.
    EXPECT_LT(centreColour(image).red(), 60);
}

TEST_F(MediaDecoderTest, HeicUsesItsThumbnailElseThePrimaryImage) {
    // 480 is the box of the embedded thumbnail. 960 × 640 and 480 × 320 share the 3:2 ratio, so
    // both files fit to the same 304 × 203.
    ASSERT_TRUE(writeHeic(dir / "with.heic", solidImage({960, 640}, QColor(30, 160, 200)), 480));
    ASSERT_TRUE(writeHeic(dir / "without.heic", solidImage({480, 320}, QColor(200, 160, 30))));
    const QImage thumb = decoder.thumbnail(dir / "with.heic", MediaType::photo);
    EXPECT_EQ(thumb.size(), QSize(304, 203));
    EXPECT_TRUE(near(centreColour(thumb), QColor(30, 160, 200)));
    const QImage primary = decoder.thumbnail(dir / "without.heic", MediaType::photo);
    EXPECT_EQ(primary.size(), QSize(304, 203));
    EXPECT_TRUE(near(centreColour(primary), QColor(200, 160, 30)));
    // The preview ignores the embedded thumbnail and decodes the full primary image.
    EXPECT_EQ(decoder.preview(dir / "with.heic", MediaType::photo).size(), QSize(960, 640));
    // Stills are recognised by content: a HEIC named .jpg still decodes.
    std::filesystem::copy_file(dir / "without.heic", dir / "phone.jpg");
    EXPECT_EQ(decoder.thumbnail(dir / "phone.jpg", MediaType::photo).size(), QSize(304, 203));
}

TEST_F(MediaDecoderTest, VideoFrameIsTurnedByTheDisplayMatrixAndFitted) {
    // Left half red, right half blue, 640 × 320, shown turned a quarter clockwise.
    auto paint = [](int) {
        QImage frame(640, 320, QImage::Format_RGB32);
        frame.fill(QColor(0, 0, 220));
        QPainter(&frame).fillRect(0, 0, 320, 320, QColor(220, 0, 0));
        return frame;
    };
    // The coded frames stay 640 × 320 and only the stored 90° display matrix turns them. The
    // portrait result therefore shows it was applied: 320 × 640 after turning, halved to fit 320
    // high.
    ASSERT_TRUE(writeClip(dir / "turned.mp4", {640, 320}, 30, 30, paint, 90));
    const QImage image = decoder.thumbnail(dir / "turned.mp4", MediaType::video);
    ASSERT_EQ(image.size(), QSize(160, 320)); // portrait, within 320 × 320
    EXPECT_TRUE(near(image.pixelColor(80, 40), QColor(220, 0, 0)));
    EXPECT_TRUE(near(image.pixelColor(80, 280), QColor(0, 0, 220)));
    EXPECT_TRUE(decoder.preview(dir / "turned.mp4", MediaType::video).isNull()); // no preview of a clip
    // 30 frames at 30 fps make one second; the 0.05 tolerance allows for container timing.
    const auto seconds = decoder.videoDuration(dir / "turned.mp4");
    ASSERT_TRUE(seconds);
    EXPECT_NEAR(*seconds, 1.0, 0.05);
}

TEST_F(MediaDecoderTest, VideoFrameIsTheFirstAtHalfASecondOrTheLastOfAShorterClip) {
    // Frame i of a 10 fps clip: black before 0.5 s, then white; a short clip ends green.
    auto timed = [](int i) { return solidImage({64, 48}, i < 5 ? Qt::black : Qt::white); };
    auto shortClip = [](int i) { return solidImage({64, 48}, i < 2 ? Qt::black : QColor(0, 200, 0)); };
    // At 10 fps, frame 5 starts at 0.5 s and is the first white one. The three-frame clip ends at
    // 0.3 s, before that moment, so its last frame, frame 2, is green.
    ASSERT_TRUE(writeClip(dir / "timed.mp4", {64, 48}, 10, 10, timed));
    ASSERT_TRUE(writeClip(dir / "short.mp4", {64, 48}, 3, 10, shortClip)); // 0.3 s
    EXPECT_TRUE(near(centreColour(decoder.thumbnail(dir / "timed.mp4", MediaType::video)), Qt::white));
    EXPECT_TRUE(near(centreColour(decoder.thumbnail(dir / "short.mp4", MediaType::video)), QColor(0, 200, 0)));
    // The committed clips open too (16 × 16, never enlarged).
    EXPECT_EQ(decoder.thumbnail(std::filesystem::path(VESK_FIXTURES_DIR) / "media/plain.mp4", MediaType::video).size(),
              QSize(16, 16));
}

TEST_F(MediaDecoderTest, BadMediaGivesNone) {
    std::ofstream(dir / "empty.jpg").close();
    {
        std::ofstream raw(dir / "cut.ARW", std::ios::binary);
        // Starts with the same little-endian TIFF signature writeDng writes, then filler, standing
        // for a raw file cut short.
        raw << "II*\0\x08\0\0\0" << std::string(200, '\x01');
    }
    {
        std::ofstream clip(dir / "corrupt.mp4", std::ios::binary);
        // A 12-byte MP4 type box followed by filler, with no decodable media after it.
        clip << std::string("\0\0\0\x18" "ftypmp42", 12) << std::string(300, '\x7f');
    }
    ASSERT_TRUE(writeJpeg(dir / "whole.jpg", solidImage({640, 480}, Qt::red)));
    const auto whole = std::filesystem::file_size(dir / "whole.jpg");
    std::filesystem::copy_file(dir / "whole.jpg", dir / "cut.jpg");
    // Only the first 300 bytes of a valid JPEG remain, so the header parses but the image data is
    // missing.
    std::filesystem::resize_file(dir / "cut.jpg", 300); // the header only
    std::filesystem::create_directory(dir / "folder.jpg");
    // Checked after the copy, confirming the truncation really removed data.
    ASSERT_GT(whole, 300u);

    const std::pair<const char*, MediaType> files[] = {
        {"empty.jpg", MediaType::photo},   {"cut.ARW", MediaType::rawPhoto}, {"corrupt.mp4", MediaType::video},
        {"cut.jpg", MediaType::photo},     {"folder.jpg", MediaType::photo}, {"missing.jpg", MediaType::photo},
        {"whole.jpg", MediaType::sidecar},
    };
    for (const auto& [name, type] : files) {
        EXPECT_TRUE(decoder.thumbnail(dir / name, type).isNull()) << name;
        EXPECT_TRUE(decoder.preview(dir / name, type).isNull()) << name;
    }
    // Duration must also fail for a corrupt clip and for an empty file.
    EXPECT_FALSE(decoder.videoDuration(dir / "corrupt.mp4"));
    EXPECT_FALSE(decoder.videoDuration(dir / "empty.jpg"));
}

TEST_F(MediaDecoderTest, AReadFailingMidDecodeGivesNone) {
    // A card pulled while a still is decoded: the reads fail (no memory map to fault on).
    ASSERT_TRUE(writeJpeg(dir / "pulled.jpg", solidImage({600, 400}, Qt::red)));
    ASSERT_TRUE(writePng(dir / "pulled.png", solidImage({600, 400}, Qt::red)));
    ASSERT_TRUE(writeHeic(dir / "pulled.heic", solidImage({480, 320}, Qt::red)));
    for (const char* name : {"pulled.jpg", "pulled.png", "pulled.heic"}) {
        // The fault lasts only for one iteration of the loop, so each file is decoded under a
        // fresh fault.
        io::ScopedFault pulled(io::Op::read, 2, EIO, 1'000'000); // the first read (the kind) succeeds
        EXPECT_TRUE(decoder.thumbnail(dir / name, MediaType::photo).isNull()) << name;
        // At least two read calls show the decoder got past the first read and into the failing
        // ones.
        EXPECT_GE(io::Faults::calls(io::Op::read), 2) << name;
    }
    // Once the fault is out of scope the same file decodes, so the null images above came from the
    // failing reads.
    EXPECT_FALSE(decoder.thumbnail(dir / "pulled.jpg", MediaType::photo).isNull());
}

TEST_F(MediaDecoderTest, RefusesStillsBeyondTheAdmittedSize) {
    // A PNG whose header claims 20000 × 20000 pixels: refused before anything is allocated.
    QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    png += QByteArray::fromHex("00004e2000004e200806000000");
    png += QByteArray::fromHex("e3704639"); // a valid header: only its size is refused
    png += QByteArray::fromHex("0000000049444154") + QByteArray::fromHex("35af061e"); // an empty IDAT
    png += QByteArray::fromHex("0000000049454e44ae426082");
    {
        std::ofstream out(dir / "huge.png", std::ios::binary);
        out.write(png.constData(), png.size());
    }
    ASSERT_EQ(QImageReader(QString::fromStdString((dir / "huge.png").string())).size(), QSize(20000, 20000));
    EXPECT_TRUE(decoder.thumbnail(dir / "huge.png", MediaType::photo).isNull());
    EXPECT_TRUE(decoder.preview(dir / "huge.png", MediaType::photo).isNull());

    // 11648 × 8736 is about 101.8 million pixels and is admitted, while 400 million is not. 70000
    // × 10 is only 0.7 million pixels yet is refused, so one overlong side is refused by itself.
    EXPECT_TRUE(decode::admitsStill(11648, 8736));   // a 100 MP frame
    EXPECT_FALSE(decode::admitsStill(20000, 20000)); // 400 MP
    EXPECT_FALSE(decode::admitsStill(70000, 10));
    // For video frames, 8192 × 4320 passes while 15360 × 8640, four times 8K, does not.
    EXPECT_TRUE(decode::admitsVideoFrame(7680, 4320)); // 8K
    EXPECT_TRUE(decode::admitsVideoFrame(8192, 4320));
    EXPECT_FALSE(decode::admitsVideoFrame(15360, 8640));
}

TEST_F(MediaDecoderTest, RawUsesItsEmbeddedPreviewTurnedByItsFlipElseDevelopsTheSensorData) {
    // Each DNG holds a JPEG preview of the given size plus a 96 × 64 sensor image of synthetic
    // values.
    ASSERT_TRUE(writeDng(dir / "plain.dng", solidImage({600, 400}, QColor(220, 120, 20)), 1, {96, 64}));
    ASSERT_TRUE(writeDng(dir / "turned.dng", solidImage({600, 400}, QColor(220, 120, 20)), 6, {96, 64}));
    ASSERT_TRUE(writeDng(dir / "small.dng", solidImage({160, 107}, QColor(220, 120, 20)), 1, {96, 64}));

    const QImage plain = decoder.thumbnail(dir / "plain.dng", MediaType::rawPhoto);
    EXPECT_EQ(plain.size(), QSize(304, 203));
    EXPECT_TRUE(near(centreColour(plain), QColor(220, 120, 20)));
    const QImage turned = decoder.thumbnail(dir / "turned.dng", MediaType::rawPhoto);
    // Orientation 6 swaps the sides of the 304 × 203 result.
    EXPECT_EQ(turned.size(), QSize(203, 304));
    EXPECT_TRUE(near(centreColour(turned), QColor(220, 120, 20)));

    // A preview below 320 pixels is not used: the sensor data is developed (never enlarged).
    const QImage developed = decoder.thumbnail(dir / "small.dng", MediaType::rawPhoto);
    EXPECT_EQ(developed.size(), QSize(92, 62)); // 96 × 64, cropped to 95 %
    // The synthetic sensor values do not develop to the preview's colour, so a differing centre
    // shows the preview was not used.
    EXPECT_FALSE(near(centreColour(developed), QColor(220, 120, 20)));
    // The large preview always develops the full image, turned by the flip.
    EXPECT_EQ(decoder.preview(dir / "turned.dng", MediaType::rawPhoto).size(), QSize(64, 96));
}

TEST(RawDecoder, FlipValuesMapToExifOrientations) {
    // Pairs of flip value and expected EXIF orientation; a flip of -1 is expected to map to
    // orientation 1.
    const std::pair<int, int> table[] = {{0, 1}, {1, 2}, {2, 4}, {3, 3}, {4, 5}, {5, 8}, {6, 6}, {7, 7}, {-1, 1}};
    for (const auto& [flip, orientation] : table) EXPECT_EQ(RawDecoder::orientationOfFlip(flip), orientation) << flip;
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk
