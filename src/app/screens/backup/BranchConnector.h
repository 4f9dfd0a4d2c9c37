#pragma once
// The dashed lines of the back-up diagram: a trunk from the source that splits into one curve per
// target row, each ending on the row's vertical centre.

#include <QPainterPath>
#include <QWidget>

namespace vesk {

class BranchConnector : public QWidget {
    Q_OBJECT
public:
    // The connector's path in rect for count branches of rows rowHeight high, spacing apart.
    static QPainterPath path(const QRectF& rect, int count, qreal rowHeight, qreal spacing);
    // The diagram height of count rows.
    static qreal diagramHeight(int count, qreal rowHeight, qreal spacing);

    BranchConnector(qreal rowHeight, qreal spacing, QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return count_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int count_ = 1;
    qreal rowHeight_;
    qreal spacing_;
};

} // namespace vesk
