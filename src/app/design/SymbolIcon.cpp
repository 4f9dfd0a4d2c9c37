/*
 * Turns symbol names into coloured pixmaps drawn from SVG icon resources. A fixed table maps each
 * name to a file under :/symbols. svgFor loads each file's bytes once, then substitutes the colour
 * and a stroke width that depends on weight. pixmap renders the result at the device pixel ratio
 * and caches it by every input. paint centres that pixmap in a frame. A name outside the table
 * gives an empty path, a null pixmap and a false return from paint.
 */
#include "app/design/SymbolIcon.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <utility>

namespace vesk::SymbolIcon {
namespace {

// Symbol name → icon file under :/symbols ("filled-" marks a solid icon).
const QHash<QString, QString>& table()
{
    // The table is built once, on first call; lookups are exact, so an unmapped name has no icon.
    static const QHash<QString, QString> t = {
        {QStringLiteral("arrow.clockwise"), QStringLiteral("refresh")},
        {QStringLiteral("arrow.triangle.branch"), QStringLiteral("git-branch")},
        {QStringLiteral("bubble.left.and.text.bubble.right"), QStringLiteral("messages")},
        {QStringLiteral("calendar"), QStringLiteral("calendar")},
        {QStringLiteral("camera"), QStringLiteral("camera")},
        {QStringLiteral("camera.aperture"), QStringLiteral("aperture")},
        {QStringLiteral("chart.bar.xaxis"), QStringLiteral("chart-bar")},
        {QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("chart-line")},
        {QStringLiteral("checkmark"), QStringLiteral("check")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("filled-circle-check")},
        {QStringLiteral("checkmark.shield.fill"), QStringLiteral("filled-shield-check")},
        {QStringLiteral("chevron.down"), QStringLiteral("chevron-down")},
        {QStringLiteral("chevron.left"), QStringLiteral("chevron-left")},
        {QStringLiteral("chevron.right"), QStringLiteral("chevron-right")},
        {QStringLiteral("circle.fill"), QStringLiteral("filled-circle")},
        {QStringLiteral("clock"), QStringLiteral("clock")},
        {QStringLiteral("desktopcomputer"), QStringLiteral("device-desktop")},
        {QStringLiteral("doc"), QStringLiteral("file")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("copy")},
        {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("file-search")},
        {QStringLiteral("eject"), QStringLiteral("player-eject")},
        {QStringLiteral("envelope"), QStringLiteral("mail")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("alert-triangle")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("filled-alert-triangle")},
        {QStringLiteral("externaldrive"), QStringLiteral("database")},
        {QStringLiteral("externaldrive.badge.plus"), QStringLiteral("database-plus")},
        {QStringLiteral("externaldrive.badge.xmark"), QStringLiteral("database-x")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("folder.badge.gearshape"), QStringLiteral("folder-cog")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-plus")},
        {QStringLiteral("gearshape"), QStringLiteral("settings")},
        {QStringLiteral("hare.fill"), QStringLiteral("filled-bolt")},
        {QStringLiteral("house"), QStringLiteral("home")},
        {QStringLiteral("info.circle"), QStringLiteral("info-circle")},
        {QStringLiteral("link"), QStringLiteral("link")},
        {QStringLiteral("list.bullet"), QStringLiteral("list")},
        {QStringLiteral("lock.fill"), QStringLiteral("filled-lock")},
        {QStringLiteral("lock.shield"), QStringLiteral("shield-lock")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
        {QStringLiteral("minus.circle.fill"), QStringLiteral("filled-circle-minus")},
        {QStringLiteral("moon"), QStringLiteral("moon")},
        {QStringLiteral("paperplane.fill"), QStringLiteral("filled-send")},
        {QStringLiteral("pencil.circle"), QStringLiteral("pencil-circle")},
        {QStringLiteral("photo"), QStringLiteral("photo")},
        {QStringLiteral("play.fill"), QStringLiteral("filled-player-play")},
        {QStringLiteral("plus"), QStringLiteral("plus")},
        {QStringLiteral("questionmark"), QStringLiteral("question-mark")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help-circle")},
        {QStringLiteral("questionmark.circle.fill"), QStringLiteral("filled-help-circle")},
        {QStringLiteral("shield.lefthalf.filled"), QStringLiteral("shield-half")},
        {QStringLiteral("sparkle"), QStringLiteral("sparkle")},
        {QStringLiteral("sparkles"), QStringLiteral("sparkles")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("download")},
        {QStringLiteral("sun.max"), QStringLiteral("sun")},
        {QStringLiteral("tag"), QStringLiteral("tag")},
        {QStringLiteral("trash"), QStringLiteral("trash")},
        {QStringLiteral("video"), QStringLiteral("video")},
        {QStringLiteral("video.fill"), QStringLiteral("filled-video")},
        {QStringLiteral("wifi"), QStringLiteral("wifi")},
        {QStringLiteral("xmark"), QStringLiteral("x")},
        {QStringLiteral("xmark.circle"), QStringLiteral("circle-x")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("filled-circle-x")},
    };
    return t;
}

// Stroke width of the 24-unit outline icons by weight (the icons ship at 2, a semibold look).
double strokeWidth(QFont::Weight weight)
{
    // Weights are compared in order, so any weight between two named ones takes the next heavier
    // step: one above Normal but at most Medium gets 1.8.
    if (weight <= QFont::Light) return 1.25;
    if (weight <= QFont::Normal) return 1.6;
    if (weight <= QFont::Medium) return 1.8;
    if (weight <= QFont::DemiBold) return 2.0;
    return 2.3;
}

// Reads the file for a path the first time it is asked for and keeps the bytes, so each later
// colour or weight costs only text replacements. A file that fails to open is stored as empty and
// is not read again.
QByteArray svgFor(const QString& path, const QColor& color, QFont::Weight weight)
{
    static QHash<QString, QByteArray> raw;
    auto it = raw.find(path);
    if (it == raw.end()) {
        QFile f(path);
        QByteArray bytes;
        if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
        it = raw.insert(path, bytes);
    }
    QByteArray svg = *it;
    // The colour goes in as #rrggbb with no alpha, which pixmap applies afterwards. Only strokes
    // written exactly as stroke-width="2" take the weight's width.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    svg.replace("stroke-width=\"2\"", "stroke-width=\"" + QByteArray::number(strokeWidth(weight)) + "\"");
    return svg;
}

} // namespace

// Returns the resource path for a known name, for example checkmark gives :/symbols/check.svg; an
// unknown name gives an empty string.
QString resourcePath(const QString& name)
{
    const auto it = table().find(name);
    if (it == table().end()) return {};
    return QStringLiteral(":/symbols/") + *it + QStringLiteral(".svg");
}

QStringList names()
{
    QStringList out = table().keys();
    out.sort();
    return out;
}

QPixmap pixmap(const QString& name, double side, const QColor& color, QFont::Weight weight, double dpr)
{
    const QString path = resourcePath(name);
    // Unknown names and non-positive sides return a null pixmap before the cache is touched.
    if (path.isEmpty() || side <= 0) return {};
    static QHash<QString, QPixmap> cache;
    // The key holds every input that changes the pixels, alpha and ratio included, so the same
    // icon at two scales is cached twice.
    const QString key = name + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') +
                        QString::number(int(weight)) + QLatin1Char('|') + QString::number(side) +
                        QLatin1Char('|') + QString::number(dpr);
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;

    // The pixel size is the logical side times the ratio, rounded, with a minimum of 1: side 16.8
    // at ratio 2 gives 34 by 34.
    const int px = qMax(1, qRound(side * dpr));
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    QSvgRenderer renderer(svgFor(path, color, weight));
    // If the SVG does not parse, the transparent pixmap is still cached and returned, and paint
    // still returns true.
    if (renderer.isValid()) {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, px, px));
    }
    // DestinationIn keeps each pixel's colour and multiplies its alpha by the colour's alpha,
    // since the substituted hex carried none.
    if (color.alpha() < 255) {
        QPainter p(&pm);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(pm.rect(), QColor(0, 0, 0, color.alpha()));
    }
    // Setting the ratio makes the pixmap cover side logical units on a high-density device.
    pm.setDevicePixelRatio(dpr);
    // Once the cache passes 512 entries it is cleared whole, not trimmed one entry at a time.
    if (cache.size() > 512) cache.clear();
    cache.insert(key, pm);
    return pm;
}

bool paint(QPainter& painter, const QRectF& frame, const QString& name, double size, const QColor& color,
           QFont::Weight weight)
{
    // The icon is drawn at 1.2 times size, centred on the frame's centre even when the frame is
    // smaller: size 14 gives a 16.8 square.
    const double side = size * 1.2;
    // The ratio comes from the painted device, falling back to 1 when the painter has none.
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(name, side, color, weight, dpr);
    if (pm.isNull()) return false;
    const QRectF target(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
    painter.drawPixmap(target, pm, QRectF(pm.rect()));
    return true;
}

} // namespace vesk::SymbolIcon
