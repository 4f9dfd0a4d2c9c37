#pragma once
// A QLayout that wraps its items into left-aligned rows (the layout editor's chips), built on the
// pure flow geometry. Nothing is cached: every query asks the items for their size hints anew.
#include <QLayout>

#include <functional>
#include <vector>

namespace vesk {

class FlowLayout : public QLayout {
public:
    FlowLayout(double spacing, double lineSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // One row of every item.
    QSize sizeHint() const override;
    // The widest item, so a scroll area wraps rather than scrolling sideways.
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    // Shifts each placed widget off its flow place by the returned offset (a slide animation in
    // flight); none by default.
    void setDisplacement(std::function<QPoint(const QWidget*)> displacement);

private:
    std::vector<QSizeF> sizes() const;

    double spacing_;
    double lineSpacing_;
    std::vector<QLayoutItem*> items_;
    std::function<QPoint(const QWidget*)> displacement_;
};

} // namespace vesk
