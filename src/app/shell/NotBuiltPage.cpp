/*
 * Builds a placeholder page: a large serif title, a muted note naming the missing screen and, when
 * a dismiss action is given, a Close button that calls it. Label colours come from the scheme
 * tokens and are set again on each palette change. With a dismiss action the page paints the
 * canvas over its whole area; without one it paints nothing, so what lies behind shows through.
 */
#include "app/shell/NotBuiltPage.h"

#include "app/design/Scheme.h"
#include "app/design/VeskFonts.h"
#include "app/design/VeskGhostButton.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vesk {

NotBuiltPage::NotBuiltPage(const QString& title, const QString& screen, QWidget* parent, std::function<void()> dismiss)
    : QWidget(parent), screen_(screen), opaque_(bool(dismiss))
{
    setObjectName(QStringLiteral("notBuiltPage"));
    setProperty("screenName", screen);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(8);
    // Stretches of 1 above and 2 below put the content a third of the way down, not at the centre.
    column->addStretch(1);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("notBuiltTitle"));
    heading->setFont(veskFont(fonts::serif, 32));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    auto* note = new QLabel(QStringLiteral("This screen (%1) is not built yet.").arg(screen), this);
    note->setObjectName(QStringLiteral("notBuiltNote"));
    note->setFont(veskFont(fonts::sans, 13));
    note->setAlignment(Qt::AlignCenter);
    column->addWidget(note);
    if (dismiss) {
        auto* close = new VeskGhostButton(QStringLiteral("Close"), 13, this);
        close->setObjectName(QStringLiteral("notBuiltClose"));
        // dismiss is copied into the lambda, so it outlives the constructor's parameter.
        QObject::connect(close, &QAbstractButton::clicked, this, [dismiss] { dismiss(); });
        column->addSpacing(12);
        column->addWidget(close, 0, Qt::AlignHCenter);
    }
    column->addStretch(2);
    recolour();
}

void NotBuiltPage::recolour()
{
    const ColorScheme s = schemeOf(this);
    // Every label is recoloured: the note muted, any other label primary.
    for (QLabel* l : findChildren<QLabel*>()) {
        QPalette pal = l->palette();
        const bool note = l->objectName() == QLatin1String("notBuiltNote");
        pal.setColor(QPalette::WindowText, color(note ? Token::textMuted : Token::textPrimary, s));
        l->setPalette(pal);
    }
}

void NotBuiltPage::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) recolour();
    QWidget::changeEvent(event);
}

void NotBuiltPage::paintEvent(QPaintEvent*)
{
    if (!opaque_) return;
    QPainter p(this);
    p.fillRect(rect(), color(Token::canvas, schemeOf(this)));
}

} // namespace vesk
