/*
 * Shows one unknown file-name prefix: a sample thumbnail that reveals the file, the title, count
 * and path, an optional detected model, and an "Assign Camera" menu that can swap for an inline
 * name field. The constructor builds the widgets, then calls setGroup and loadExtras. setGroup and
 * setDetectedModel both end in rebuildMenu, so the menu follows the latest detected model and
 * registry camera names. Every choice goes through assign(), which hands name and pattern to the
 * registry; that can lead to the row being deleted. The thumbnail and model load in the background
 * and apply only while the row still shows the prefix they were started for.
 */
#include "app/screens/shared/CameraUnknownRow.h"

#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/Format.h"
#include "app/design/Scheme.h"
#include "app/design/SymbolIcon.h"
#include "app/design/SystemStyle.h"
#include "app/design/TokenLabel.h"
#include "app/media/ThumbnailLoader.h"
#include "app/screens/shared/SharedTexts.h"
#include "core/media/CameraMetadata.h"
#include "core/records/CameraName.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace vesk {
namespace {

// The 80×60 sample picture, or the media-type symbol until (or unless) one loads.
class ThumbButton final : public QPushButton {
public:
    // The image pointer aims at the owning row's thumbnail_. The row replaces the picture in place
    // and only needs to call update().
    ThumbButton(const QImage* image, MediaType type, QWidget* parent)
        : QPushButton(parent), image_(image), type_(type)
    {
        setFixedSize(80, 60);
        setCursor(Qt::PointingHandCursor);
        focusRing::attach(*this, 6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme scheme = schemeOf(this);
        // One rounded shape serves as the background fill and as the clip for the picture.
        const QPainterPath shape = continuousRoundedRect(QRectF(rect()), 6);
        p.fillPath(shape, SystemStyle::color(SystemStyle::SystemColor::quaternaryFill, scheme));
        if (!image_->isNull()) {
            p.setClipPath(shape);
            // Expanding scaling covers the button and the clip crops the rest. A 160×90 image
            // becomes about 106.7×60, drawn at x ≈ -13.3 so its sides are cut evenly.
            const QSizeF scaled = QSizeF(image_->size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                               scaled.height()),
                        *image_);
        } else {
            // A null image, before loading or when no picture came, shows the media-type symbol
            // instead.
            SymbolIcon::paint(p, QRectF(rect()), SharedTexts::placeholderSymbol(type_), 18,
                              SystemStyle::color(SystemStyle::SystemColor::secondaryLabel, scheme));
        }
    }

private:
    const QImage* image_;
    MediaType type_;
};

} // namespace

CameraUnknownRow::CameraUnknownRow(AppState& state, CameraNaming::UnknownCameraGroup group, QWidget* parent)
    : QWidget(parent), state_(state), group_(std::move(group))
{
    setObjectName(QStringLiteral("cameraUnknownRow"));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(10, 10, 10, 10);
    h->setSpacing(12);
    // thumbnail_ is still null here, so the button paints the placeholder until loadExtras stores
    // a picture.
    thumbButton_ = new ThumbButton(&thumbnail_, group_.sample.mediaType, this);
    thumbButton_->setObjectName(QStringLiteral("revealSample"));
    thumbButton_->setToolTip(QStringLiteral("Reveal in Files"));
    // Each row's controls say which files they are for: the sheet lists many alike.
    const QString sample = QString::fromStdString(group_.sample.sourceURL.filename().string());
    QString files = SharedTexts::patternTitle(QString::fromStdString(group_.pattern.prefix));
    // The first letter is lowercased so the title reads mid-sentence after "Assign camera for "
    // and "New camera name for ".
    files[0] = files[0].toLower();
    thumbButton_->setAccessibleName(QStringLiteral("Reveal ") + sample + QStringLiteral(" in Files"));
    // The lambda reads group_ at click time, so after setGroup it reveals the new sample.
    connect(thumbButton_, &QAbstractButton::clicked, this, [this] {
        state_.revealInFiles(QString::fromStdString(group_.sample.sourceURL.string()));
    });
    h->addWidget(thumbButton_);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* top = new QHBoxLayout();
    top->setSpacing(6);
    auto* title = new TokenLabel(SharedTexts::patternTitle(QString::fromStdString(group_.pattern.prefix)),
                                 SystemStyle::font(SystemStyle::TextStyle::body, QFont::Medium), Token::textPrimary, this);
    title->setObjectName(QStringLiteral("patternTitle"));
    title->setElideRight(true); // a file-name prefix can be as long as a name; it never widens the row
    count_ = new TokenLabel({}, SystemStyle::font(SystemStyle::TextStyle::caption), Token::textMuted, this);
    count_->setObjectName(QStringLiteral("groupCount"));
    top->addWidget(title);
    top->addWidget(count_);
    top->addStretch(1);
    texts->addLayout(top);
    path_ = new TokenLabel({}, SystemStyle::font(SystemStyle::TextStyle::caption2), Token::textMuted, this);
    path_->setObjectName(QStringLiteral("samplePath"));
    path_->setElideMiddle(true);
    texts->addWidget(path_);
    detected_ = new TokenLabel({}, SystemStyle::font(SystemStyle::TextStyle::caption2), Token::accent, this);
    detected_->setObjectName(QStringLiteral("detectedModel"));
    // A model name read from a file can be as long as it likes; it never widens the row.
    detected_->setElideMiddle(true);
    // Hidden until setDetectedModel gets a non-empty model.
    detected_->hide();
    texts->addWidget(detected_);
    h->addLayout(texts, 1);

    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName(QStringLiteral("assignCamera"));
    menuButton_->setText(QStringLiteral("Assign Camera"));
    // A click opens the menu at once rather than acting as a button.
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setAccessibleName(QStringLiteral("Assign camera for ") + files);
    // The button owns this menu; rebuildMenu clears and refills the same menu each time.
    menuButton_->setMenu(new QMenu(menuButton_));
    h->addWidget(menuButton_);

    naming_ = new QWidget(this);
    naming_->setObjectName(QStringLiteral("namingControls"));
    auto* n = new QHBoxLayout(naming_);
    n->setContentsMargins(0, 0, 0, 0);
    nameField_ = new QLineEdit(naming_);
    nameField_->setObjectName(QStringLiteral("newCameraName"));
    nameField_->setPlaceholderText(QStringLiteral("New camera name"));
    nameField_->setAccessibleName(QStringLiteral("New camera name for ") + files);
    nameField_->setFixedWidth(150);
    add_ = new QPushButton(QStringLiteral("Add"), naming_);
    add_->setObjectName(QStringLiteral("addCamera"));
    // Add stays disabled until the text passes acceptsName; textChanged re-checks it on each edit.
    add_->setEnabled(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), naming_);
    cancel->setObjectName(QStringLiteral("cancelNaming"));
    cancel->setFlat(true);
    n->addWidget(nameField_);
    n->addWidget(add_);
    n->addWidget(cancel);
    // Hidden until "New camera…" calls startNaming, which hides the menu button in its place.
    naming_->hide();
    h->addWidget(naming_);
    // The kit's ring, not the stock widgets' faint frame, marks the keyboard here too.
    focusRing::attach(*menuButton_, 6);
    focusRing::attach(*nameField_, focusRing::kPlainRadius);
    focusRing::attach(*add_, 6);
    focusRing::attach(*cancel, 6);
    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& text) { add_->setEnabled(acceptsName(text)); });
    // Return in the field is the field's own (see eventFilter): it never reaches the sheet's
    // default button, which would close the sheet.
    nameField_->installEventFilter(this);
    connect(add_, &QAbstractButton::clicked, this, [this] {
        // The name is checked again at click time before anything is assigned.
        if (acceptsName(nameField_->text())) assign(nameField_->text());
    });
    connect(cancel, &QAbstractButton::clicked, this, &CameraUnknownRow::stopNaming);

    // Passing group_ to setGroup fills the count, path and menu for the first time.
    setGroup(group_);
    loadExtras();
}

CameraUnknownRow::~CameraUnknownRow()
{
    // Marks the pending thumbnail future canceled, which the finished handler checks, before the
    // child watcher goes with the row.
    if (thumbWatcher_) thumbWatcher_->future().cancel();
}

void CameraUnknownRow::setGroup(CameraNaming::UnknownCameraGroup group)
{
    group_ = std::move(group);
    // A count of 12 reads "· 12".
    count_->setText(QStringLiteral("· ") + QString::number(group_.count));
    const QString path = QString::fromStdString(group_.sample.sourceURL.string());
    path_->setText(path);
    path_->setToolTip(format::plainToolTip(path));
    rebuildMenu();
}

bool CameraUnknownRow::acceptsName(const QString& typed)
{
    // A name counts only when cameraName::fromTyped yields a value. Add's enabled state, its click
    // and Return in the field all use this check.
    return cameraName::fromTyped(typed.toStdString()).has_value();
}

void CameraUnknownRow::setDetectedModel(const std::optional<QString>& model)
{
    // An empty model counts as none, so the label stays hidden and the menu gets no "Use detected"
    // item.
    detectedModel_ = model && !model->isEmpty() ? model : std::nullopt;
    detected_->setText(detectedModel_ ? QStringLiteral("✦ Detected: ") + *detectedModel_ : QString());
    detected_->setToolTip(detectedModel_ ? format::plainToolTip(*detectedModel_) : QString());
    detected_->setVisible(detectedModel_.has_value());
    rebuildMenu();
}

QStringList CameraUnknownRow::menuTitles() const
{
    QStringList out;
    // Separators are listed as "-" so the menu's order can be read as plain titles.
    for (QAction* action : menuButton_->menu()->actions()) out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

void CameraUnknownRow::rebuildMenu()
{
    QMenu* menu = menuButton_->menu();
    // Clearing drops the old actions along with their connections before the menu is refilled.
    menu->clear();
    if (detectedModel_) {
        const QString model = *detectedModel_;
        // The model is captured by value, so the item assigns the text it shows.
        connect(menu->addAction(format::literalAmpersands(QStringLiteral("Use detected: ") + model)), &QAction::triggered, this,
                [this, model] { assign(model); });
        menu->addSeparator();
    }
    // The order is detected model, separator, registry camera names, separator, "New camera…".
    // With no model and no names, only a separator and "New camera…" remain.
    for (const std::string& name : state_.registry().existingCameraNames()) {
        const QString title = QString::fromStdString(name);
        connect(menu->addAction(format::literalAmpersands(title)), &QAction::triggered, this, [this, title] { assign(title); });
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("New camera…")), &QAction::triggered, this, &CameraUnknownRow::startNaming);
}

bool CameraUnknownRow::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses in the name field are handled here; everything else goes to the base
    // filter.
    if (watched != nameField_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keys other than Return and Enter return false, so the field still receives typing.
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // Return assigns only what "Add" would; otherwise it just leaves the naming controls.
    if (acceptsName(nameField_->text())) assign(nameField_->text());
    else stopNaming();
    // Consuming Return keeps it from the sheet's default Done button.
    return true;
}

void CameraUnknownRow::startNaming()
{
    menuButton_->hide();
    naming_->show();
    // Focus moves into the field so typing can start at once.
    nameField_->setFocus();
}

void CameraUnknownRow::stopNaming()
{
    // Clearing also disables Add through textChanged.
    nameField_->clear();
    naming_->hide();
    menuButton_->show();
}

void CameraUnknownRow::assign(const QString& name)
{
    // The pattern is copied to a local because assignCamera may delete this row and with it
    // group_.
    const CameraPattern pattern = group_.pattern;
    stopNaming();
    // May delete this row (its group is gone), so nothing runs after it.
    state_.registry().assignCamera(name.toStdString(), pattern);
}

void CameraUnknownRow::loadExtras()
{
    // The prefix is captured by value so each finished handler can tell whether the row still
    // shows the same group.
    const std::string pattern = group_.pattern.prefix;
    thumbWatcher_ = new QFutureWatcher<QImage>(this);
    connect(thumbWatcher_, &QFutureWatcherBase::finished, this, [this, pattern] {
        // Applied only while the row still shows this pattern.
        if (pattern != group_.pattern.prefix || thumbWatcher_->future().isCanceled()) return;
        // With no result the image stays null and the placeholder remains; update() repaints in
        // either case.
        if (thumbWatcher_->future().resultCount() > 0) thumbnail_ = thumbWatcher_->result();
        thumbButton_->update();
    });
    thumbWatcher_->setFuture(ThumbnailLoader::shared().thumbnail(group_.sample));
    // Sidecar samples skip the camera-model lookup, so they never show a detected model.
    if (group_.sample.mediaType == MediaType::sidecar) return;
    modelWatcher_ = new QFutureWatcher<std::optional<std::string>>(this);
    connect(modelWatcher_, &QFutureWatcherBase::finished, this, [this, pattern] {
        // Without a result the detected model is left unchanged.
        if (pattern != group_.pattern.prefix || modelWatcher_->future().resultCount() == 0) return;
        const auto model = modelWatcher_->result();
        // An empty result clears the detected model and hides its label.
        setDetectedModel(model ? std::optional<QString>(QString::fromStdString(*model)) : std::nullopt);
    });
    // The path is copied into the task so the worker thread never reads group_.
    const std::filesystem::path file = group_.sample.sourceURL;
    modelWatcher_->setFuture(QtConcurrent::run([file] { return CameraMetadata::model(file); }));
}

void CameraUnknownRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = SystemStyle::color(SystemStyle::SystemColor::quaternaryFill, schemeOf(this));
    // The fill is drawn at 40% of its own alpha, for example 0.2 becomes 0.08.
    fill.setAlphaF(fill.alphaF() * 0.4);
    p.fillPath(continuousRoundedRect(QRectF(rect()), 8), fill);
}

} // namespace vesk
