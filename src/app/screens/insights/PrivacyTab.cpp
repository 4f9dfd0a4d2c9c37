/*
 * Builds the Privacy page: a usage-consent switch with an ON/OFF pill, the share lists, a card
 * showing the recent usage log with export and delete actions, and links to privacy pages. Every
 * user action and every consent change ends in refresh. Refresh rereads consent, the install ID
 * and recent events from the insights model and refills the log rows in place. Consent
 * notifications pass through scheduleRefresh, which merges a burst of them into one refresh on the
 * next event-loop turn. fitLogBox fixes the log surface's height to its rows after each refresh
 * and on each width change of the box, so only the page scrolls vertically. Whether an analytics
 * client is configured is read once, at construction, and sets the wording of the titles and
 * buttons.
 */
#include "app/screens/insights/PrivacyTab.h"

#include "app/design/ClearScroll.h"
#include "app/design/ContinuousCorners.h"
#include "app/design/FocusRing.h"
#include "app/design/RoundedPanel.h"
#include "app/design/Scheme.h"
#include "app/design/ScreenFocus.h"
#include "app/design/SmallSwitch.h"
#include "app/design/SymbolGlyph.h"
#include "app/design/TextLinkButton.h"
#include "app/design/TokenBar.h"
#include "app/design/TokenLabel.h"
#include "app/design/VeskFonts.h"
#include "app/model/AppState.h"
#include "app/screens/insights/InsightsTexts.h"
#include "app/screens/insights/ShareLists.h"
#include "core/insights/Telemetry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#ifndef VESK_SITE_URL
// Without a site given at build time, privacyPolicyUrl() takes its local-file branch.
#define VESK_SITE_URL ""
#endif

namespace vesk {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A plain text button (no chrome) in a kit font and colour token.
TextLinkButton* linkButton(const QString& text, Token token, QWidget* parent) { return new TextLinkButton(text, 13, token, parent); }

// The ON / OFF pill: its text on a small rounded rectangle of its own fill.
class StatusPill final : public TokenLabel {
public:
    // The pill starts as muted "OFF" text. Its fixed size makes the rounded fill hug the text plus
    // its 7×3 margins.
    explicit StatusPill(QWidget* parent)
        : TokenLabel(TokenLabel::Layout::qlabel, QStringLiteral("OFF"), veskFont(fonts::sans, 10, QFont::Bold),
                     Token::textMuted, parent)
    {
        QFont f = font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        setFont(f);
        setContentsMargins(7, 3, 7, 3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setFill(Token fill)
    {
        fill_ = fill;
        update();
    }
    Token fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The painter lives in its own scope so it ends before the base paintEvent opens
            // another painter on the same widget. Qt allows only one active painter per widget.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(continuousRoundedRect(rect(), 5), color(fill_, schemeOf(this)));
        }
        TokenLabel::paintEvent(event);
    }

private:
    // The default fill matches the OFF state the pill is built in, so it looks right even before
    // the first refresh.
    Token fill_ = Token::raised;
};

} // namespace

QString PrivacyTab::privacyPolicyUrl() { return privacyPolicyUrl(QStringLiteral(VESK_SITE_URL)); }

QString PrivacyTab::privacyPolicyUrl(const QString& site)
{
    // A single trailing slash is dropped, so "site/" and "site" both yield "site/privacy".
    if (!site.isEmpty()) return (site.endsWith(QLatin1Char('/')) ? site.chopped(1) : site) + QStringLiteral("/privacy");
    // The data folders first (an installed copy), then share/vesk beside the program's folder.
    QString file = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("vesk/privacy.html"));
    if (file.isEmpty())
        file = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/vesk/privacy.html"));
    // Relative parts such as ".." are resolved before conversion to a file: URL. If neither
    // location exists, the path beside the program is still returned.
    return QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(file).absoluteFilePath())).toString();
}

PrivacyTab::PrivacyTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("PrivacyTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // The horizontal scroll bar is turned off so the page always takes the viewport's width, and
    // wide content wraps rather than scrolling the whole page sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    setClearScrollContent(*scroll, page);
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(34, 34, 34, 42);
    stack->setSpacing(14);

    // Header.
    auto* title = TokenLabel::qlabel(QStringLiteral("Privacy"), veskFont(fonts::serif, 28, QFont::Normal),
                                     Token::textPrimary, page);
    auto* intro = TokenLabel::qlabel(QStringLiteral("Vesk runs entirely on your computer. Anything below is anonymous, "
                                                    "opt-in, and reversible the instant you change it."),
                                     veskFont(fonts::sans, 14, QFont::Normal), Token::textMuted, page);
    intro->setWordWrap(true);
    intro->setMaximumWidth(660);
    auto* header = new QVBoxLayout;
    header->setSpacing(7);
    header->addWidget(title);
    header->addWidget(intro);
    stack->addLayout(header);
    stack->addSpacing(10);

    // Master switch.
    auto* toggleCard = RoundedPanel::card(page);
    auto* toggleRow = new QHBoxLayout(toggleCard);
    toggleRow->setContentsMargins(20, 20, 20, 20);
    toggleRow->setSpacing(16);
    auto* toggleText = new QVBoxLayout;
    toggleText->setSpacing(5);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    // This is read only here: the wording chosen below does not change if the configuration
    // changes while the tab exists.
    const bool clientConfigured = state_.insights().analyticsClientConfigured();
    auto* switchTitle = TokenLabel::qlabel(QString::fromStdString(InsightsTexts::usageSwitchTitle(clientConfigured)),
                                           veskFont(fonts::sans, 16, QFont::Bold), Token::textPrimary, toggleCard);
    switchTitle->setObjectName(QStringLiteral("usageSwitchTitle"));
    titleRow->addWidget(switchTitle);
    pill_ = new StatusPill(toggleCard);
    pill_->setObjectName(QStringLiteral("statusPill"));
    titleRow->addWidget(pill_, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    toggleText->addLayout(titleRow);
    auto* toggleBody = TokenLabel::qlabel(
        QStringLiteral("Counts and categories only, tied to a random install ID — never to you or your hardware."),
        veskFont(fonts::sans, 13.5, QFont::Normal), Token::textMuted, toggleCard);
    toggleBody->setWordWrap(true);
    toggleBody->setMaximumWidth(520);
    toggleText->addWidget(toggleBody);
    toggleRow->addLayout(toggleText, 1);
    toggleRow->addSpacing(12);
    switch_ = new SmallSwitch(toggleCard);
    switch_->setObjectName(QStringLiteral("usageSwitch"));
    switch_->setAccessibleName(switchTitle->text());
    switch_->setCursor(Qt::PointingHandCursor);
    toggleRow->addWidget(switch_, 0, Qt::AlignTop);
    // Consent is written to the model first, then refresh reads it back. Refresh sets the switch
    // under a signal blocker, so this handler does not fire again.
    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
        state_.insights().setUsageConsent(on);
        refresh();
    });
    stack->addWidget(toggleCard);

    stack->addWidget(new ShareLists(page));

    // View my shared data.
    auto* dataCard = RoundedPanel::card(page);
    auto* data = new QVBoxLayout(dataCard);
    data->setContentsMargins(20, 20, 20, 20);
    data->setSpacing(13);
    auto* dataHead = new QHBoxLayout;
    dataHead->setSpacing(10);
    dataHead->addWidget(TokenLabel::qlabel(QString::fromStdString(InsightsTexts::sharedDataTitle(clientConfigured)),
                                           veskFont(fonts::sans, 14, QFont::Bold), Token::textPrimary, dataCard));
    dataHead->addStretch(1);
    installId_ = TokenLabel::qlabel({}, veskFont(fonts::mono, 11.5, QFont::Normal), Token::textFaint, dataCard);
    installId_->setObjectName(QStringLiteral("installId"));
    dataHead->addWidget(installId_);
    data->addLayout(dataHead);
    auto* dataBody = TokenLabel::qlabel(QString::fromStdString(InsightsTexts::sharedDataNote(clientConfigured)),
                                        veskFont(fonts::sans, 12.5, QFont::Normal), Token::textMuted, dataCard);
    dataBody->setObjectName(QStringLiteral("sharedDataNote"));
    dataBody->setWordWrap(true);
    data->addWidget(dataBody);

    // The log box scrolls sideways only and grows downwards with its rows.
    // The surface stays put around the rows, which scroll sideways inside it.
    logSurface_ = RoundedPanel::surface(Token::raised, 10, dataCard);
    logSurface_->setObjectName(QStringLiteral("logSurface"));
    auto* surfaceLayout = new QVBoxLayout(logSurface_);
    surfaceLayout->setContentsMargins(1, 1, 1, 1);
    auto* box = logBox_ = new QScrollArea(logSurface_);
    box->setObjectName(QStringLiteral("logBox"));
    box->setAccessibleName(QStringLiteral("Recorded events"));
    box->setWidgetResizable(true);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Vertical scrolling is unnecessary because fitLogBox makes the box as tall as its rows.
    // Sideways movement stays possible from the keyboard, as noted below.
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    logRows_ = new QWidget(box);
    logRows_->setObjectName(QStringLiteral("logRows"));
    logLayout_ = new QVBoxLayout(logRows_);
    logLayout_->setContentsMargins(12, 12, 12, 12);
    logLayout_->setSpacing(5);
    setClearScrollContent(*box, logRows_);
    // Rows wider than the box scroll sideways from the keyboard too: the box is a stop of its own.
    box->setFocusPolicy(Qt::StrongFocus);
    focusRing::attach(*box, *logSurface_, 10);
    // The viewport's resizes are watched because a new width changes how the summaries wrap, and
    // so how tall the box must be.
    box->viewport()->installEventFilter(this);
    surfaceLayout->addWidget(box);
    data->addWidget(logSurface_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(18);
    auto* exportButton = linkButton(QStringLiteral("Export this log…"), Token::accent, dataCard);
    exportButton->setObjectName(QStringLiteral("exportLog"));
    auto* deleteButton = linkButton(QString::fromStdString(InsightsTexts::deleteAndStop(clientConfigured)), Token::clayEvent, dataCard);
    deleteButton->setObjectName(QStringLiteral("deleteAndStop"));
    ScreenFocus::markConsequential(*deleteButton);
    actions->addWidget(exportButton);
    actions->addWidget(deleteButton);
    actions->addStretch(1);
    data->addLayout(actions);
    errorLine_ = TokenLabel::qlabel({}, veskFont(fonts::sans, 12, QFont::Normal), Token::clayEvent, dataCard);
    errorLine_->setObjectName(QStringLiteral("errorLine"));
    errorLine_->setWordWrap(true);
    errorLine_->hide();
    data->addWidget(errorLine_);
    // saveText returns an empty optional on success, which clears and hides the error line. A
    // failure shows "Could not save file: …" until the next export attempt.
    connect(exportButton, &QAbstractButton::clicked, this, [this] {
        const auto error = state_.insights().saveText(state_.insights().telemetry().exportLog(), "Vesk-Usage-Log.txt",
                                                      InsightsTexts::savePanelMessage());
        errorLine_->setText(error ? qs(InsightsTexts::saveFailed(*error)) : QString());
        errorLine_->setVisible(error.has_value());
        refresh();
    });
    connect(deleteButton, &QAbstractButton::clicked, this, [this] {
        // Refresh runs right after so the switch, pill and log reflect the cleared, stopped state
        // without waiting for the model's signal.
        state_.insights().deleteUsageDataAndStop();
        refresh();
    });
    stack->addWidget(dataCard);

    // Policy links.
    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    auto* policy = linkButton(QStringLiteral("Privacy Policy"), Token::accent, page);
    policy->setSymbol(QStringLiteral("link"));
    policy->setObjectName(QStringLiteral("privacyPolicy"));
    auto* bar = new TokenBar(Token::hairline, QSize(1, 13), page);
    bar->setObjectName(QStringLiteral("linkBar"));
    // No app store here: the link names the page it opens, the project's privacy page.
    auto* store = linkButton(QStringLiteral("Data practices (privacy page)"), Token::accent, page);
    store->setObjectName(QStringLiteral("storeLabel"));
    links->addWidget(policy);
    links->addWidget(bar);
    links->addWidget(store);
    links->addStretch(1);
    // Both links pass through open, which drops any link that fails strict parsing or has no
    // scheme.
    connect(policy, &QAbstractButton::clicked, this, [this] { open(privacyPolicyUrl()); });
    connect(store, &QAbstractButton::clicked, this, [this] { open(storePrivacyUrl()); });
    stack->addSpacing(2);
    stack->addLayout(links);
    stack->addStretch(1);

    // Only consent changes are handled. They are deferred so that several notifications in one
    // turn produce a single refresh.
    connect(&state_.insights(), &InsightsModel::changed, this, [this](InsightsModel::Changes what) {
        if (what & InsightsModel::Change::consent) scheduleRefresh();
    });
    refresh();
}

void PrivacyTab::open(const QString& link)
{
    // Strict parsing rejects malformed text, and a link without a scheme, such as an empty string
    // or a bare path, is ignored. The file: URLs built by privacyPolicyUrl pass both checks.
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return;
    state_.openUrl(url);
}

void PrivacyTab::showEvent(QShowEvent* event)
{
    // Refreshing on each show keeps the log and install ID current when the user returns to the
    // tab.
    QWidget::showEvent(event);
    refresh();
}

void PrivacyTab::scheduleRefresh()
{
    // While a refresh is pending, further requests are dropped. The flag is cleared before refresh
    // runs, so a change made during that refresh schedules another one.
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshPending_ = false;
        refresh();
    });
}

void PrivacyTab::refresh()
{
    const bool on = state_.insights().telemetryEnabled();
    {
        // Blocking signals stops setChecked from emitting toggled, which would otherwise write
        // consent back to the model.
        const QSignalBlocker block(switch_);
        switch_->setChecked(on);
    }
    pill_->setText(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    pill_->setToken(on ? Token::accentText : Token::textMuted);
    static_cast<StatusPill*>(pill_)->setFill(on ? Token::accentSoftBg : Token::raised);
    installId_->setText(QStringLiteral("install_id ") + qs(state_.insights().telemetry().installIDShort()));

    // The rows are kept and refilled: only the number of rows changes the widgets, so an
    // unchanged log costs no new widgets and no new layout.
    const auto events = state_.insights().telemetry().recentEvents();
    // At most 12 events are shown, taken from the front of the list recentEvents returns. For
    // example, 30 events give 12 rows, and 5 events give 5.
    const std::size_t shown = std::min<std::size_t>(events.size(), 12);
    while (rows_.size() > shown) {
        LogRow row = rows_.back();
        rows_.pop_back();
        // Each surplus row is taken out of the layout before its labels and layout are deleted, so
        // the layout holds no pointer to a freed item.
        logLayout_->removeItem(row.layout);
        delete row.stamp;
        delete row.name;
        delete row.summary;
        delete row.layout;
    }
    while (rows_.size() < shown) {
        LogRow row;
        row.layout = new QHBoxLayout;
        row.layout->setSpacing(10);
        // New labels are parented to the rows widget, so they are destroyed with it if they are
        // never trimmed here.
        row.stamp = TokenLabel::qlabel({}, veskFont(fonts::mono, 11.5, QFont::Normal), Token::textFaint, logRows_);
        row.name = TokenLabel::qlabel({}, veskFont(fonts::mono, 11.5, QFont::Medium), Token::accent, logRows_);
        row.name->setObjectName(QStringLiteral("eventName"));
        row.summary =
            TokenLabel::qlabel({}, veskFont(fonts::mono, 11.5, QFont::Normal), Token::textSecondary, logRows_);
        // A long summary wraps inside the box rather than running past its right edge.
        row.summary->setWordWrap(true);
        // A zero minimum width lets the wrapping summary shrink with the box instead of forcing
        // the row wider than the viewport.
        row.summary->setMinimumWidth(0);
        row.layout->addWidget(row.stamp, 0, Qt::AlignTop);
        row.layout->addWidget(row.name, 0, Qt::AlignTop);
        row.layout->addWidget(row.summary, 1);
        logLayout_->addLayout(row.layout);
        // Shown now, not once a queued show comes: the box is measured from them below.
        for (QWidget* w : {static_cast<QWidget*>(row.stamp), static_cast<QWidget*>(row.name), static_cast<QWidget*>(row.summary)})
            w->show();
        rows_.push_back(row);
    }
    const QLocale locale;
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& event = events[i];
        const LogRow& row = rows_[i];
        const auto seconds = static_cast<qint64>(dates::toUnixSeconds(event.timestamp));
        // The stamp is shown in local time, formatted as "MMM d HH:mm" with the default locale's
        // month names.
        row.stamp->setText(locale.toString(QDateTime::fromSecsSinceEpoch(seconds).toLocalTime(), QStringLiteral("MMM d HH:mm")));
        row.name->setText(qs(event.name));
        const Token tint = event.kind == TelemetryKind::error ? Token::clayEvent : Token::accent;
        // Error events get the clay tint and others the accent. The token is set only when it
        // differs, so an unchanged row is not restyled.
        if (row.name->token() != tint) row.name->setToken(tint);
        row.summary->setText(qs(event.summary()));
    }
    if (shown == 0) {
        // The empty-state label is created once, on the first empty log, and reused until rows
        // appear again.
        if (!emptyLine_) {
            emptyLine_ = TokenLabel::qlabel({}, veskFont(fonts::mono, 11.5, QFont::Normal), Token::textFaint, logRows_);
            emptyLine_->setObjectName(QStringLiteral("emptyLine"));
            emptyLine_->setWordWrap(true);
            logLayout_->addWidget(emptyLine_);
            emptyLine_->show(); // measured below, before a queued show would come
        }
        // The empty line's text depends on consent: while on it promises events to come, and while
        // off it uses the configured/unconfigured off wording.
        emptyLine_->setText(on ? QStringLiteral("No events yet — they’ll appear here as you use Vesk.")
                               : QString::fromStdString(InsightsTexts::usageOffLine(state_.insights().analyticsClientConfigured())));
    } else if (emptyLine_) {
        delete emptyLine_; // leaves the layout with it
        emptyLine_ = nullptr;
    }
    fitLogBox();
}

bool PrivacyTab::eventFilter(QObject* watched, QEvent* event)
{
    // Only width changes trigger a refit. The fixed height set in fitLogBox also resizes the
    // viewport, but keeps its width, so that resize is ignored instead of causing another refit.
    if (watched == logBox_->viewport() && event->type() == QEvent::Resize &&
        static_cast<QResizeEvent*>(event)->oldSize().width() != static_cast<QResizeEvent*>(event)->size().width())
        fitLogBox();
    return QWidget::eventFilter(watched, event);
}

void PrivacyTab::fitLogBox()
{
    // As tall as its rows (and the surface's 1-pixel border): only the page scrolls vertically.
    logLayout_->invalidate();
    // The viewport's width is the width the rows actually wrap to.
    const int inner = logBox_->viewport()->width();
    // Height-for-width is used when wrapping labels make the height depend on width. A zero width,
    // before the box is laid out, falls back to the size hint.
    const int height = logLayout_->hasHeightForWidth() && inner > 0 ? logLayout_->totalHeightForWidth(inner)
                                                                     : logLayout_->totalSizeHint().height();
    // The extra 2 covers the surface layout's 1-pixel margins above and below. For example, rows
    // measuring 120 at a width of 400 give a surface 122 pixels tall.
    logSurface_->setFixedHeight(height + 2);
}

} // namespace vesk
