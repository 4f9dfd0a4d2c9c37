/*
 * Builds the controls row: a play/pause glyph button, a seek slider whose style jumps to the
 * clicked point, a time label and a mute glyph button. Clicks and slider actions drive the
 * VideoPlayer given to setPlayer, and that player's position, duration, playing and muted signals
 * call refresh, which copies its state back into the widgets. setPlayer drops the previous
 * player's connections before making new ones and clears itself when the player is destroyed, so
 * the controls hold no connection to a player that has gone away. paintEvent draws a translucent
 * rounded panel behind the row.
 */
#include "app/screens/viewer/VideoControls.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/SymbolIcon.h"
#include "app/design/VeskFonts.h"
#include "app/media/VideoPlayer.h"
#include "app/screens/viewer/ViewerColor.h"
#include "app/screens/viewer/ViewerTexts.h"

#include <QAbstractButton>
#include <algorithm>
#include <climits>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QSlider>

namespace vesk {
namespace {

// The platform style pages a slider by a step on a click beside the handle; a seek bar jumps to
// the clicked point instead.
class ClickToSeekStyle final : public QProxyStyle {
public:
    // Parented to its owner, the style is deleted along with it.
    explicit ClickToSeekStyle(QObject* owner) { setParent(owner); }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // Returning the left button makes a left click set the slider straight to the clicked
        // position instead of paging.
        if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A round glyph button of the controls: play/pause or the speaker, drawn by the painter given.
class GlyphButton final : public QAbstractButton {
public:
    using Glyph = void (*)(QPainter&, const QRectF&, bool checked);
    GlyphButton(Glyph glyph, QWidget* parent) : QAbstractButton(parent), glyph_(glyph)
    {
        // Clicks never move keyboard focus away from the viewer.
        setFocusPolicy(Qt::NoFocus);
        // Checkable, so the checked state chooses the glyph; refresh then resets it to the
        // player's real state after each click.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(30, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(ViewerColor::chrome());
            p.drawEllipse(QRectF(rect()));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(ViewerColor::text());
        // The glyph gets the button's inner area, 8 px in from each side: 14×14 at the fixed 30×30
        // size.
        glyph_(p, QRectF(rect()).adjusted(8, 8, -8, -8), isChecked());
    }

private:
    Glyph glyph_;
};

// Checked: playing, so the button offers pause.
void playGlyph(QPainter& p, const QRectF& r, bool playing)
{
    if (playing) {
        // Two bars, each 30% of the width and 10% in from the edges: in a 14 px box, 4.2 px bars
        // at x 1.4 and 8.4.
        const double bar = r.width() * 0.3;
        p.drawRoundedRect(QRectF(r.left() + r.width() * 0.1, r.top(), bar, r.height()), 1, 1);
        p.drawRoundedRect(QRectF(r.right() - r.width() * 0.1 - bar, r.top(), bar, r.height()), 1, 1);
        return;
    }
    // The play symbol is drawn 2 px larger on each side than the box.
    SymbolIcon::paint(p, r.adjusted(-2, -2, 2, 2), QStringLiteral("play.fill"), r.height(), ViewerColor::text());
}

// Checked: muted.
void speakerGlyph(QPainter& p, const QRectF& r, bool muted)
{
    QPainterPath body;
    const double w = r.width(), h = r.height();
    // The speaker body is a box between 35% and 65% of the height that widens to a cone of full
    // height at 55% of the width.
    body.moveTo(r.left(), r.top() + h * 0.35);
    body.lineTo(r.left() + w * 0.25, r.top() + h * 0.35);
    body.lineTo(r.left() + w * 0.55, r.top());
    body.lineTo(r.left() + w * 0.55, r.bottom());
    body.lineTo(r.left() + w * 0.25, r.top() + h * 0.65);
    body.lineTo(r.left(), r.top() + h * 0.65);
    body.closeSubpath();
    p.drawPath(body);
    // The filled body is done; from here on, strokes only.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ViewerColor::text(), 1.5, Qt::SolidLine, Qt::RoundCap));
    if (muted) {
        // Muted: a cross to the right of the speaker.
        p.drawLine(QPointF(r.left() + w * 0.7, r.top() + h * 0.3), QPointF(r.right(), r.top() + h * 0.7));
        p.drawLine(QPointF(r.left() + w * 0.7, r.top() + h * 0.7), QPointF(r.right(), r.top() + h * 0.3));
    } else {
        // Not muted: two arcs, from -60° to +60° (Qt counts in sixteenths of a degree), opening to
        // the right.
        p.drawArc(QRectF(r.left() + w * 0.4, r.top() + h * 0.2, w * 0.4, h * 0.6), -60 * 16, 120 * 16);
        p.drawArc(QRectF(r.left() + w * 0.35, r.top(), w * 0.65, h), -60 * 16, 120 * 16);
    }
}

} // namespace

VideoControls::VideoControls(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VideoControls"));
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 14, 6);
    row->setSpacing(10);
    play_ = new GlyphButton(playGlyph, this);
    play_->setObjectName(QStringLiteral("playPause"));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("seek"));
    slider_->setFocusPolicy(Qt::NoFocus);
    // An empty range until a player reports its duration.
    slider_->setRange(0, 0);
    slider_->setStyle(new ClickToSeekStyle(slider_));
    // The viewer's dark chrome whatever the window's scheme: a white fill on a dim groove.
    QPalette sliderPalette = slider_->palette();
    sliderPalette.setColor(QPalette::Highlight, QColor(255, 255, 255, 220));
    sliderPalette.setColor(QPalette::Window, QColor(40, 44, 42));
    sliderPalette.setColor(QPalette::Button, QColor(70, 74, 72));
    slider_->setPalette(sliderPalette);
    time_ = new QLabel(this);
    time_->setObjectName(QStringLiteral("time"));
    time_->setFont(veskFont(fonts::mono, 12));
    QPalette palette = time_->palette();
    palette.setColor(QPalette::WindowText, ViewerColor::text());
    time_->setPalette(palette);
    mute_ = new GlyphButton(speakerGlyph, this);
    mute_->setObjectName(QStringLiteral("mute"));
    row->addWidget(play_);
    row->addWidget(slider_, 1);
    row->addWidget(time_);
    row->addWidget(mute_);

    // The checkable button has already toggled itself; refresh sets it back from the player's
    // actual state.
    connect(play_, &QAbstractButton::clicked, this, [this] {
        if (!player_) return;
        if (player_->isPlaying()) player_->pause();
        else player_->play();
        refresh();
    });
    connect(mute_, &QAbstractButton::clicked, this, [this] {
        // Without a player the click changes nothing, and refresh undoes the button's own toggle.
        if (player_) player_->setMuted(!player_->isMuted());
        refresh();
    });
    // A click anywhere on the bar jumps there (and may go on as a drag); every move of the
    // handle, by click or drag, seeks the player.
    connect(slider_, &QAbstractSlider::actionTriggered, this, [this](int action) {
        // While actionTriggered is emitted, Qt has already moved sliderPosition but has not yet
        // set the value, so the handle's new position is what gets seeked.
        if (player_ && action != QAbstractSlider::SliderNoAction) player_->setPosition(slider_->sliderPosition());
    });
    refresh();
}

void VideoControls::setPlayer(VideoPlayer* player)
{
    // Breaks every link to the previous player before the new one is taken.
    for (const auto& c : connections_) disconnect(c);
    connections_.clear();
    player_ = player;
    if (player_) {
        for (auto signal : {&VideoPlayer::positionChanged, &VideoPlayer::durationChanged})
            connections_ << connect(player_, signal, this, [this](qint64) { refresh(); });
        connections_ << connect(player_, &VideoPlayer::playingChanged, this, [this](bool) { refresh(); });
        connections_ << connect(player_, &VideoPlayer::mutedChanged, this, [this](bool) { refresh(); });
        // When the player is destroyed, the controls clear themselves and their connections.
        connections_ << connect(player_, &QObject::destroyed, this, [this] { setPlayer(nullptr); });
    }
    refresh();
}

void VideoControls::refresh()
{
    const qint64 duration = player_ ? player_->duration() : 0;
    const qint64 position = player_ ? player_->position() : 0;
    play_->setChecked(player_ && player_->isPlaying());
    mute_->setChecked(player_ && player_->isMuted());
    // QSlider takes an int range, so values above INT_MAX are clamped.
    if (slider_->maximum() != int(duration)) slider_->setRange(0, int(std::min<qint64>(duration, INT_MAX)));
    // The handle is not moved out from under a press or drag in progress.
    if (!slider_->isSliderDown()) slider_->setValue(int(std::min<qint64>(position, INT_MAX)));
    time_->setText(ViewerTexts::playback(position, duration));
    play_->update();
    mute_->update();
}

QString VideoControls::timeText() const { return time_->text(); }

QSize VideoControls::sizeHint() const { return QSize(480, 42); }

void VideoControls::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    // A black fill at 55% opacity with 12 px continuous corners, then a 1 px border inset inside
    // it.
    p.fillPath(continuousRoundedRect(r, 12), QColor(0, 0, 0, qRound(0.55 * 255)));
    p.strokePath(insetStrokePath(r, 12, 1), QPen(ViewerColor::chromeBorder(), 1));
}

} // namespace vesk
