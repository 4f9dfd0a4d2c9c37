/*
 * Shows a photo item in two steps through the ThumbnailLoader: setMedia asks for the thumbnail,
 * and once it is there, at once or through a watcher, requestPreview asks for the large preview,
 * which replaces it when it is non-null. Every watcher callback checks that it is still the
 * current watcher and that the file is still shown; dropRequests disconnects and discards old
 * watchers and cancels an unfinished preview whenever the file changes or the stage is destroyed.
 * setImage stores the picture, and rescale keeps scaled_ fitted to the widget, with a generation
 * counter that discards a scale started for an older picture or size.
 */
#include "app/screens/viewer/PhotoStage.h"

#include "app/design/SymbolIcon.h"
#include "app/media/ThumbnailLoader.h"
#include "app/screens/viewer/ViewerColor.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QPainter>

namespace vesk {

PhotoStage::PhotoStage(ThumbnailLoader& loader, QWidget* parent) : QWidget(parent), loader_(loader)
{
    setObjectName(QStringLiteral("PhotoStage"));
    // The picture is letterboxed and the placeholder covers little, so the widget is not marked
    // opaque and what lies behind it shows around the picture.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

PhotoStage::~PhotoStage() { dropRequests(); }

void PhotoStage::dropRequests()
{
    // A queued preview decode nobody waits for is dropped by the loader.
    if (previewFuture_.isValid() && !previewFuture_.isFinished()) previewFuture_.cancel();
    // An empty future is invalid, so a later call skips the cancel.
    previewFuture_ = QFuture<QImage>();
    for (QFutureWatcher<QImage>* watcher : {thumbnailWatcher_.data(), previewWatcher_.data()}) {
        if (!watcher) continue;
        // Disconnected first, so a watcher that finishes before its deferred deletion cannot call
        // back into this stage.
        watcher->disconnect(this);
        watcher->deleteLater();
    }
    thumbnailWatcher_ = nullptr;
    previewWatcher_ = nullptr;
}

void PhotoStage::setMedia(const ViewerMedia& media)
{
    if (media_ && media_->url == media.url) {
        media_ = media;
        return;
    }
    dropRequests();
    media_ = media;
    const std::filesystem::path path = media.url;
    QFuture<QImage> thumbnail = loader_.thumbnail(ThumbnailLoader::requestFor(media.url, media.mediaType));
    // A finished future with no result gives a null image, which paints the placeholder.
    if (thumbnail.isFinished()) {
        // From the loader's memory: on screen in this same turn, with no trip through the queue.
        setImage(thumbnail.resultCount() > 0 ? thumbnail.result() : QImage(), false);
        requestPreview();
        return;
    }
    auto* watcher = new QFutureWatcher<QImage>(this);
    thumbnailWatcher_ = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path] {
        // Drops a late thumbnail for a watcher that was replaced or a file that was left.
        if (watcher != thumbnailWatcher_ || !media_ || media_->url != path) return;
        const QFuture<QImage> future = watcher->future();
        setImage(future.resultCount() > 0 ? future.result() : QImage(), false);
        thumbnailWatcher_ = nullptr;
        watcher->deleteLater();
        requestPreview();
    });
    // The future is set only after the connection exists, so a future that finishes at once still
    // reaches the handler.
    watcher->setFuture(thumbnail);
}

void PhotoStage::requestPreview()
{
    if (!media_) return;
    const std::filesystem::path path = media_->url;
    auto* watcher = new QFutureWatcher<QImage>(this);
    previewWatcher_ = watcher;
    previewFuture_ = loader_.preview(ThumbnailLoader::requestFor(media_->url, media_->mediaType));
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path] {
        if (watcher != previewWatcher_ || !media_ || media_->url != path) return;
        const QFuture<QImage> future = watcher->future();
        // Without a preview the thumbnail stays.
        if (!future.isCanceled() && future.resultCount() > 0 && !future.result().isNull()) setImage(future.result(), true);
        previewWatcher_ = nullptr;
        previewFuture_ = QFuture<QImage>();
        watcher->deleteLater();
    });
    watcher->setFuture(previewFuture_);
}

void PhotoStage::setImage(QImage image, bool preview)
{
    image_ = std::move(image);
    // Records which file the picture belongs to; until the new thumbnail arrives, this stays the
    // previous file.
    imagePath_ = media_ ? std::optional(media_->url) : std::nullopt;
    preview_ = preview && !image_.isNull();
    rescale();
    update();
}

void PhotoStage::rescale()
{
    // The generation is bumped before any early return, so a worker scale still running for an
    // older picture or size is discarded when it finishes.
    ++scaleGeneration_;
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        scaled_ = QImage();
        appliedGeneration_ = scaleGeneration_;
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // The target is in device pixels. Example: a 4000×3000 image on an 800×500 stage at ratio 2
    // fits the 1600×1000 box as 1333×1000.
    const QSize target = (QSizeF(image_.size()).scaled(QSizeF(size()) * ratio, Qt::KeepAspectRatio)).toSize();
    if (target.isEmpty()) {
        scaled_ = QImage();
        appliedGeneration_ = scaleGeneration_;
        return;
    }
    // Exact size: no resampling, only the pixel ratio is set.
    if (target == image_.size()) {
        scaled_ = image_;
        scaled_.setDevicePixelRatio(ratio);
        appliedGeneration_ = scaleGeneration_;
        return;
    }
    // A thumbnail is enlarged at once, coarsely (the preview follows in a moment); a large
    // preview is scaled smoothly off the GUI thread, and the picture on screen stays until then.
    if (qint64(image_.width()) * image_.height() <= kSyncScalePixels) {
        scaled_ = image_.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        scaled_.setDevicePixelRatio(ratio);
        appliedGeneration_ = scaleGeneration_;
        return;
    }
    const std::uint64_t generation = scaleGeneration_;
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, ratio] {
        watcher->deleteLater();
        // A newer rescale has started since; this result belongs to an older picture or size.
        if (generation != scaleGeneration_) return;
        scaled_ = watcher->result();
        scaled_.setDevicePixelRatio(ratio);
        appliedGeneration_ = generation;
        update();
    });
    // The worker gets its own QImage handle, so a later setImage cannot change what it scales.
    const QImage source = image_;
    watcher->setFuture(QtConcurrent::run([source, target] {
        return source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }));
}

// Equal generations mean the most recent rescale has been applied.
bool PhotoStage::scaledForSize() const { return appliedGeneration_ == scaleGeneration_; }

void PhotoStage::resizeEvent(QResizeEvent*) { rescale(); }

void PhotoStage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The placeholder shows only when there is no picture at all; a picture still waiting for its
    // first worker scale draws nothing.
    if (scaled_.isNull()) {
        if (image_.isNull()) SymbolIcon::paint(p, QRectF(rect()), QStringLiteral("photo"), 40, ViewerColor::textMuted());
        return;
    }
    // Converts device pixels back to widget units, then centres the picture.
    const QSizeF shown = QSizeF(scaled_.size()) / scaled_.devicePixelRatio();
    const QPointF at((width() - shown.width()) / 2.0, (height() - shown.height()) / 2.0);
    p.drawImage(at, scaled_);
}

} // namespace vesk
