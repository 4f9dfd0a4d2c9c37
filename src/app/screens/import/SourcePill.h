#pragma once
#include "app/design/Tokens.h"

#include <QAbstractButton>

namespace vesk {

// A rounded pill with a 7×7 dot, a label and an optional chevron.
class SourcePill : public QAbstractButton {
public:
    explicit SourcePill(QWidget* parent = nullptr);
    void set(Token dot, const QString& label, bool muted, bool chevron);
    bool muted() const { return muted_; }
    bool chevron() const { return chevron_; }
    Token dot() const { return dot_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Token dot_ = Token::textFaint;
    bool muted_ = true;
    bool chevron_ = false;
};

} // namespace vesk
