/*
 * Shows a row with an orange question icon, the notice text, a stretch and a "Name Cameras…"
 * button over a translucent orange rounded fill. refresh() rebuilds everything from CameraNaming's
 * unknown camera groups: it sums their files, sets the text, shows or hides the banner and closes
 * an open sheet once no group is left. It runs when the registry's config or the naming groups
 * change. openSheet makes the sheet on first use and reuses it while it lives.
 */
#include "app/screens/import/CameraResolveBanner.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolIcon.h"
#include "app/design/SystemStyle.h"
#include "app/design/TokenLabel.h"
#include "app/design/VeskGhostButton.h"
#include "app/model/AppState.h"
#include "app/screens/import/ImportTexts.h"
#include "app/screens/shared/CameraResolveSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace vesk {

CameraResolveBanner::CameraResolveBanner(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("cameraResolveBanner"));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(10, 10, 10, 10);
    h->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("bannerIcon"));
    // The icon pixmap is made once with the light scheme's orange; the fill in paintEvent follows
    // the current scheme.
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("questionmark.circle.fill"), 16,
                                       SystemStyle::color(SystemStyle::SystemColor::orange, ColorScheme::light)));
    h->addWidget(icon);
    text_ = new TokenLabel({}, SystemStyle::font(SystemStyle::TextStyle::callout), Token::textPrimary, this);
    text_->setObjectName(QStringLiteral("bannerText"));
    h->addWidget(text_);
    h->addStretch(1);
    auto* button = new VeskGhostButton(QStringLiteral("Name Cameras…"), 13, this);
    button->setObjectName(QStringLiteral("nameCameras"));
    connect(button, &QAbstractButton::clicked, this, &CameraResolveBanner::openSheet);
    h->addWidget(button);
    // The card's recognition (a match found, or another card chosen) changes what is unrecognised.
    connect(&state_.registry(), &LibraryRegistry::changed, this, [this](LibraryRegistry::Changes what) {
        if (what & LibraryRegistry::Change::config) refresh();
    });
    connect(&state_.cameraNaming(), &CameraNaming::changed, this, [this](CameraNaming::Changes what) {
        if (what & CameraNaming::Change::groups) refresh();
    });
    refresh();
}

void CameraResolveBanner::refresh()
{
    const auto groups = state_.cameraNaming().unknownCameraGroups();
    std::int64_t files = 0;
    // Two groups of 12 and 3 files give bannerText(15, 2).
    for (const auto& group : groups) files += group.count;
    // One camera per group, as the sheet lists them and the organise screen counts them.
    text_->setText(ImportTexts::bannerText(files, std::int64_t(groups.size())));
    // A hidden widget takes no room in its parent layout.
    setVisible(!groups.empty());
    // The sheet belongs to the banner's content: it goes with the last group.
    if (groups.empty() && sheet_) {
        // deleteLater rather than delete, as this can run from a signal raised while the sheet is
        // still handling events.
        sheet_->reject();
        sheet_->deleteLater();
        sheet_ = nullptr;
    }
}

void CameraResolveBanner::openSheet()
{
    // With nothing to name, no sheet is opened, even when called directly.
    if (state_.cameraNaming().unknownCameraGroups().empty()) return;
    if (!sheet_) {
        sheet_ = new CameraResolveSheet(state_, this);
        // After the sheet finishes it is deleted and the QPointer becomes null, so the next open
        // makes a fresh sheet.
        connect(sheet_, &QDialog::finished, sheet_, &QObject::deleteLater);
    }
    sheet_->open();
}

void CameraResolveBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = SystemStyle::color(SystemStyle::SystemColor::orange, schemeOf(this));
    // A 12 % tint, read again at each paint so it follows a scheme change.
    fill.setAlphaF(0.12);
    p.fillPath(continuousRoundedRect(QRectF(rect()), 8), fill);
}

} // namespace vesk
