/*
 * Checks the symbol icon set: each name the screens use maps to an existing resource and paints
 * visible pixels in the requested colour, heavier weights cover more pixels, unknown or wrongly
 * cased names draw nothing, and circled symbols draw a round ring. Every check counts or locates
 * opaque pixels in small rendered images instead of comparing them with stored pictures.
 */
#include "app/design/SymbolIcon.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace VESK_UNITY_ID {
using namespace vesk;

namespace {

// Counts pixels with alpha above 200 whose red, green and blue each differ from c by less than 8;
// for example (225, 30, 40) matches red (220, 30, 40), but a faint antialiased edge pixel does
// not.
int pixelsOf(const QImage& img, const QColor& c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (p.alpha() > 200 && std::abs(p.red() - c.red()) < 8 && std::abs(p.green() - c.green()) < 8 &&
                std::abs(p.blue() - c.blue()) < 8)
                ++n;
        }
    return n;
}

} // namespace

TEST(SymbolIcon, EveryNameTheScreensUseIsMappedAndPaintsInItsColour)
{
    const QStringList used = {
        "arrow.clockwise", "arrow.triangle.branch", "bubble.left.and.text.bubble.right", "calendar", "camera",
        "camera.aperture", "chart.bar.xaxis", "chart.line.uptrend.xyaxis", "checkmark", "checkmark.circle.fill",
        "checkmark.shield.fill", "chevron.down", "chevron.left", "chevron.right", "circle.fill", "clock", "desktopcomputer",
        "doc", "doc.on.doc", "doc.text.magnifyingglass", "eject", "envelope", "exclamationmark.triangle",
        "exclamationmark.triangle.fill", "externaldrive", "externaldrive.badge.plus", "externaldrive.badge.xmark",
        "folder", "folder.badge.gearshape", "folder.badge.plus", "gearshape", "hare.fill", "house", "info.circle",
        "link", "list.bullet", "lock.fill", "lock.shield", "magnifyingglass", "minus.circle.fill", "moon",
        "paperplane.fill", "pencil.circle", "photo", "play.fill", "plus", "questionmark", "questionmark.circle",
        "questionmark.circle.fill", "shield.lefthalf.filled", "sparkle", "sparkles", "square.and.arrow.down",
        "sun.max", "tag", "trash", "video", "video.fill", "wifi", "xmark", "xmark.circle", "xmark.circle.fill"};
    // The sizes must match, so a symbol mapped without being added to this list makes the test
    // fail.
    EXPECT_EQ(SymbolIcon::names().size(), used.size());
    const QColor red(220, 30, 40);
    for (const QString& name : used) {
        SCOPED_TRACE(name.toStdString());
        const QString path = SymbolIcon::resourcePath(name);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(QFile::exists(path));
        // Each name is painted at size 28 into a transparent 40×40 image, and more than 10
        // matching pixels counts as drawn in the requested colour.
        QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        EXPECT_TRUE(SymbolIcon::paint(p, QRectF(0, 0, 40, 40), name, 28, red));
        p.end();
        EXPECT_GT(pixelsOf(img, red), 10);
    }
}

TEST(SymbolIcon, HeavierWeightsDrawThickerStrokesAndUnknownNamesDrawNothing)
{
    const QColor c(0, 0, 0);
    // Same symbol, size and colour at two weights: the bold render must have more opaque black
    // pixels than the regular one.
    const int regular = pixelsOf(SymbolIcon::pixmap("house", 48, c, QFont::Normal).toImage(), c);
    const int bold = pixelsOf(SymbolIcon::pixmap("house", 48, c, QFont::Bold).toImage(), c);
    EXPECT_GT(bold, regular);
    EXPECT_TRUE(SymbolIcon::pixmap("no.such.symbol", 20, c).isNull());
    QImage img(10, 10, QImage::Format_ARGB32);
    QPainter p(&img);
    EXPECT_FALSE(SymbolIcon::paint(p, QRectF(0, 0, 10, 10), "House", 10, c)); // names are case-sensitive
}

// A ".circle" symbol draws its ring: the middle of every side of what it paints is on the ring.
TEST(SymbolIcon, CircledSymbolsDrawTheirCircle)
{
    const QColor c(0, 0, 0);
    for (const char* name : {"info.circle", "questionmark.circle", "xmark.circle", "pencil.circle"}) {
        SCOPED_TRACE(name);
        const QImage img = SymbolIcon::pixmap(name, 48, c).toImage();
        // box grows to the bounding rectangle of every pixel with alpha above 200.
        QRect box;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y).alpha() > 200) box |= QRect(x, y, 1, 1);
        ASSERT_FALSE(box.isEmpty());
        // A ring is as wide as it is high, within 2 pixels.
        EXPECT_NEAR(box.width(), box.height(), 2);
        const QPoint c0 = box.center();
        // The midpoint of each side of the box must lie on the ring; each probe takes the
        // strongest alpha of the point and its neighbours one pixel away across and down, so
        // antialiasing does not fail it.
        for (const QPoint p : {QPoint(c0.x(), box.top()), QPoint(c0.x(), box.bottom()), QPoint(box.left(), c0.y()),
                               QPoint(box.right(), c0.y())}) {
            int strongest = 0;
            for (int d = -1; d <= 1; ++d)
                strongest = std::max({strongest, img.pixelColor(p.x() + d, p.y()).alpha(), img.pixelColor(p.x(), p.y() + d).alpha()});
            EXPECT_GT(strongest, 200) << p.x() << "," << p.y();
        }
    }
}
} // namespace VESK_UNITY_ID
