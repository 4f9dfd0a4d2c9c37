#pragma once
// A path template shown as a sample path in a dark inset pill: the folder symbol, then each
// component's example followed by a half-opacity "/", then "DSC01234.ARW", in JetBrains Mono 13.
// The text never truncates: a narrow pill wraps it and grows in height.

#include "app/design/Tokens.h"
#include "core/records/PathTemplate.h"

#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <vector>

namespace vesk {

class PathPreviewPill : public QWidget {
public:
    explicit PathPreviewPill(PathTemplate pathTemplate, QWidget* parent = nullptr);

    void setTemplate(PathTemplate pathTemplate);

    struct Run {
        QString text;
        QColor color;
    };
    // The coloured pieces of the path text in order.
    static std::vector<Run> runs(const PathTemplate& pathTemplate, ColorScheme scheme);
    static QString text(const PathTemplate& pathTemplate);

    // The pill's colours: folder and non-camera components, camera component, file name.
    static QColor dirColor(ColorScheme scheme);
    static QColor cameraColor();
    static QColor baseColor();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Lays the text out for a pill of the given width; returns the text block's height.
    double layoutText(QTextLayout& layout, int pillWidth) const;

    PathTemplate template_;
};

} // namespace vesk
