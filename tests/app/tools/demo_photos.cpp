// Writes the synthetic demo photos that preview launches show: landscape-like pictures drawn with
// Qt (sky and ground gradients, a sun, hills, water), each with an EXIF capture date and camera.
// Usage: vesk_demo_photos <folder> [count]
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

QImage drawLandscape(int index)
{
    // Seeding with 1000 plus the index makes each photo the same on every run, while different
    // indexes get different random draws.
    QRandomGenerator rng(quint32(1000 + index));
    const int w = 960, h = 640;
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Hue steps by 0.071 per photo and wraps into [0, 1); for example, index 10 gives 0.55 + 0.71
    // = 1.26, which wraps to 0.26.
    const double hue = std::fmod(0.55 + index * 0.071, 1.0);
    // The horizon falls between 45% and 60% of the height, so from 288 to 384 px on this 640 px
    // image.
    const double horizon = h * (0.45 + 0.15 * rng.generateDouble());
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0, QColor::fromHsvF(float(hue), 0.55f, 0.85f));
    sky.setColorAt(1, QColor::fromHsvF(float(std::fmod(hue + 0.08, 1.0)), 0.25f, 0.98f));
    p.fillRect(QRectF(0, 0, w, horizon), sky);
    // Sun.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 236, 180, 220));
    // The radius is 30 to 70 px. The centre lies in the middle 70% of the width and at 30% to 70%
    // of the sky's height. The sun is drawn before the hills so that they cover it.
    const double r = 30 + 40 * rng.generateDouble();
    p.drawEllipse(QPointF(w * (0.15 + 0.7 * rng.generateDouble()), horizon * (0.3 + 0.4 * rng.generateDouble())), r, r);
    // Hills, back to front.
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath hill;
        // Each nearer layer sits 45 px lower than the one behind it.
        const double base = horizon + layer * 45;
        hill.moveTo(0, h);
        hill.lineTo(0, base - 60 * rng.generateDouble());
        // The curve segments start at x = 0, 120, …, 960, so the last one ends at 1080, past the
        // right edge, where painting is clipped.
        for (int x = 0; x <= w; x += 120)
            hill.quadTo(x + 60, base - 110 * rng.generateDouble() + layer * 20, x + 120, base - 40 * rng.generateDouble());
        hill.lineTo(w, h);
        hill.closeSubpath();
        // Value drops by 0.12 per layer (0.55, 0.43, 0.31), so nearer hills are darker; the index
        // also shifts the hue.
        p.setBrush(QColor::fromHsvF(float(std::fmod(0.28 + 0.05 * layer + 0.03 * index, 1.0)), 0.45f,
                                    float(0.55 - 0.12 * layer)));
        p.drawPath(hill);
    }
    // Only indexes 0, 3, 6 and so on get water, which fills the bottom fifth (y 512 to 640).
    if (index % 3 == 0) { // water in front
        QLinearGradient water(0, h * 0.8, 0, h);
        water.setColorAt(0, QColor::fromHsvF(float(hue), 0.5f, 0.7f));
        water.setColorAt(1, QColor::fromHsvF(float(hue), 0.7f, 0.4f));
        p.fillRect(QRectF(0, h * 0.8, w, h * 0.2), water);
    }
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv); // fonts and image writers
    if (argc < 2) {
        std::fprintf(stderr, "usage: vesk_demo_photos <folder> [count]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const int count = argc > 2 ? std::stoi(argv[2]) : 30;
    std::filesystem::create_directories(folder);
    Exiv2::XmpParser::initialize();
    const char* models[] = {"ILCE-7C", "X-T4", "EOS R6", "Z 6II"};
    const char* makes[] = {"SONY", "FUJIFILM", "Canon", "NIKON CORPORATION"};
    for (int i = 0; i < count; ++i) {
        char name[32];
        // Names are zero-padded to five digits, starting at DSC01001.jpg for i = 0.
        std::snprintf(name, sizeof name, "DSC%05d.jpg", 1001 + i);
        const std::filesystem::path file = folder / name;
        // The JPEG is saved at quality 85 first, and Exiv2 then reopens it to add the tags. A
        // failed save ends the run with exit code 1.
        if (!drawLandscape(i).save(QString::fromStdString(file.string()), "JPEG", 85)) return 1;
        try {
            auto image = Exiv2::ImageFactory::open(file.string());
            image->readMetadata();
            Exiv2::ExifData& exif = image->exifData();
            char date[32];
            // Six days of shooting in June 2026, a few photos an hour.
            std::snprintf(date, sizeof date, "2026:06:%02d %02d:%02d:%02d", 8 + i / 5, 9 + (i % 5) * 2, (i * 7) % 60,
                          (i * 13) % 60);
            exif["Exif.Photo.DateTimeOriginal"] = std::string(date);
            exif["Exif.Image.DateTime"] = std::string(date);
            // Make and model use the same i % 4, so each make stays paired with its model.
            exif["Exif.Image.Make"] = std::string(makes[i % 4]);
            exif["Exif.Image.Model"] = std::string(models[i % 4]);
            image->setExifData(exif);
            image->writeMetadata();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vesk_demo_photos: %s: %s\n", name, e.what());
            return 1;
        }
    }
    std::printf("vesk_demo_photos: wrote %d photos to %s\n", count, folder.c_str());
    return 0;
}
