#pragma once
// The drive symbol of the back-up screen: a rounded body with an activity light in its lower left.

#include <QColor>
#include <QPainterPath>
#include <QWidget>

namespace vesk {

class DriveGlyph : public QWidget {
    Q_OBJECT
public:
    struct Geometry {
        qreal height = 0;      // 0.72 × width
        qreal lineWidth = 0;   // max(0.095 × width, 1.4)
        QPainterPath body;     // stroked at lineWidth, centred on the edge
        QPainterPath light;    // filled
    };
    // The glyph's shapes in a frame of the given width whose top-left corner is the origin.
    static Geometry geometry(qreal width);

    DriveGlyph(QColor tint, qreal width, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_;
    qreal width_;
};

} // namespace vesk
