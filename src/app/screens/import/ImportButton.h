/*
 * Declares the accent import button; its text is the title and route() holds the smaller second
 * line.
 */
#pragma once
#include "app/design/Tokens.h"

#include <QAbstractButton>

namespace vesk {

// when disabled.
class ImportButton : public QAbstractButton {
public:
    explicit ImportButton(QWidget* parent = nullptr);
    void setLines(const QString& title, const QString& route);
    QString route() const { return route_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString route_;
};

} // namespace vesk
