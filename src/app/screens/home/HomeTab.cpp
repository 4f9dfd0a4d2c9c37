/*
 * Builds the home screen from the model and rebuilds it whenever the model changes. The
 * constructor sets up a scrolling column with a capped width and subscribes to the card-import,
 * history and registry change signals. Each of those signals goes through scheduleRebuild, so
 * several changes give one rebuild. rebuild empties the column with clear, then fills it with
 * either the first-run welcome or the header, stat strip and suggestions from buildDashboard. It
 * then inserts an error line when the registry reports one. Every widget pointer held in a member
 * is reset by clear, so it only ever refers to the widgets of the latest rebuild.
 */
#include "app/screens/home/HomeTab.h"

#include "app/design/AccessibleRole.h"
#include "app/design/ClearScroll.h"
#include "app/design/NextAction.h"
#include "app/design/TokenLabel.h"
#include "app/design/VeskFonts.h"
#include "app/model/AppState.h"
#include "app/screens/home/FirstRunWelcome.h"
#include "app/screens/home/HomeTexts.h"
#include "app/screens/home/VeskStatCard.h"
#include "app/screens/home/VeskSuggestionCard.h"
#include "app/screens/shared/SharedTexts.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace vesk {

namespace {

// With no protection summary there is nothing to show. Otherwise only the two counts that the
// Protected card and the backup suggestion read are carried over.
std::optional<HomeTexts::Coverage> coverageOf(const std::optional<LibraryRegistry::ProtectionSummary>& protection)
{
    if (!protection) return std::nullopt;
    return HomeTexts::Coverage{protection->totalFiles, protection->atRiskFiles};
}

// Unpacks a suggestion's contents into the card constructor's argument order. The action is moved
// in, so each call needs its own callable.
VeskSuggestionCard* suggestionCard(const HomeTexts::Suggestion& s, std::function<void()> action, QWidget* parent)
{
    return new VeskSuggestionCard(s.icon, s.title, s.subtitle, s.actionLabel, s.prominent, s.enabled, s.disabledNote,
                                  std::move(action), parent);
}

} // namespace

HomeTab::HomeTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("HomeTab"));
    setProperty("screenName", QStringLiteral("HomeTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("home.scroll"));
    // A widget-resizable scroll area lets the page follow the viewport's width. The column's own
    // maximum width and the stretch beside it then decide how wide it actually is.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // scrolls by wheel and keys, no indicator
    outer->addWidget(scroll);

    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // content_ gets stretch 1 and is top-aligned, capped at kMaxContentWidth (1040). On a wider
    // page the zero-stretch spacer added after it takes the surplus, so the column stays at the
    // left instead of widening.
    content_ = new QWidget(page);
    content_->setObjectName(QStringLiteral("home.content"));
    content_->setMaximumWidth(kMaxContentWidth);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(44, 36, 44, 36);
    column_->setSpacing(26);
    row->addWidget(content_, 1, Qt::AlignTop);
    row->addStretch(0);
    setClearScrollContent(*scroll, page);

    using C = CardImport::Change;
    // Only source or outcome changes reach what this screen shows, namely the camera suggestions
    // and the Last import card. Other card-import changes are ignored.
    connect(&state_.cardImport(), &CardImport::changed, this, [this](CardImport::Changes what) {
        if (what & (C::sources | C::outcome)) scheduleRebuild();
    });
    connect(&state_.importHistory(), &ImportHistory::changed, this, [this] { scheduleRebuild(); });
    // These registry changes feed the welcome-or-dashboard choice, the figures, the coverage and
    // the error line. Any other registry change leaves the screen as it is.
    connect(&state_.registry(), &LibraryRegistry::changed, this, [this](LibraryRegistry::Changes what) {
        using C = LibraryRegistry::Change;
        if (what & (C::config | C::stats | C::protection | C::availability | C::error))
            scheduleRebuild();
    });
    // The first build runs at once rather than queued, so the screen has content from the moment
    // it is constructed.
    rebuild();
}

// Only asks the model to refresh. Nothing is rebuilt here directly, and any change those calls
// signal arrives through the connections made in the constructor.
void HomeTab::enterSection()
{
    state_.registry().refreshLibraryStats();
    state_.importHistory().reload();
    state_.cardImport().refreshSources();
}

// greeting_ is null while the welcome shows, which gives an empty string.
QString HomeTab::greetingText() const { return greeting_ ? greeting_->text() : QString(); }

QString HomeTab::summaryText() const { return summary_ ? summary_->text() : QString(); }

void HomeTab::scheduleRebuild()
{
    // Many changes in one turn of the event loop give one rebuild, and a card's own click never
    // deletes the card under it.
    if (rebuildQueued_) return;
    // The flag is cleared inside the queued call, before rebuilding, so a change signalled during
    // the rebuild queues a fresh one rather than being lost.
    rebuildQueued_ = true;
    QMetaObject::invokeMethod(this, [this] {
        rebuildQueued_ = false;
        rebuild();
    }, Qt::QueuedConnection);
}

void HomeTab::clear()
{
    // Takes the first item until none is left, deleting each widget outright. That immediate
    // deletion is why model changes go through scheduleRebuild instead of calling rebuild
    // directly.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget()) delete w;
        delete item;
    }
    // refusalWatch_ is a QPointer, so this deletes null if the watcher has already gone. Either
    // way, no watcher tied to an old error line outlives it.
    delete refusalWatch_;
    // These members pointed into the widgets just deleted; resetting them keeps the test accessors
    // from returning dangling pointers.
    welcome_ = nullptr;
    greeting_ = nullptr;
    summary_ = nullptr;
    statCards_.clear();
    suggestions_.clear();
}

void HomeTab::rebuild()
{
    // Painting is held off while the column is torn down and refilled, so no half-empty state is
    // drawn in between.
    setUpdatesEnabled(false);
    clear();
    // No configured destination means first run, and the welcome takes the dashboard's place
    // entirely.
    if (state_.registry().config().destinations.empty()) {
        welcome_ = new FirstRunWelcome(state_, content_);
        column_->addWidget(welcome_);
        // A click on the welcome's choose button marks the add as begun here, so a refusal that
        // follows is shown on this screen.
        if (auto* choose = welcome_->findChild<QAbstractButton*>(QStringLiteral("welcome.choose")))
            connect(choose, &QAbstractButton::clicked, this, [this] { addTriedHere_ = true; });
    } else {
        buildDashboard();
    }
    // A library added here whose configuration could not be saved is gone at the next launch, and
    // a folder refused as one is not added: said under the greeting (or the welcome), where it is seen.
    const auto refusal = addTriedHere_ ? state_.registry().addRefusal() : std::nullopt;
    if (const auto error = SharedTexts::registryError(refusal, state_.registry().error())) {
        auto* line = new TokenLabel(*error, veskFont(fonts::sans, 12), Token::clayEvent, content_);
        line->setObjectName(QStringLiteral("errorText"));
        line->setWordWrap(QWIDGETSIZE_MAX, Qt::AlignLeft | Qt::AlignTop);
        // Index 1 places the line right after the first widget: under the header on the dashboard,
        // or under the welcome on first run.
        column_->insertWidget(1, line);
        // Each rebuild makes the line again: a message is announced once, when it first appears.
        if (*error != heardError_) QTimer::singleShot(0, line, [line] { AccessibleRole::alert(*line); });
        heardError_ = *error;
        // Only a refusal gets a watcher; the registry error alone stays until a later rebuild
        // finds it gone.
        if (refusal)
            refusalWatch_ = new NextAction(*content_, [this, line] {
                addTriedHere_ = false;
                const auto rest = SharedTexts::registryError(std::nullopt, state_.registry().error());
                line->setText(rest.value_or(QString()));
                line->setVisible(rest.has_value());
            });
    } else {
        // Forgetting the last announcement while no line shows means the same error is announced
        // again if it returns.
        heardError_.clear();
    }
    // The trailing stretch keeps every section packed at the top of the column.
    column_->addStretch(1);
    setUpdatesEnabled(true);
}

void HomeTab::buildDashboard()
{
    // k counts configured libraries and mounted counts those the registry reports available.
    // indexed sums fileCount over every library stat the registry holds.
    const auto& libraries = state_.registry().config().destinations;
    const int k = static_cast<int>(libraries.size());
    // Mounted as everywhere else: the library's folder on the volume it was added on.
    std::vector<Destination> mountedLibraries;
    for (const auto& d : libraries)
        if (state_.registry().isAvailable(d)) mountedLibraries.push_back(d);
    const int mounted = static_cast<int>(mountedLibraries.size());
    std::int64_t indexed = 0;
    for (const auto& [id, stat] : state_.registry().libraryStats()) indexed += stat.fileCount;
    // No share is claimed while a mounted library's index is still being built.
    std::optional<HomeTexts::IndexBuild> building;
    // A running index build carries its walked and mounted counts and the names it could not read.
    // Its presence sets coverage to none, so neither the Protected card nor the backup suggestion
    // uses a changing share.
    if (const auto& build = state_.registry().indexBuild()) {
        building = HomeTexts::IndexBuild{build->walked, build->mounted, {}};
        for (const auto& name : build->unread) building->unread.push_back(QString::fromStdString(name));
    }
    const auto coverage = building ? std::nullopt : coverageOf(state_.registry().protection());

    // Header.
    auto* header = new QWidget(content_);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(4);
    greeting_ = new TokenLabel(HomeTexts::greeting(state_.now()), veskFont(fonts::serif, 40),
                               Token::textPrimary, header);
    greeting_->setObjectName(QStringLiteral("home.greeting"));
    // The summary reads indexed files across all k libraries, mounted or not.
    summary_ = new TokenLabel(HomeTexts::librarySummary(indexed, k), veskFont(fonts::sans, 14.5), Token::textMuted, header);
    summary_->setObjectName(QStringLiteral("home.summary"));
    summary_->setWordWrap(QWIDGETSIZE_MAX, Qt::AlignLeft | Qt::AlignTop);
    headerColumn->addWidget(greeting_);
    headerColumn->addWidget(summary_);
    column_->addWidget(header);

    // Stat strip: each card at its own height, centred on the row, sharing the width.
    auto* strip = new QWidget(content_);
    strip->setObjectName(QStringLiteral("home.stats"));
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->setSpacing(16);
    AppState* model = &state_;
    // The Libraries card shows k, with k - mounted as the offline detail (3 libraries with 2
    // mounted reads "1 resting offline"). A click opens the Libraries section; the lambda captures
    // the model by pointer.
    statCards_.push_back(new VeskStatCard(QStringLiteral("Libraries"), QString::number(k), 38,
                                          HomeTexts::offlineDetail(k - mounted), false, std::nullopt, std::nullopt,
                                          [model] { model->setSection(AppSection::libraries); }, strip));
    // driveAway is mounted < k. Any unmounted library switches the remedy text to plugging in the
    // backup.
    const HomeTexts::ProtectedCard protectedCard = HomeTexts::protectedCard(coverage, mounted < k, building);
    statCards_.push_back(new VeskStatCard(QStringLiteral("Protected"), protectedCard.value, 38, protectedCard.detail,
                                          true, protectedCard.progress, HomeTexts::protectedHelp(), {}, strip));
    std::optional<HomeTexts::LastRun> lastRun;
    // The model's own last run, when there is one, lets the card withhold "verified" if that run
    // did not read its copies back.
    if (const auto& outcome = state_.cardImport().lastImportOutcome())
        lastRun = HomeTexts::LastRun{outcome->sessionID, outcome->verified};
    const HomeTexts::LastImportCard last =
        HomeTexts::lastImportCard(state_.importHistory().sessions(), state_.historyUnavailable(), lastRun, state_.now());
    statCards_.push_back(new VeskStatCard(QStringLiteral("Last import"), last.value, 26, last.detail, false,
                                          std::nullopt, std::nullopt, {}, strip));
    // names must match the three cards pushed above, in the same order and count, because the loop
    // indexes it by statCards_ position.
    const char* names[] = {"home.stat.libraries", "home.stat.protected", "home.stat.lastImport"};
    for (std::size_t i = 0; i < statCards_.size(); ++i) {
        statCards_[i]->setObjectName(QString::fromLatin1(names[i]));
        stripRow->addWidget(statCards_[i], 1, Qt::AlignVCenter);
    }
    column_->addWidget(strip);

    // Suggestions.
    auto* list = new QWidget(content_);
    list->setObjectName(QStringLiteral("home.suggestions"));
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(12);
    QFont caption = veskFont(fonts::sans, 11, QFont::DemiBold);
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    listColumn->addWidget(new TokenLabel(QStringLiteral("SUGGESTED FOR YOU"), caption, Token::textFaint, list));
    // Adds one suggestion per detected source, named by the matched profile's display name or by
    // none. The lambda copies source, so Import starts from the source as listed at this rebuild.
    for (const auto& source : state_.cardImport().sources()) {
        const std::optional<std::string> name =
            source.match ? std::optional<std::string>(source.match->profile.displayName) : std::nullopt;
        suggestions_.push_back(suggestionCard(HomeTexts::cameraSuggestion(name),
                                              [model, source] { model->startImport(source); }, list));
    }
    // Backing up needs a second drive: two libraries on one drive are one copy.
    if (const auto backup = HomeTexts::backupSuggestion(coverage, state_.registry().driveCount(libraries),
                                                        state_.registry().driveCount(mountedLibraries))) {
        // Distinct drives are counted over all libraries and over mounted ones only. For example,
        // two drives with one mounted give the Back up card, disabled.
        std::function<void()> action;
        // Back up hands off to the model's backup preparation. Add drive first marks the add as
        // begun here, then asks the registry for a library with no hint or range. Its return value
        // is ignored, and any refusal is read back at the next rebuild.
        if (backup->kind == HomeTexts::BackupKind::backUp) action = [model] { model->prepareBackup(); };
        else action = [this, model] {
            addTriedHere_ = true;
            (void)model->registry().addLibrary(std::nullopt, std::nullopt);
        };
        suggestions_.push_back(suggestionCard(backup->card, std::move(action), list));
    }
    // Organise is enabled only while at least one library is mounted.
    suggestions_.push_back(suggestionCard(HomeTexts::organiseSuggestion(mounted),
                                          [model] { model->setSection(AppSection::organize); }, list));
    // The cards go into the list in the order they were made: cameras first, then the backup card,
    // then organise.
    for (auto* card : suggestions_) listColumn->addWidget(card);
    column_->addWidget(list);
}

} // namespace vesk
