/*
 * Draws one centred line: the shown file's name, then whichever of capture time, camera and size
 * are known, joined by a dimmed separator. setMedia clears the values, takes the camera at once
 * from the AppState and starts two reads whose callbacks fill size and time and repaint, but only
 * while the bar still shows the file they were started for. cancelReads runs before each new file
 * and in the destructor, so at most one pair of reads is outstanding. paintEvent measures parts()
 * and, when the line is too wide, shrinks only the file name.
 */
#include "app/screens/viewer/PhotoMetaBar.h"

#include "app/design/Format.h"
#include "app/design/VeskFonts.h"
#include "app/model/AppState.h"
#include "app/screens/viewer/ViewerColor.h"
#include "app/screens/viewer/ViewerTexts.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPainter>

namespace vesk {
namespace {

constexpr double kSpacing = 10;

QFont barFont() { return veskFont(fonts::mono, 12); }

} // namespace

PhotoMetaBar::PhotoMetaBar(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("PhotoMetaBar"));
    // The bar never takes clicks; they reach the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The read callbacks capture this, so both jobs are cancelled before the bar goes away.
PhotoMetaBar::~PhotoMetaBar() { cancelReads(); }

void PhotoMetaBar::cancelReads()
{
    if (timeJob_) timeJob_->cancel();
    if (sizeJob_) sizeJob_->cancel();
    timeJob_.reset();
    sizeJob_.reset();
}

void PhotoMetaBar::setMedia(const ViewerMedia& media)
{
    // Same file again: only the stored item is replaced; the values already read and the running
    // reads are kept, so nothing is read twice or blanks out.
    if (media_ && media_->url == media.url) {
        media_ = media;
        return;
    }
    cancelReads();
    media_ = media;
    // Cleared before the new reads start, so the previous file's time or size never shows beside
    // the new name.
    time_.reset();
    size_.reset();
    camera_.reset();
    if (auto name = state_.cameraName(media.url)) camera_ = QString::fromStdString(*name);
    const std::filesystem::path path = media.url;
    sizeJob_ = state_.fileSize(path, this, [this](const std::filesystem::path& file, std::optional<std::int64_t> bytes) {
        // A result for a file the bar has left is dropped.
        if (!media_ || media_->url != file) return;
        // With no byte count the size stays absent, but the bar still repaints.
        if (bytes) size_ = format::bytes(*bytes);
        update();
    });
    timeJob_ = state_.captureTime(path, this, [this](const std::filesystem::path& file, Date date) {
        if (!media_ || media_->url != file) return;
        time_ = DateText::shortTime(date);
        update();
    });
    update();
}

QStringList PhotoMetaBar::parts() const
{
    QStringList list;
    if (!media_) return list;
    // The name always comes first; the other three follow in the fixed order time, camera, size,
    // each only when known.
    list << QFile::decodeName(media_->url.filename().c_str());
    for (const auto* value : {&time_, &camera_, &size_})
        if (*value) list << **value;
    return list;
}

QSize PhotoMetaBar::sizeHint() const
{
    const QFontMetricsF metrics(barFont());
    return QSize(400, int(std::ceil(metrics.height())));
}

void PhotoMetaBar::paintEvent(QPaintEvent*)
{
    const QStringList items = parts();
    if (items.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = barFont();
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const QString dot = ViewerTexts::separator;
    const double dotWidth = metrics.horizontalAdvance(dot);
    double total = 0;
    QList<double> widths;
    for (const QString& item : items) {
        widths << metrics.horizontalAdvance(item);
        total += widths.back();
    }
    // n parts have n-1 separators, each with kSpacing on both sides; with three parts and a 6 px
    // dot that adds 2 × (6 + 20) = 52.
    total += (items.size() - 1) * (dotWidth + 2 * kSpacing);
    // Too wide: the file name gives way first.
    double nameWidth = widths[0];
    // Example: a 500 px line in a 400 px bar with a 150 px name shrinks the name to 50 px; it
    // never goes under 40 px, so a very narrow bar can still overflow.
    if (total > width()) nameWidth = std::max(40.0, widths[0] - (total - width()));
    total += nameWidth - widths[0];
    // An overflowing line starts at the left edge instead of at a negative x.
    double x = std::max(0.0, (width() - total) / 2.0);
    // Centres the font's full height vertically and converts that top edge to a baseline.
    const double baseline = (height() - metrics.height()) / 2.0 + metrics.ascent();
    QColor separatorColor = ViewerColor::textMuted();
    // Separators are drawn at 70% of the muted colour's opacity, fainter than the text.
    separatorColor.setAlphaF(separatorColor.alphaF() * 0.7);
    for (int i = 0; i < items.size(); ++i) {
        if (i > 0) {
            x += kSpacing;
            p.setPen(separatorColor);
            p.drawText(QPointF(x, baseline), dot);
            x += dotWidth + kSpacing;
        }
        const double w = i == 0 ? nameWidth : widths[i];
        p.setPen(ViewerColor::textMuted());
        // Only the name is elided, in the middle, so its start and extension stay readable.
        p.drawText(QPointF(x, baseline), i == 0 ? metrics.elidedText(items[0], Qt::ElideMiddle, w) : items[i]);
        x += w;
    }
}

} // namespace vesk
