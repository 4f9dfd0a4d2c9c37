#pragma once
#include "app/design/Tokens.h"

#include <QAbstractButton>

namespace vesk {

// A rounded pill with a 7×7 dot, a label and an optional chevron. Squeezed below its size, the
// label is shortened with "…" and the chevron keeps its place at the end.
class SourcePill : public QAbstractButton {
public:
    explicit SourcePill(QWidget* parent = nullptr);
    void set(Token dot, const QString& label, bool muted, bool chevron);
    bool muted() const { return muted_; }
    bool chevron() const { return chevron_; }
    Token dot() const { return dot_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the chevron is drawn (empty without one).
    QRectF chevronRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The room left for the label at the pill's width.
    double labelRoom() const;

private:
    Token dot_ = Token::textFaint;
    bool muted_ = true;
    bool chevron_ = false;
};

} // namespace vesk
