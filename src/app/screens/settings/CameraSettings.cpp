/*
 * Lists the user's custom camera profiles from the registry's config. Each profile gets a row with
 * a camera symbol, its display name, an optional detail and a trash button; with no profiles there
 * is a single muted hint instead. The constructor builds a fixed header and an empty rows_ layout,
 * then rebuilds the rows whenever the registry reports a config change. A trash click asks the
 * registry to remove that profile by id, and the config change this reports drives the next
 * rebuild.
 */
#include "app/screens/settings/CameraSettings.h"

#include "app/design/ScreenFocus.h"
#include "app/design/SymbolButton.h"
#include "app/design/SystemStyle.h"
#include "app/design/TokenLabel.h"
#include "app/model/AppState.h"
#include "app/screens/settings/SettingsTexts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vesk {

CameraSettings::CameraSettings(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("cameraSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(new TokenLabel(QStringLiteral("Cameras"), SystemStyle::font(SystemStyle::TextStyle::title2, QFont::Bold),
                                     Token::textPrimary, this));
    header->addWidget(TokenLabel::wrapping(QStringLiteral("Vesk detects the maker from each file's name and the exact model from its "
                                                          "metadata. Cameras you've named appear here. Unrecognized cameras are "
                                                          "resolved right in the Import and Organize screens."),
                                           SystemStyle::font(SystemStyle::TextStyle::body), Token::textMuted, this));
    column->addLayout(header);
    column->addWidget(new TokenLabel(QStringLiteral("Your named cameras"),
                                     SystemStyle::font(SystemStyle::TextStyle::body, QFont::DemiBold), Token::textPrimary,
                                     this));
    rows_ = new QVBoxLayout;
    rows_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(rows_);
    // The connection's context is this, so it ends with the panel. Only changes flagged config
    // trigger a rebuild; other registry changes leave the rows alone.
    QObject::connect(&state_.registry(), &LibraryRegistry::changed, this, [this](LibraryRegistry::Changes what) {
        if (what & LibraryRegistry::Change::config) rebuildRows();
    });
    // Initial fill: the signal only covers later changes.
    rebuildRows();
}

void CameraSettings::rebuildRows()
{
    // rowsHost_ is null only on the first call; after that there is always an old host to retire.
    if (rowsHost_) {
        // Later: the trash button that asked for this removal may still be on the stack.
        rowsHost_->hide();
        // hide takes the old rows off screen at once, so old and new hosts never show together
        // while deletion waits for the event loop.
        rowsHost_->deleteLater();
    }
    // Rows are never edited in place: each rebuild makes a fresh host and fills it from the
    // current profiles.
    rowsHost_ = new QWidget(this);
    auto* list = new QVBoxLayout(rowsHost_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    const QFont body = SystemStyle::font(SystemStyle::TextStyle::body);
    const QFont caption = SystemStyle::font(SystemStyle::TextStyle::caption);
    const auto& profiles = state_.registry().config().customProfiles;
    // With no profiles only the hint is added, and the loop below adds nothing.
    if (profiles.empty()) {
        auto* none = TokenLabel::wrapping(QStringLiteral("None yet \u2014 when a file's camera isn't recognized, you'll name it "
                                                         "during import."),
                                          caption, Token::textMuted, rowsHost_);
        none->setObjectName(QStringLiteral("camera.none"));
        list->addWidget(none);
    }
    for (const CameraProfile& profile : profiles) {
        const QString id = QString::fromStdString(profile.id);
        auto* row = new QWidget(rowsHost_);
        // Object names derive from the id, e.g. id "x1" gives "camera.x1", then "camera.x1.name",
        // "camera.x1.detail" and "camera.x1.trash".
        row->setObjectName(QStringLiteral("camera.") + id);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        // Uses the body font's point size, falling back to 13 when pointSizeF is not positive (a
        // font sized in pixels reports -1).
        auto* symbol = new SymbolButton(QStringLiteral("camera"), body.pointSizeF() > 0 ? body.pointSizeF() : 13,
                                        Token::textMuted, row);
        // Disabled with an arrow cursor so the symbol reads as decoration, not as a clickable
        // button.
        symbol->setEnabled(false);
        symbol->setCursor(Qt::ArrowCursor);
        h->addWidget(symbol);
        auto* name = new TokenLabel(QString::fromStdString(profile.displayName), body, Token::textPrimary, row);
        name->setObjectName(QStringLiteral("camera.") + id + QStringLiteral(".name"));
        h->addWidget(name);
        // The detail label is added only when cameraDetail yields a value.
        if (const auto detail = SettingsTexts::cameraDetail(profile)) {
            auto* d = new TokenLabel(*detail, caption, Token::textMuted, row);
            d->setObjectName(QStringLiteral("camera.") + id + QStringLiteral(".detail"));
            h->addWidget(d);
        }
        h->addStretch(1);
        auto* trash = new SymbolButton(QStringLiteral("trash"), 13, Token::textMuted, row);
        trash->setObjectName(QStringLiteral("camera.") + id + QStringLiteral(".trash"));
        trash->setToolTip(QStringLiteral("Remove"));
        // For example, a profile named Studio A is announced as Remove “Studio A”.
        trash->setAccessibleName(QStringLiteral("Remove \u201C%1\u201D").arg(QString::fromStdString(profile.displayName)));
        ScreenFocus::markConsequential(*trash);
        // The id is copied so the click handler owns it and does not refer to the profile in the
        // config list, which the removal replaces.
        const std::string key = profile.id;
        QObject::connect(trash, &QAbstractButton::clicked, this, [this, key] { state_.registry().removeCustomCamera(key); });
        h->addWidget(trash);
        list->addWidget(row);
    }
    // The new host is appended to rows_, where the old one now sits hidden until it is deleted.
    rows_->addWidget(rowsHost_);
}

} // namespace vesk
