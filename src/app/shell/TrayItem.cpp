/*
 * The tray item has two refresh paths, both driven by the model's import, backup and activity
 * signals. rebuildMenu turns buildMenuModel's entries into menu actions, and redrawIcon installs a
 * new icon painted by BarsIconEngine. rebuildMenu compares the new entries with shown_. An
 * identical list does nothing; a list with the same kinds and commands only retexts the existing
 * actions; any other list clears the menu and builds it again, keeping actions_ index-aligned with
 * shown_. Each action sends its click to run(), which maps the command onto the model, the
 * main-window callback or the login switch.
 */
#include "app/shell/TrayItem.h"

#include "app/design/Format.h"
#include "app/model/AppState.h"
#include "app/model/BackupJob.h"
#include "app/services/LoginItem.h"
#include "app/services/Services.h"
#include "app/services/SystemSchemeProvider.h"
#include "app/shell/RodiraIcon.h"
#include "core/base/Date.h"

#include <QAction>
#include <QApplication>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include <algorithm>

namespace vesk {
namespace {

// Paints the bars at whatever size the tray host asks for (scale = side / 32).
class BarsIconEngine : public QIconEngine {
public:
    // The icon keeps its animation flag, time and colour by value, and clone copies exactly these
    // three, so any copy QIcon makes of the engine paints the same frame.
    BarsIconEngine(bool animating, double time, QColor color) : animating_(animating), time_(time), color_(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        // This centres the largest square that fits. For a 40 × 32 rect the side is 32 and the
        // square starts 4 in from the left, so the bars are never stretched.
        const double side = std::min(rect.width(), rect.height());
        const QRectF square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
        RodiraIcon::paint(*painter, square, animating_, time_, color_);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // Each requested size is painted fresh through paint on a transparent pixmap instead of
        // scaling another size.
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, pm.rect(), mode, state);
        return pm;
    }
    QIconEngine* clone() const override { return new BarsIconEngine(animating_, time_, color_); }

private:
    bool animating_;
    double time_;
    QColor color_;
};

} // namespace

QColor TrayItem::barColor(std::optional<bool> desktopIsLight, const QString& currentDesktop)
{
    // The variable may list several names separated by colons, such as "ubuntu:GNOME". Any GNOME
    // entry, in any letter case, counts.
    const bool gnome = currentDesktop.split(QLatin1Char(':')).contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
    // Only a known light scheme outside GNOME gives black. An unknown scheme (nullopt) or a dark
    // one gives white.
    return desktopIsLight == true && !gnome ? QColor(Qt::black) : QColor(Qt::white);
}

TrayItem::TrayItem(AppState& state, LoginItem* login, SystemSchemeProvider* system,
                   std::function<void()> openMainWindow, QObject* parent)
    : QObject(parent), state_(state), login_(login), system_(system), openMainWindow_(std::move(openMainWindow)),
      menu_(std::make_unique<QMenu>())
{
    menu_->setObjectName(QStringLiteral("trayMenu"));
    // The switch's state is read once here; afterwards only the launchAtLogin command in run
    // updates it.
    if (login_) loginEnabled_ = login_->status() == LoginItem::Status::enabled;
    icon_ = new QSystemTrayIcon(this);
    icon_->setToolTip(QStringLiteral("Vesk"));
    icon_->setContextMenu(menu_.get());
    QObject::connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A plain left click pops up the same context menu at the cursor, so either click opens
        // it.
        if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
    });

    using C = CardImport::Change;
    QObject::connect(&state_.cardImport(), &CardImport::changed, this, [this](CardImport::Changes what) {
        // Only these kinds of import change can alter the entries; other changes skip the
        // comparison.
        if (what & (C::phase | C::run | C::progress | C::imported | C::sources)) rebuildMenu();
    });
    QObject::connect(&state_.backup(), &BackupJob::changed, this, [this] { rebuildMenu(); });
    // The icon is drawn from the activity alone: it pulses while a job runs unpaused.
    QObject::connect(&state_.activity(), &JobActivity::changed, this, [this](JobActivity::Changes what) {
        if (what & JobActivity::Change::texts) rebuildMenu();
        if (what & (JobActivity::Change::run | JobActivity::Change::icon)) redrawIcon();
    });
    if (system_) QObject::connect(system_, &SystemSchemeProvider::schemeChanged, this, [this] { redrawIcon(); });
    rebuildMenu();
    redrawIcon();
}

TrayItem::~TrayItem() = default;

void TrayItem::show() { icon_->show(); }

namespace {

// Same entries in the same order, whatever their texts say.
bool sameItems(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b)
{
    // The four-iterator std::equal also compares lengths, so lists of different sizes never count
    // as the same items.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const MenuEntry& x, const MenuEntry& y) { return x.kind == y.kind && x.command == y.command; });
}

} // namespace

void TrayItem::rebuildMenu()
{
    std::vector<MenuEntry> entries = buildMenuModel(state_, login_ != nullptr, loginEnabled_);
    // Full equality includes texts and checked states, so there is nothing to update.
    if (entries == shown_) return;
    // Progress changes only texts: the open menu keeps its actions, so a click is never lost.
    if (sameItems(entries, shown_) && actions_.size() == entries.size()) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            actions_[i]->setText(entries[i].text);
            if (entries[i].kind == MenuEntry::Kind::toggle) actions_[i]->setChecked(entries[i].checked);
        }
        shown_ = std::move(entries);
        return;
    }
    // This is a copy, not a move, because entries is still iterated below.
    shown_ = entries;
    menu_->clear();
    actions_.clear();
    for (const MenuEntry& e : entries) {
        QAction* a = nullptr;
        switch (e.kind) {
        case MenuEntry::Kind::separator: a = menu_->addSeparator(); break;
        case MenuEntry::Kind::line:
            a = menu_->addAction(format::literalAmpersands(e.text));
            a->setEnabled(false);
            break;
        case MenuEntry::Kind::command: {
            a = menu_->addAction(format::literalAmpersands(e.text));
            // The command is captured by value, so the action keeps it after entries is gone.
            const MenuEntry::Command c = e.command;
            QObject::connect(a, &QAction::triggered, this, [this, c] { run(c); });
            break;
        }
        case MenuEntry::Kind::toggle: {
            a = menu_->addAction(format::literalAmpersands(e.text));
            a->setCheckable(true);
            a->setChecked(e.checked);
            // A toggle always runs launchAtLogin, whatever command its entry carries.
            QObject::connect(a, &QAction::triggered, this, [this](bool) { run(MenuEntry::Command::launchAtLogin); });
            break;
        }
        }
        // Every kind, separators included, pushes exactly one action. This keeps actions_[i]
        // matched with shown_[i] for the in-place update path.
        actions_.push_back(a);
    }
}

void TrayItem::redrawIcon()
{
    // A paused job keeps the bars still even though it is running.
    const bool animating = state_.activity().running() && !state_.activity().paused();
    std::optional<bool> light;
    if (system_ && system_->scheme()) light = *system_->scheme() == DesktopScheme::light;
    const QColor c = barColor(light, qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    // Each engine holds the time of this call, so the pulse only advances when redrawIcon runs
    // again.
    icon_->setIcon(QIcon(new BarsIconEngine(animating, dates::toSecondsSince2001(state_.services().clock->now()), c)));
}

void TrayItem::run(MenuEntry::Command command)
{
    using C = MenuEntry::Command;
    switch (command) {
    case C::pauseImport: state_.cardImport().pause(); break;
    case C::resumeImport: state_.cardImport().resume(); break;
    case C::cancelImport: state_.cardImport().cancel(); break;
    case C::pauseBackup: state_.backup().pause(); break;
    case C::resumeBackup: state_.backup().resume(); break;
    case C::cancelBackup: state_.backup().cancel(); break;
    case C::openVesk:
        if (openMainWindow_) openMainWindow_();
        break;
    case C::sendFeedback:
        // The main window is opened or raised before the model is asked to present the feedback.
        if (openMainWindow_) openMainWindow_();
        state_.insights().presentFeedback(FeedbackMessage::Kind::idea);
        break;
    case C::launchAtLogin:
        // The state shown becomes whatever setLaunchAtLogin reports, so a failed change leaves the
        // old state.
        if (login_) loginEnabled_ = setLaunchAtLogin(*login_, !loginEnabled_);
        shown_.clear(); // the toggle shows the switch's state, also after a failed change
        rebuildMenu();
        break;
    case C::quit: QApplication::quit(); break;
    case C::none: break;
    }
}

} // namespace vesk
