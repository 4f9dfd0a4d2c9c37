#pragma once
// One proposed next step on the home dashboard: an icon tile, a title over a subtitle (or the
// note that says why the step is not possible now) and the action's word at the far edge. A
// prominent card is drawn in the accent colour with a filled action pill; a disabled one draws
// faded, without the action word, and ignores clicks.
#include "app/design/Tokens.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace vesk {

class VeskSuggestionCard : public QAbstractButton {
public:
    VeskSuggestionCard(const QString& icon, const QString& title, const QString& subtitle, const QString& actionLabel,
                       bool prominent, bool enabled, std::optional<QString> disabledNote,
                       std::function<void()> action, QWidget* parent = nullptr);

    static constexpr int kPadding = 20;
    static constexpr int kTile = 46;

    QString icon() const { return icon_; }
    QString title() const { return title_; }
    bool prominent() const { return prominent_; }
    // The second line as drawn: the disabled note when there is one, else the subtitle.
    QString shownSubtitle() const { return disabledNote_.value_or(subtitle_); }
    Token subtitleToken() const { return disabledNote_ ? Token::clayEvent : Token::textMuted; }
    // The action word with its arrow ("Import →"); empty while disabled (none is drawn then).
    QString shownActionLabel() const;
    Token iconToken() const;
    Token tileToken() const { return prominent_ ? Token::accentSoftBg : Token::raised; }
    Token borderToken() const { return prominent_ ? Token::accent : Token::cardBorder; }
    double borderWidth() const { return prominent_ ? 1.5 : 1.0; }
    double drawnOpacity() const { return isEnabled() ? 1.0 : 0.6; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont() const;
    QFont subtitleFont() const;
    QFont actionFont() const;
    QSizeF actionSize() const;

    QString icon_;
    QString title_;
    QString subtitle_;
    QString actionLabel_;
    bool prominent_;
    std::optional<QString> disabledNote_;
    std::function<void()> action_;
};

} // namespace vesk
