#pragma once
// The viewer's picture of a photo or RAW item: the shared thumbnail at once, then the large
// preview. The picture is kept scaled for the stage's size (aspect kept, enlarged as needed), so a
// paint only copies it. A result is applied only while the stage still shows the file it was
// asked for, and the preview request of a file left is cancelled, so its queued decode is dropped.
#include "app/model/ViewerMedia.h"

#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>

template <typename T> class QFutureWatcher;

namespace vesk {

class ThumbnailLoader;

class PhotoStage final : public QWidget {
public:
    // Pictures up to this size are scaled on the GUI thread.
    static constexpr qint64 kSyncScalePixels = 512 * 512;

    PhotoStage(ThumbnailLoader& loader, QWidget* parent = nullptr);
    ~PhotoStage() override;

    // Shows another item; the same file again changes nothing. The previous picture stays until
    // the new thumbnail arrives.
    void setMedia(const ViewerMedia& media);
    const std::optional<ViewerMedia>& media() const { return media_; }

    // The picture shown (null: the placeholder) and whether it is the large preview.
    const QImage& image() const { return image_; }
    // The file the picture shown belongs to (the previous one until the new thumbnail arrives).
    const std::optional<std::filesystem::path>& imagePath() const { return imagePath_; }
    bool showsPreview() const { return preview_; }
    // The picture as painted, scaled for the current size.
    const QImage& scaledImage() const { return scaled_; }
    // Whether the painted picture is the one shown, at the current size (a large one is scaled
    // off the GUI thread, so for a moment it may not be).
    bool scaledForSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void requestPreview();
    void setImage(QImage image, bool preview);
    void rescale();
    void dropRequests();

    ThumbnailLoader& loader_;
    std::optional<ViewerMedia> media_;
    QImage image_;
    std::optional<std::filesystem::path> imagePath_;
    QImage scaled_;
    bool preview_ = false;
    std::uint64_t scaleGeneration_ = 0;
    std::uint64_t appliedGeneration_ = 0;
    QPointer<QFutureWatcher<QImage>> thumbnailWatcher_;
    QPointer<QFutureWatcher<QImage>> previewWatcher_;
    QFuture<QImage> previewFuture_;
};

} // namespace vesk
