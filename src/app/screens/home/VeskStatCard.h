#pragma once
// One figure of the home dashboard: an upper-case caption, the figure in the serif face with an
// optional progress bar whose middle sits on the figure's baseline, and a wrapping detail line.
// With an action the whole card is a button that lights its border and chevron under the
// pointer; without one it ignores the pointer. A help text becomes the tooltip and adds an info
// symbol to the caption.
#include "app/design/Tokens.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace vesk {

class VeskProgressBar;

class VeskStatCard : public QAbstractButton {
public:
    VeskStatCard(const QString& eyebrow, const QString& value, double valueSize, const QString& detail, bool accent,
                 std::optional<double> progress, std::optional<QString> help = std::nullopt,
                 std::function<void()> action = {}, QWidget* parent = nullptr);

    static constexpr int kPadding = 20;
    static constexpr int kMinContentHeight = 104;
    static constexpr double kEyebrowTracking = 0.9;

    QString eyebrow() const { return eyebrow_; }
    QString value() const { return value_; }
    QString detail() const { return detail_; }
    bool accent() const { return accent_; }
    std::optional<double> progress() const { return progress_; }
    std::optional<QString> help() const { return help_; }
    bool hovering() const { return hovering_; }

    // What the card draws now: the border colour, the chevron's opacity (0 without an action).
    Token borderToken() const;
    double chevronOpacity() const;
    // The progress bar, or null without a progress value.
    VeskProgressBar* bar() const { return bar_; }
    // The y of the figure's baseline in card coordinates (from the figure font's ascent).
    double figureBaseline() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Geometry {
        double captionTop = 0;
        double captionHeight = 0;
        double figureTop = 0;
        double baseline = 0;
        double detailTop = 0;
        double detailHeight = 0;
        double height = 0;
    };
    Geometry geometryFor(int width) const;
    QFont eyebrowFont() const;
    QFont valueFont() const;
    QFont detailFont() const;
    void placeBar();

    QString eyebrow_;
    QString value_;
    double valueSize_;
    QString detail_;
    bool accent_;
    std::optional<double> progress_;
    std::optional<QString> help_;
    std::function<void()> action_;
    bool hovering_ = false;
    VeskProgressBar* bar_ = nullptr;
};

} // namespace vesk
