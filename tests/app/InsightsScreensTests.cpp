// The consent card, the Privacy screen and the texts they share, against the real model.
#include "KitTestSupport.h"
#include "ModelFixture.h"
#include "ShellTestSupport.h"

#include "app/design/Scheme.h"
#include "app/design/SymbolButton.h"
#include "app/design/TokenLabel.h"
#include "app/design/VeskFonts.h"
#include "app/screens/insights/ConsentCard.h"
#include "app/screens/insights/DiagnosticsExportPanel.h"
#include "app/screens/insights/FeedbackPanel.h"
#include "app/screens/insights/HelpFeedbackTab.h"
#include "app/screens/insights/InsightsTexts.h"
#include "app/screens/insights/PrivacyTab.h"
#include "app/screens/insights/ShareLists.h"
#include "app/services/DialogSaveLocationChooser.h"
#include "app/shell/VeskSidebar.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/insights/Telemetry.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QTextDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

#include <deque>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

namespace fs = std::filesystem;

struct FixedEnvironment final : DeviceEnvironment {
    std::string appVersion() const override { return "1.0"; }
    std::string osName() const override { return "Linux"; }
    std::string osVersion() const override { return "Debian GNU/Linux 12"; }
    std::string chip() const override { return "intel"; }
    std::string machine() const override { return "x86_64"; }
};

TEST(InsightsTexts, CountsAndTheRunningSystem)
{
    using LB = DiagnosticsReport::LastBackup;
    EXPECT_EQ(InsightsTexts::successPill(LB{2418, 2, 0, true}), "First backup complete · 2418 photos safe on 2 drives");
    EXPECT_EQ(InsightsTexts::successPill(LB{1, 1, 0, true}), "First backup complete · 1 photos safe on 1 drive");
    EXPECT_EQ(InsightsTexts::successPill(LB{5, 0, 0, true}), "First backup complete · 5 photos safe on 0 drives");
    EXPECT_EQ(InsightsTexts::lastBackupLine(std::nullopt), "The last backup's counts — once you've run one");
    EXPECT_EQ(InsightsTexts::lastBackupLine(LB{2400, 2, 361, true}), "The last backup — 2400 files, 2 drives, 361s");
    EXPECT_EQ(InsightsTexts::lastBackupLine(LB{1, 1, 5, false}), "The last backup — 1 files, 1 drive, 5s");
    // The last completed run was an import of a card: it is named as one.
    EXPECT_EQ(InsightsTexts::lastBackupLine(LB{12, 2, 4, true, true}), "The last import — 12 files, 2 drives, 4s");
    for (const auto& [n, queued, waiting] : std::vector<std::tuple<int, std::string, std::string>>{
             {0, "1 message queued", "0 messages queued on this computer · nothing is sent while no delivery is configured"},
             {1, "1 message queued", "1 message queued on this computer · nothing is sent while no delivery is configured"},
             {2, "2 messages queued", "2 messages queued on this computer · nothing is sent while no delivery is configured"}}) {
        EXPECT_EQ(InsightsTexts::queuedLabel(n), queued);
        EXPECT_EQ(InsightsTexts::waitingLine(n), waiting);
    }
    EXPECT_EQ(InsightsTexts::queueNote(), "Queued on this computer · nothing is sent while no delivery is configured");
    const FixedEnvironment env;
    const std::string os = InsightsTexts::environmentLine(env);
    EXPECT_EQ(os, "Your Linux version & chip — Debian GNU/Linux 12, x86_64");
    for (const std::string& text : {os, InsightsTexts::attachDescription(env), InsightsTexts::environmentItem(env)}) {
        EXPECT_EQ(text.find("macOS"), std::string::npos) << text;
        EXPECT_EQ(text.find("Apple Silicon"), std::string::npos) << text;
    }
}

template <class T>
T* child(QWidget* root, const char* name)
{
    return root->findChild<T*>(QString::fromLatin1(name));
}

// Without an analytics client the events are only recorded here, and the texts say so; with one
// they keep the sharing wording. This build configures none.
TEST(InsightsTexts, SaveFailuresAndTheSavePanel)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Read-only file system", "Could not save file: Read-only file system"},
        {"", "Could not save file: "},
    };
    for (const auto& [detail, text] : cases) EXPECT_EQ(InsightsTexts::saveFailed({detail}), text) << detail;
    EXPECT_EQ(InsightsTexts::savePanelMessage(), "Choose where to save. This file contains no photos, filenames, or locations.");
}

TEST(InsightsTexts, SharingWordsOnlyWhereAnAnalyticsClientIsConfigured)
{
    EXPECT_EQ(InsightsTexts::usageSwitchTitle(true), "Share anonymous usage stats");
    EXPECT_EQ(InsightsTexts::consentAcceptButton(true), "Share anonymous stats");
    EXPECT_EQ(InsightsTexts::sharedDataNote(true),
              "The exact, anonymous events sent in the last 7 days. This is everything — nothing else leaves your computer.");
    EXPECT_EQ(InsightsTexts::usageSwitchTitle(false), "Record anonymous usage stats");
    EXPECT_EQ(InsightsTexts::consentAcceptButton(false), "Record anonymous stats");
    EXPECT_EQ(InsightsTexts::sharedDataNote(false), "The exact, anonymous events recorded in the last 7 days. This is "
                                                    "everything — nothing is sent while no analytics client is configured.");

    FakeServices fakes;
    auto model = fakes.makeModel();
    ASSERT_FALSE(model->insights().analyticsClientConfigured());
    QWidget root;
    auto* privacy = new PrivacyTab(*model, &root);
    auto* card = new ConsentCard(*model, &root);
    EXPECT_EQ(child<TokenLabel>(privacy, "usageSwitchTitle")->text(), QStringLiteral("Record anonymous usage stats"));
    EXPECT_TRUE(
        child<TokenLabel>(privacy, "sharedDataNote")->text().startsWith("The exact, anonymous events recorded"));
    EXPECT_EQ(child<QAbstractButton>(card, "shareStats")->text(), QStringLiteral("Record anonymous stats"));
    // The Privacy screen too: its data card, its delete button and the empty log's line.
    EXPECT_EQ(InsightsTexts::sharedDataTitle(true), "View my shared data");
    EXPECT_EQ(InsightsTexts::deleteAndStop(true), "Delete & stop sharing");
    EXPECT_EQ(InsightsTexts::usageOffLine(true), "Analytics is off. Nothing is being shared.");
    // Every text of a widget: its labels and its buttons.
    auto textsOf = [](const QWidget* widget) {
        QStringList texts;
        for (const QLabel* label : widget->findChildren<QLabel*>()) texts << label->text();
        for (const QAbstractButton* button : widget->findChildren<QAbstractButton*>()) texts << button->text();
        return texts;
    };
    const QStringList privacyTexts = textsOf(privacy);
    EXPECT_TRUE(privacyTexts.filter(QStringLiteral("shar"), Qt::CaseInsensitive).isEmpty())
        << privacyTexts.filter(QStringLiteral("shar"), Qt::CaseInsensitive).join(" | ").toStdString();
    EXPECT_TRUE(privacyTexts.contains(QStringLiteral("Delete & stop recording")));

    // The consent card keeps to one word: every text on it, body, disclosure, buttons and footnote.
    EXPECT_EQ(InsightsTexts::consentBodyLead(true), "Share ");
    EXPECT_EQ(InsightsTexts::consentDisclosure(true), "See exactly what's shared");
    EXPECT_EQ(InsightsTexts::consentFootnote(true),
              "You can change this anytime in Privacy. Turning it off stops sharing immediately.");
    EXPECT_EQ(InsightsTexts::consentFootnote(false),
              "You can change this anytime in Privacy. Turning it off stops recording immediately.");
    const QStringList texts = textsOf(card);
    EXPECT_TRUE(texts.filter(QStringLiteral("shar"), Qt::CaseInsensitive).isEmpty())
        << texts.filter(QStringLiteral("shar"), Qt::CaseInsensitive).join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("See exactly what's recorded")));
    EXPECT_TRUE(child<QLabel>(card, "consentBody")->text().startsWith(QStringLiteral("Record ")));
}

struct Window {
    QWidget root;
    Window(int w = 1190, int h = 800) { root.resize(w, h); }
};

// The pill follows the summary the model holds: absent without one, and a summary stored while
// the card is up (a later job) shows at once. Open lists keep 18 to the buttons, and in the
// smallest window the primary button keeps its insets around its label.
TEST(ConsentCard, PillFollowsTheStoredSummaryAndTheButtonsKeepTheirRoom)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    Window window(980, 640);
    auto* card = new ConsentCard(*model, &window.root);
    window.root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.root));
    auto* pill = child<QWidget>(card, "successPill");
    EXPECT_FALSE(pill->isVisible());
    const int cardTop = card->card()->mapTo(&window.root, QPoint(0, 0)).y();

    model->insights().backupCompleted(DiagnosticsReport::LastBackup{12, 1, 30, true});
    EXPECT_TRUE(pill->isVisible());
    EXPECT_EQ(child<TokenLabel>(card, "pillText")->text(),
              QStringLiteral("First backup complete · 12 photos safe on 1 drive"));
    model->insights().backupCompleted(DiagnosticsReport::LastBackup{2418, 2, 372, true});
    EXPECT_EQ(child<TokenLabel>(card, "pillText")->text(),
              QStringLiteral("First backup complete · 2418 photos safe on 2 drives"));
    // The pill sits 18 above the card, both inside the window's 40-point margin.
    const QRect pillBox(pill->mapTo(&window.root, QPoint(0, 0)), pill->size());
    const QRect box(card->card()->mapTo(&window.root, QPoint(0, 0)), card->card()->size());
    EXPECT_EQ(box.top() - pillBox.bottom() - 1, 18);
    EXPECT_GE(pillBox.top(), 40);
    EXPECT_NE(box.top(), cardTop);

    QTest::mouseClick(card->disclosure(), Qt::LeftButton, {}, card->disclosure()->rect().center());
    QCoreApplication::processEvents();
    auto* lists = child<QWidget>(card, "shareLists");
    auto* share = child<QAbstractButton>(card, "shareStats");
    auto* notNow = child<QAbstractButton>(card, "notNow");
    const int listsBottom = lists->mapTo(card, QPoint(0, lists->height())).y();
    EXPECT_EQ(share->mapTo(card, QPoint(0, 0)).y() - listsBottom, 18);
    // The primary label with 24 on either side; "Not now" gives way.
    const int label = QFontMetrics(share->font()).horizontalAdvance(share->text());
    EXPECT_GE(share->width(), label + 48);
    EXPECT_GE(notNow->width(), QFontMetrics(notNow->font()).horizontalAdvance(notNow->text()) + 48);
}

TEST(ConsentCard, DimLayerTakesClicksAndTheButtonsAnswerThroughTheModel)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    model->insights().seedLastBackup(DiagnosticsReport::LastBackup{2418, 2, 372, true});
    model->insights().promptForConsent();
    ASSERT_TRUE(model->insights().consentPromptVisible());

    Window window;
    int clicksBelow = 0;
    auto* below = new QPushButton(QStringLiteral("below"), &window.root);
    below->setGeometry(0, 0, 200, 200);
    QObject::connect(below, &QPushButton::clicked, [&] { ++clicksBelow; });
    auto* card = new ConsentCard(*model, &window.root);
    window.root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.root));

    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(clicksBelow, 0);
    EXPECT_TRUE(model->insights().consentPromptVisible());

    // Column 408 wide in a 1190-wide window; the two buttons fill the row, the primary one as
    // wide as its label and insets need, "Not now" the rest.
    EXPECT_EQ(card->card()->width(), 408);
    auto* notNow = child<QAbstractButton>(card, "notNow");
    auto* share = child<QAbstractButton>(card, "shareStats");
    EXPECT_EQ(share->width(), share->sizeHint().width());
    EXPECT_EQ(notNow->width() + 11 + share->width(), 408 - 2 - 2 * 27);
    EXPECT_GT(notNow->width(), notNow->sizeHint().width());
    EXPECT_EQ(child<TokenLabel>(card, "pillText")->text(),
              QStringLiteral("First backup complete · 2418 photos safe on 2 drives"));

    // The disclosure opens the lists anywhere on its row, the empty middle included.
    auto* lists = child<QWidget>(card, "shareLists");
    EXPECT_FALSE(lists->isVisible());
    QTest::mouseClick(card->disclosure(), Qt::LeftButton, {}, card->disclosure()->rect().center());
    EXPECT_TRUE(lists->isVisible());

    QTest::mouseClick(notNow, Qt::LeftButton);
    EXPECT_FALSE(model->insights().consentPromptVisible());
    EXPECT_FALSE(model->insights().telemetryEnabled());
    EXPECT_TRUE(model->insights().consentDecided());
    EXPECT_EQ(model->diagnostics().recent().back().text, "analytics disabled");
    model->insights().promptForConsent();
    EXPECT_FALSE(model->insights().consentPromptVisible());

    // A new card starts closed; "Share anonymous stats" grants.
    auto* again = new ConsentCard(*model, &window.root);
    again->show();
    EXPECT_FALSE(again->detailsShown());
    QTest::mouseClick(child<QAbstractButton>(again, "shareStats"), Qt::LeftButton);
    EXPECT_TRUE(model->insights().telemetryEnabled());
    EXPECT_EQ(model->diagnostics().recent().back().text, "analytics enabled");
}

TEST(ConsentCard, NoPillWithoutASummary)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    Window window;
    auto* card = new ConsentCard(*model, &window.root);
    EXPECT_FALSE(child<QWidget>(card, "successPill")->isVisibleTo(card));
}

std::vector<QString> eventNames(PrivacyTab& tab)
{
    std::vector<QString> names;
    for (auto* label : tab.logBox()->findChildren<TokenLabel*>(QStringLiteral("eventName")))
        names.push_back(label->text());
    return names;
}

TEST(PrivacyTab, SwitchFollowsTheModelAndWritesOneLinePerToggle)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    Window window;
    auto* tab = new PrivacyTab(*model, &window.root);
    window.root.show();
    auto* pill = child<TokenLabel>(tab, "statusPill");
    EXPECT_EQ(pill->text(), QStringLiteral("OFF"));
    EXPECT_EQ(child<TokenLabel>(tab, "emptyLine")->text(),
              QStringLiteral("Usage stats are off. Nothing is being recorded."));
    // The box grows to the new line at once: drawn whole, not cut in half.
    {
        auto* line = child<TokenLabel>(tab, "emptyLine");
        auto* surface = child<QWidget>(tab, "logSurface");
        EXPECT_TRUE(line->isVisible());
        const QRect onSurface(line->mapTo(surface, QPoint(0, 0)), line->size());
        EXPECT_TRUE(surface->rect().contains(onSurface)) << onSurface.bottom() << " below " << surface->height();
        EXPECT_GE(line->height(), line->heightForWidth(line->width()));
    }

    for (const bool on : {true, false, true, false}) {
        tab->usageSwitch()->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(model->insights().telemetryEnabled(), on);
        EXPECT_EQ(pill->text(), on ? QStringLiteral("ON") : QStringLiteral("OFF"));
        EXPECT_EQ(tab->usageSwitch()->isChecked(), on);
    }
    const auto lines = model->diagnostics().recent();
    ASSERT_EQ(lines.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(lines[i].text, i % 2 == 0 ? "analytics enabled" : "analytics disabled");

    // A model change (not a click) re-syncs the switch without another consent call.
    model->insights().setUsageConsent(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tab->usageSwitch()->isChecked());
    EXPECT_EQ(model->diagnostics().recent().size(), 5u);
    EXPECT_EQ(child<TokenLabel>(tab, "emptyLine")->text(),
              QStringLiteral("No events yet — they’ll appear here as you use Vesk."));
}

TEST(PrivacyTab, ListsTheTwelveNewestExportsAllAndDeletes)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    model->insights().setUsageConsent(true);
    for (int i = 0; i < 13; ++i)
        model->telemetry().track("event_" + std::to_string(i), i == 12 ? TelemetryKind::error : TelemetryKind::info, {});
    Window window;
    auto* tab = new PrivacyTab(*model, &window.root);
    window.root.show();
    tab->refresh();
    const auto names = eventNames(*tab);
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names.front(), QStringLiteral("event_12"));
    EXPECT_EQ(names.back(), QStringLiteral("event_1"));
    auto* errorName = tab->logBox()->findChildren<TokenLabel*>(QStringLiteral("eventName")).front();
    EXPECT_EQ(errorName->token(), Token::clayEvent);
    EXPECT_EQ(tab->logBox()->findChildren<TokenLabel*>(QStringLiteral("eventName")).back()->token(), Token::accent);

    fakes.saveLocationChooser->answers.push_back(QStringLiteral("/x/log.txt"));
    child<QAbstractButton>(tab, "exportLog")->click();
    ASSERT_EQ(fakes.saveLocationChooser->asks.at(0).suggestedName, QStringLiteral("Vesk-Usage-Log.txt"));
    EXPECT_EQ(fakes.saveLocationChooser->asks.at(0).message,
              QStringLiteral("Choose where to save. This file contains no photos, filenames, or locations."));
    const std::string exported = fakes.saveLocationChooser->writes.at(0).bytes.toStdString();
    for (int i = 0; i < 13; ++i) EXPECT_NE(exported.find("event_" + std::to_string(i)), std::string::npos) << i;
    EXPECT_NE(exported.find(model->telemetry().installID()), std::string::npos);

    // A failed export shows its error under the buttons.
    fakes.saveLocationChooser->answers.push_back(QStringLiteral("/x/log.txt"));
    fakes.saveLocationChooser->writeFailure = QStringLiteral("Read-only file system");
    child<QAbstractButton>(tab, "exportLog")->click();
    EXPECT_EQ(child<TokenLabel>(tab, "errorLine")->text(),
              QStringLiteral("Could not save file: Read-only file system"));

    const QString idText = child<TokenLabel>(tab, "installId")->text();
    const auto linesBefore = model->diagnostics().recent().size();
    child<QAbstractButton>(tab, "deleteAndStop")->click();
    EXPECT_TRUE(eventNames(*tab).empty());
    EXPECT_FALSE(tab->usageSwitch()->isChecked());
    EXPECT_EQ(child<TokenLabel>(tab, "statusPill")->text(), QStringLiteral("OFF"));
    EXPECT_EQ(child<TokenLabel>(tab, "emptyLine")->text(),
              QStringLiteral("Usage stats are off. Nothing is being recorded."));
    EXPECT_EQ(child<TokenLabel>(tab, "installId")->text(), idText);
    EXPECT_EQ(model->diagnostics().recent().size(), linesBefore);

    // Rows are refilled, not stacked: one new event after the delete is the only row, in its colour.
    model->insights().setUsageConsent(true);
    model->telemetry().track("import_failed", TelemetryKind::error, {});
    tab->refresh();
    EXPECT_EQ(eventNames(*tab), std::vector<QString>{QStringLiteral("import_failed")});
    EXPECT_EQ(tab->logBox()->findChild<TokenLabel*>(QStringLiteral("eventName"))->token(), Token::clayEvent);
    EXPECT_EQ(child<TokenLabel>(tab, "emptyLine"), nullptr);

    // The links go to the opener.
    child<QAbstractButton>(tab, "privacyPolicy")->click();
    child<QAbstractButton>(tab, "storeLabel")->click();
    ASSERT_EQ(fakes.urlOpener->opened.size(), 2u);
    EXPECT_EQ(fakes.urlOpener->opened[0].toString(), PrivacyTab::privacyPolicyUrl());
    // No store front here: the second link says it opens the project's privacy page, and does.
    EXPECT_EQ(child<QAbstractButton>(tab, "storeLabel")->text(), QStringLiteral("Data practices (privacy page)"));
    EXPECT_EQ(fakes.urlOpener->opened[1].toString(), PrivacyTab::privacyPolicyUrl());
}

TEST(PrivacyTab, PolicyLinkIsTheSitesPageOrThePageInstalledWithTheApplication)
{
    EXPECT_EQ(PrivacyTab::privacyPolicyUrl(QStringLiteral("https://vesk.example")), QStringLiteral("https://vesk.example/privacy"));
    EXPECT_EQ(PrivacyTab::privacyPolicyUrl(QStringLiteral("https://vesk.example/")), QStringLiteral("https://vesk.example/privacy"));
    // No site: the installed page, found in the data folders.
    const fs::path installed = fs::path(std::getenv("XDG_DATA_HOME")) / "vesk" / "privacy.html";
    writeFile(installed, "<html></html>");
    EXPECT_EQ(PrivacyTab::privacyPolicyUrl(QString()), QUrl::fromLocalFile(QString::fromStdString(installed.string())).toString());

    // The page states what the Privacy screen states.
    const std::string page = readFile(fs::path(VESK_FIXTURES_DIR) / ".." / ".." / "resources" / "privacy.html");
    std::vector<std::string> statements{"Vesk runs entirely on your computer.",
                                        "Counts and categories only, tied to a random install ID — never to you or your hardware."};
    for (const auto& item : ShareLists::collected()) statements.push_back(item);
    for (const auto& item : ShareLists::neverCollected()) statements.push_back(item);
    for (const auto& statement : statements) EXPECT_NE(page.find(statement), std::string::npos) << statement;
}

QList<TokenLabel*> previewLines(QWidget* panel)
{
    return panel->findChildren<TokenLabel*>(QStringLiteral("previewLine"));
}

TEST(DiagnosticsExportPanel, PreviewsTheLastFourAndReportsSaveErrorsInPlace)
{
    FakeServices fakes;
    const ManualClock clock(SystemClock::shared().now()); // the report names the second it was made
    fakes.services->clock = &clock;
    auto model = fakes.makeModel();
    Window window;
    auto* panel = new DiagnosticsExportPanel(*model, &window.root);
    ASSERT_EQ(previewLines(panel).size(), 1u);
    EXPECT_EQ(previewLines(panel)[0]->text(), QStringLiteral("(no recent activity recorded yet)"));
    // The box grows with its lines, 13 in from every edge and 4 between lines, up to four.
    auto* surface = child<QWidget>(panel, "previewSurface");
    const int line = QFontMetrics(veskFont(fonts::mono, 11.5)).height();
    EXPECT_EQ(surface->height(), 26 + line);
    model->diagnostics().log("zero");
    panel->refresh();
    EXPECT_EQ(surface->height(), 26 + line); // one line, as tall as the placeholder
    EXPECT_EQ(child<TokenLabel>(panel, "lastBackupLine")->text(),
              QStringLiteral("The last backup's counts — once you've run one"));

    for (const char* line : {"one", "two", "ERR import_failed", "an err in lower case", "five", "six"})
        model->diagnostics().log(line);
    model->insights().seedLastBackup(DiagnosticsReport::LastBackup{2400, 2, 361, true});
    panel->refresh();
    const auto lines = previewLines(panel);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(surface->height(), 26 + 4 * line + 3 * 4);
    EXPECT_TRUE(lines[0]->text().endsWith(QStringLiteral(" ERR import_failed")));
    EXPECT_EQ(lines[0]->token(), Token::clayEvent);
    EXPECT_TRUE(lines[1]->text().endsWith(QStringLiteral(" an err in lower case")));
    EXPECT_EQ(lines[1]->token(), Token::textSecondary);
    EXPECT_TRUE(lines[3]->text().endsWith(QStringLiteral(" six")));
    EXPECT_EQ(child<TokenLabel>(panel, "lastBackupLine")->text(),
              QStringLiteral("The last backup — 2400 files, 2 drives, 361s"));

    // A consent change refreshes the panel: as many lines refill the same labels, colours too.
    model->diagnostics().log("seven");
    model->insights().seedConsent(true);
    ASSERT_TRUE(waitUntil([&] { return previewLines(panel).back()->text().endsWith(QStringLiteral(" seven")); }, 5000));
    EXPECT_EQ(previewLines(panel), lines);
    EXPECT_TRUE(lines[0]->text().endsWith(QStringLiteral(" an err in lower case")));
    EXPECT_EQ(lines[0]->token(), Token::textSecondary);

    // Cancel writes nothing; a save writes the rendered report; a failed one shows its error here.
    child<QAbstractButton>(panel, "save")->click();
    EXPECT_TRUE(fakes.saveLocationChooser->writes.empty());
    EXPECT_EQ(fakes.saveLocationChooser->asks.back().message,
              QStringLiteral("Choose where to save. This file contains no photos, filenames, or locations."));
    fakes.saveLocationChooser->answers.push_back(QStringLiteral("/x/Vesk-Diagnostics.txt"));
    child<QAbstractButton>(panel, "save")->click();
    ASSERT_EQ(fakes.saveLocationChooser->writes.size(), 1u);
    const std::string saved = fakes.saveLocationChooser->writes[0].bytes.toStdString();
    EXPECT_EQ(saved, model->insights().renderDiagnosticsReport());
    EXPECT_TRUE(saved.starts_with("Vesk — Diagnostics"));
    fakes.saveLocationChooser->answers.push_back(QStringLiteral("/x/Vesk-Diagnostics.txt"));
    fakes.saveLocationChooser->writeFailure = QStringLiteral("Read-only file system");
    child<QAbstractButton>(panel, "save")->click();
    EXPECT_EQ(child<TokenLabel>(panel, "errorLine")->text(),
              QStringLiteral("Could not save file: Read-only file system"));

    panel->show();
    EXPECT_EQ(panel->width(), DiagnosticsExportPanel::kWidth);
}

// A preview line wider than the box fades out under an ellipsis at the box's edge while it runs
// on; scrolled to its end, the edge is clear. Short lines show no such sign.
TEST(DiagnosticsExportPanel, ALineCutAtTheBoxEdgeShowsItGoesOn)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    Window window;
    auto* panel = new DiagnosticsExportPanel(*model, &window.root);
    model->diagnostics().log("short");
    panel->refresh();
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    auto* fade = child<QWidget>(panel, "previewRunsOn");
    auto* box = child<QScrollArea>(panel, "previewBox");
    ASSERT_TRUE(waitUntil([&] { return box->viewport()->width() > 0; }));
    EXPECT_FALSE(fade->isVisible());
    model->diagnostics().log("backup_conflicts \u00B7 605 files \u00B7 1 conflict \u00B7 1 dest \u00B7 sha-256 verified "
                             "and a good deal more to say than fits");
    panel->refresh();
    ASSERT_TRUE(waitUntil([&] { return fade->isVisible(); }));
    EXPECT_EQ(fade->geometry().right(), box->viewport()->width() - 1);
    box->horizontalScrollBar()->setValue(box->horizontalScrollBar()->maximum());
    EXPECT_FALSE(fade->isVisible());
}

// Answers the save panel from a script and writes to disk with the application's own writer.
class ScriptedDiskSaver final : public SaveLocationChooser {
public:
    std::deque<QString> answers;
    std::optional<QString> chooseSaveLocation(const QString&, const QString&) override
    {
        if (answers.empty()) return std::nullopt;
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<QString> write(const QString& path, const QByteArray& bytes) override { return disk_.write(path, bytes); }

private:
    DialogSaveLocationChooser disk_;
};

TEST(InsightsScreens, TargetsThatCannotBeWrittenShowTheErrorWhereTheSaveWasAskedAndLeaveNoFile)
{
    FakeServices fakes;
    auto saver = std::make_unique<ScriptedDiskSaver>();
    ScriptedDiskSaver* script = saver.get();
    fakes.services->saveLocationChooser = std::move(saver);
    const ManualClock clock(SystemClock::shared().now()); // the report names the second it was made
    fakes.services->clock = &clock;
    auto model = fakes.makeModel();
    Window window;
    auto* panel = new DiagnosticsExportPanel(*model, &window.root);
    auto* tab = new PrivacyTab(*model, &window.root);
    const fs::path home = std::getenv("HOME");
    writeFile(home / "blocker", "a file where a folder is expected");
    struct Target {
        QWidget* screen;
        const char* button;
        fs::path path;
    };
    for (const Target& t : {Target{panel, "save", home / "blocker" / "Vesk-Diagnostics.txt"},
                            Target{panel, "save", "/nonexistent/vesk/Vesk-Diagnostics.txt"},
                            Target{tab, "exportLog", home / "blocker" / "Vesk-Usage-Log.txt"}}) {
        script->answers.push_back(QString::fromStdString(t.path.string()));
        child<QAbstractButton>(t.screen, t.button)->click();
        auto* error = child<TokenLabel>(t.screen, "errorLine");
        EXPECT_FALSE(error->isHidden()) << t.path;
        EXPECT_TRUE(error->text().startsWith(QStringLiteral("Could not save file: "))) << error->text().toStdString();
        EXPECT_GT(error->text().size(), QStringLiteral("Could not save file: ").size()) << t.path;
        EXPECT_FALSE(fs::exists(t.path)) << t.path;
    }
    // A writable target afterwards: the report is written and the error goes.
    script->answers.push_back(QString::fromStdString((home / "Vesk-Diagnostics.txt").string()));
    child<QAbstractButton>(panel, "save")->click();
    EXPECT_EQ(readFile(home / "Vesk-Diagnostics.txt"), model->insights().renderDiagnosticsReport());
    EXPECT_TRUE(child<TokenLabel>(panel, "errorLine")->isHidden());
}

TEST(HelpFeedbackTab, OpensFeedbackOnIdeaAndShowsTheQueueWhileItHoldsMessages)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    Window window;
    auto* tab = new HelpFeedbackTab(*model, &window.root);
    window.root.show();
    EXPECT_FALSE(tab->queueCard()->isVisible());

    model->insights().presentFeedback(FeedbackMessage::Kind::problem);
    model->insights().dismissFeedback();
    child<QAbstractButton>(tab, "openFeedback")->click();
    EXPECT_EQ(model->insights().feedbackDraftKind(), FeedbackMessage::Kind::idea);
    EXPECT_TRUE(model->insights().feedbackPresented());
    child<QAbstractButton>(tab, "openDiagnostics")->click();
    EXPECT_TRUE(model->insights().diagnosticsPresented());
    EXPECT_EQ(model->insights().feedbackDraftKind(), FeedbackMessage::Kind::idea);

    model->insights().submitFeedback(FeedbackMessage::Kind::idea, "one", std::nullopt, false);
    model->insights().submitFeedback(FeedbackMessage::Kind::idea, "two", std::nullopt, false);
    ASSERT_TRUE(waitUntil([&] { return model->insights().queuedFeedbackCount() == 2; }));
    EXPECT_TRUE(tab->queueCard()->isVisible());
    const QString line = QString::fromStdString(InsightsTexts::waitingLine(2));
    EXPECT_EQ(child<TokenLabel>(tab, "queueLine")->text(), line);
    auto* tryNow = child<QAbstractButton>(tab, "tryNow");
    tryNow->click();
    tryNow->click();
    model->insights().waitForFeedback();
    QCoreApplication::processEvents();
    EXPECT_TRUE(tryNow->isEnabled());
    EXPECT_EQ(model->insights().feedback().pendingCount(), 2u);
    EXPECT_EQ(child<TokenLabel>(tab, "queueLine")->text(), line);
}

TEST(FeedbackPanel, SendsTheTrimmedMessageAndConfirmsIt)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    model->insights().presentFeedback(FeedbackMessage::Kind::problem);
    Window window;
    auto* panel = new FeedbackPanel(*model, &window.root);
    EXPECT_EQ(panel->kind(), FeedbackMessage::Kind::problem);
    auto* editor = child<QPlainTextEdit>(panel, "feedbackText");
    auto* send = child<QAbstractButton>(panel, "send");
    EXPECT_EQ(editor->placeholderText(), FeedbackPanel::placeholder(FeedbackMessage::Kind::problem));
    for (const char* blank : {"", " ", "\n\n", " \t\n"}) {
        editor->setPlainText(QString::fromUtf8(blank));
        EXPECT_FALSE(send->isEnabled()) << blank;
    }
    // Attaching diagnostics is opt-in: the switch starts off. Preview opens the report and leaves
    // the switch; a click elsewhere on the row flips it.
    EXPECT_FALSE(panel->attachDiagnostics());
    child<QAbstractButton>(panel, "preview")->click();
    EXPECT_FALSE(panel->attachDiagnostics());
    EXPECT_EQ(fakes.urlOpener->opened.size(), 1u);
    auto* row = child<QWidget>(panel, "attachRow");
    panel->show();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(panel->attachDiagnostics());
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(panel->attachDiagnostics());
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(panel->attachDiagnostics());
    // The tick only shows the state: the row under it takes its clicks, and it takes no focus.
    auto* mark = child<QAbstractButton>(panel, "attachMark");
    EXPECT_TRUE(mark->isChecked());
    EXPECT_NE(row->childAt(mark->geometry().center()), mark);
    EXPECT_EQ(mark->focusPolicy(), Qt::NoFocus);
    // From the keyboard the row is one Tab stop that Space flips, and "Preview" is the next stop.
    ASSERT_TRUE(row->focusPolicy() & Qt::TabFocus);
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    auto* email = child<QWidget>(panel, "feedbackEmail");
    email->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(email, Qt::Key_Tab);
    ASSERT_TRUE(row->hasFocus());
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_FALSE(panel->attachDiagnostics());
    EXPECT_FALSE(mark->isChecked());
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_TRUE(panel->attachDiagnostics());
    QTest::keyClick(row, Qt::Key_Tab);
    EXPECT_EQ(row->window()->focusWidget(), child<QAbstractButton>(panel, "preview"));

    panel->setKind(FeedbackMessage::Kind::idea);
    editor->setPlainText(QStringLiteral("  hi\n"));
    child<QLineEdit>(panel, "feedbackEmail")->setText(QStringLiteral("  a@example.com "));
    ASSERT_TRUE(send->isEnabled());
    send->click();
    model->insights().waitForFeedback();
    const auto queued = Json::parse(readFile(model->insights().feedback().url()));
    const FeedbackMessage message = FeedbackMessage::fromJson(queued[0]);
    EXPECT_EQ(message.text, "hi");
    EXPECT_EQ(message.email, "a@example.com");
    ASSERT_TRUE(message.diagnostics);
    EXPECT_TRUE(message.diagnostics->starts_with("Vesk — Diagnostics"));
    struct stat st {};
    ASSERT_EQ(::stat(model->insights().feedback().url().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(child<TokenLabel>(panel, "thanks")->text(), QStringLiteral("Thanks — we’ve got your idea"));
    EXPECT_EQ(child<TokenLabel>(panel, "kindTag")->text(), QStringLiteral("Idea · diagnostics attached"));
    EXPECT_EQ(child<TokenLabel>(panel, "queuedLabel")->text(), QStringLiteral("1 message queued"));

    child<QAbstractButton>(panel, "done")->click();
    EXPECT_FALSE(model->insights().feedbackPresented());
}


// The feedback sheet's header: 20 in from the sides and 16 above and below, a hairline across the
// whole sheet under it, and a plain "xmark" symbol as its close button. The unticked attach box
// shows its ring on the raised row in both themes.
TEST(FeedbackPanel, HeaderInsetRuleAndCloseGlyphAndAVisibleUntickedBox)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(int(scheme));
        FeedbackPanel panel(*model);
        applyScheme(&panel, scheme);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        auto* header = child<QWidget>(&panel, "feedbackHeader");
        auto* close = child<QAbstractButton>(&panel, "close");
        ASSERT_NE(dynamic_cast<SymbolButton*>(close), nullptr);
        EXPECT_TRUE(close->text().isEmpty());
        EXPECT_EQ(close->mapTo(header, QPoint(close->width(), 0)).x(), header->width() - 20);
        EXPECT_EQ(header->layout()->contentsMargins(), QMargins(20, 16, 20, 16));
        auto* rule = child<QWidget>(&panel, "headerRule");
        EXPECT_EQ(rule->mapTo(&panel, QPoint(0, 0)), QPoint(0, header->height()));
        EXPECT_EQ(rule->width(), panel.width());
        EXPECT_EQ(rule->height(), 1);

        // Off: the ring stands out from the row's raised fill.
        ASSERT_FALSE(panel.attachDiagnostics());
        auto* mark = child<QWidget>(&panel, "attachMark");
        const QImage image = grabImage(*mark);
        const QColor fill = color(Token::raised, scheme);
        int strongest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 255) continue;
                strongest = std::max(strongest, std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) +
                                                    std::abs(c.blue() - fill.blue()));
            }
        EXPECT_GE(strongest, 60);
    }
}

// Whether a label shows all of its text: a wrapping label is at least as tall as its text at its
// width, any other at least as wide and tall as its text.
bool showsAllText(const QLabel& label)
{
    if (label.wordWrap()) return label.height() >= label.heightForWidth(label.width());
    return label.width() >= label.sizeHint().width() && label.height() >= label.sizeHint().height();
}

// Whether a label shows its text as typed (a name like "<b>x</b>" is not read as markup).
bool showsVerbatim(const QLabel& label)
{
    return label.textFormat() == Qt::PlainText ||
           (label.textFormat() == Qt::AutoText && !Qt::mightBeRichText(label.text()));
}

TEST(ShareLists, EveryTitleAndItemIsShownWholeInTheConsentCardAndOnThePrivacyScreen)
{
    // The smallest window the app allows and its default size.
    for (const QSize size : {QSize(980, 640), QSize(1190, 672)}) {
        SCOPED_TRACE(size.height());
        FakeServices fakes;
        auto model = fakes.makeModel();
        model->insights().seedLastBackup(DiagnosticsReport::LastBackup{2418, 2, 372, true});
        Window window(size.width(), size.height());
        auto* card = new ConsentCard(*model, &window.root);
        window.root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.root));
        QTest::mouseClick(card->disclosure(), Qt::LeftButton, {}, card->disclosure()->rect().center());
        QCoreApplication::processEvents();

        // The card stays inside the window, 40 clear of its edges; what does not fit scrolls.
        const QRect box(card->card()->mapTo(&window.root, QPoint(0, 0)), card->card()->size());
        EXPECT_GE(box.top(), 40);
        EXPECT_LE(box.bottom(), size.height() - 40);
        auto* scroll = card->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        const int labels = static_cast<int>(card->findChild<QWidget*>(QStringLiteral("shareLists"))->findChildren<QLabel*>().size());
        EXPECT_EQ(labels, 10); // two titles, eight items
        for (auto* label : card->card()->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(card)) continue;
            EXPECT_TRUE(showsAllText(*label)) << label->text().toStdString() << " " << label->width() << "×"
                                              << label->height();
        }
        // Scrolled to the end, the last item and the footnote are on screen.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        const auto items = card->findChildren<QLabel*>(QStringLiteral("shareItem"));
        ASSERT_EQ(items.size(), 8);
        const QRect last(items.back()->mapTo(scroll->viewport(), QPoint(0, 0)), items.back()->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(last)) << last.y() << " " << last.height();

        // The same lists on the Privacy screen, at the width the window leaves beside the sidebar
        // (and its divider); every other wrapped text of the screen is whole too.
        QWidget detail;
        auto* layout = new QVBoxLayout(&detail);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new PrivacyTab(*model, &detail));
        detail.resize(size.width() - 233, size.height());
        detail.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&detail));
        QCoreApplication::processEvents();
        int privacyLabels = 0;
        for (auto* label : detail.findChildren<QLabel*>()) {
            const bool listed = label->objectName() == QStringLiteral("shareTitle") ||
                                label->objectName() == QStringLiteral("shareItem");
            if (listed) ++privacyLabels;
            if (!listed && !(label->wordWrap() && label->isVisibleTo(&detail))) continue;
            EXPECT_TRUE(showsAllText(*label)) << label->text().toStdString() << " " << label->width() << "×"
                                              << label->height();
        }
        EXPECT_EQ(privacyLabels, 10);
    }
}

TEST(InsightsScreens, NamesFromFilesAndCardsShowAsTyped)
{
    const std::string camera = "<b>x</b><img src=x>";
    const QString shown = QString::fromStdString(camera);
    FakeServices fakes;
    auto model = fakes.makeModel();
    model->insights().setUsageConsent(true);
    model->telemetry().track("import_finished", TelemetryKind::info, {TelemetryProperty("camera", camera)});
    model->diagnostics().log("camera=" + camera + " · 312 new");
    Window window;

    // The privacy log's row, the diagnostics preview line and the sidebar's card chip.
    auto* tab = new PrivacyTab(*model, &window.root);
    auto* panel = new DiagnosticsExportPanel(*model, &window.root);
    model->cardImport().seedSources({card("CARD", camera)});
    auto* sidebar = new VeskSidebar(*model, &window.root);
    std::vector<QLabel*> labels;
    for (QWidget* screen : {static_cast<QWidget*>(tab), static_cast<QWidget*>(panel), static_cast<QWidget*>(sidebar)}) {
        int found = 0;
        for (auto* label : screen->findChildren<QLabel*>())
            if (label->text().contains(shown)) {
                ++found;
                labels.push_back(label);
            }
        EXPECT_EQ(found, 1) << screen->objectName().toStdString();
    }
    for (auto* label : labels) {
        EXPECT_TRUE(showsVerbatim(*label)) << label->objectName().toStdString() << ": " << label->text().toStdString();
        // Drawn as typed: as wide as the whole text, not one bold letter and a picture.
        EXPECT_GE(label->sizeHint().width(), QFontMetrics(label->font()).horizontalAdvance(shown));
    }
    // The kit label is plain text unless a screen asks for its own rich text.
    EXPECT_EQ(
        TokenLabel(TokenLabel::Layout::qlabel, shown, veskFont(fonts::sans, 12, QFont::Normal), Token::textPrimary)
            .textFormat(),
        Qt::PlainText);
}

// Every text a widget tree shows: its labels and its buttons.
QStringList shownTexts(QWidget* root)
{
    QStringList texts;
    for (auto* label : root->findChildren<QLabel*>()) {
        QTextDocument doc;
        doc.setHtml(label->text());
        texts << (label->textFormat() == Qt::RichText ? doc.toPlainText() : label->text());
    }
    for (auto* button : root->findChildren<QAbstractButton*>()) texts << button->text();
    return texts;
}

TEST(InsightsScreens, TextsStayTrueOnThisSystem)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    Window window;
    auto* consent = new ConsentCard(*model, &window.root);
    QStringList texts = shownTexts(consent);
    texts << shownTexts(new PrivacyTab(*model, &window.root)) << shownTexts(new HelpFeedbackTab(*model, &window.root))
          << shownTexts(new DiagnosticsExportPanel(*model, &window.root))
          << shownTexts(new FeedbackPanel(*model, &window.root));
    const QString all = texts.join(QLatin1Char('\n'));
    for (const char* apple : {"TestFlight", "Apple ID", "Share with Developers", "Apple's", "macOS", "Mac."})
        EXPECT_FALSE(all.contains(QLatin1String(apple))) << apple;
    EXPECT_TRUE(all.contains(QStringLiteral("attach it to a bug report")) || all.contains(QStringLiteral("attach to a bug report")));
    // The consent card sends the user to the screen where the switch really is.
    EXPECT_TRUE(all.contains(QStringLiteral("You can change this anytime in Privacy.")));
    EXPECT_FALSE(all.contains(QStringLiteral("in Settings")));
    EXPECT_TRUE(all.contains(QStringLiteral("Your name, email, accounts, or a cross-app fingerprint")));
}

TEST(HelpFeedbackTab, QueueCardDrawsItsDotAndAPlainTryNowAndSaysWhatTheSheetSays)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    model->insights().submitFeedback(FeedbackMessage::Kind::idea, "one", std::nullopt, false);
    ASSERT_TRUE(waitUntil([&] { return model->insights().queuedFeedbackCount() == 1; }));
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        Window window;
        applyScheme(&window.root, scheme);
        auto* tab = new HelpFeedbackTab(*model, &window.root);
        tab->resize(900, 600);
        window.root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.root));
        QWidget* queue = tab->queueCard();
        ASSERT_TRUE(queue->isVisible());
        const QImage img = grabImage(*queue);
        auto at = [&](QWidget* w, QPoint p) { return img.pixelColor(w->mapTo(queue, p)); };
        auto* dot = child<QWidget>(queue, "queueDot");
        EXPECT_TRUE(near(at(dot, dot->rect().center()), color(Token::clayCamera, scheme), 24));
        // "Try now" is accent text on the card: no outline at its left edge.
        auto* tryNow = child<QAbstractButton>(queue, "tryNow");
        EXPECT_TRUE(near(at(tryNow, QPoint(0, tryNow->height() / 2)), color(Token::card, scheme)));
        EXPECT_TRUE(near(at(tryNow, QPoint(tryNow->width() - 1, 1)), color(Token::card, scheme)));
    }

    // The queue card and the feedback sheet say the same: queued here, nothing sent.
    Window window;
    auto* tab = new HelpFeedbackTab(*model, &window.root);
    auto* panel = new FeedbackPanel(*model, &window.root);
    const QString note = QStringLiteral("nothing is sent while no delivery is configured");
    EXPECT_TRUE(child<TokenLabel>(tab, "queueLine")->text().contains(QStringLiteral("queued on this computer")));
    EXPECT_TRUE(child<TokenLabel>(tab, "queueLine")->text().contains(note));
    EXPECT_EQ(child<TokenLabel>(panel, "queueNote")->text(), QStringLiteral("Queued on this computer · ") + note);
    EXPECT_TRUE(child<TokenLabel>(panel, "savedNote")->text().contains(note));
}

TEST(FeedbackPanel, ConfirmationIsAsTallAsItsContentWithTheStatusRowEndingInDone)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    Window window;
    applyScheme(&window.root, ColorScheme::light);
    auto* panel = new FeedbackPanel(*model, &window.root);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    const int composerHeight = panel->height();
    child<QPlainTextEdit>(panel, "feedbackText")->setPlainText(QStringLiteral("Lovely"));
    child<QAbstractButton>(panel, "send")->click();
    model->insights().waitForFeedback();
    QCoreApplication::processEvents();

    // Without a click on the attach row nothing is attached.
    const FeedbackMessage message = FeedbackMessage::fromJson(Json::parse(readFile(model->insights().feedback().url()))[0]);
    EXPECT_FALSE(message.diagnostics.has_value());
    EXPECT_EQ(child<TokenLabel>(panel, "kindTag")->text(), QStringLiteral("Idea"));

    auto* status = child<QWidget>(panel, "statusRow");
    auto* queued = child<QWidget>(panel, "queuedLabel");
    auto* done = child<QAbstractButton>(panel, "done");
    const QRect doneBox(done->mapTo(panel, QPoint(0, 0)), done->size());
    const QRect statusBox(status->mapTo(panel, QPoint(0, 0)), status->size());
    EXPECT_LT(panel->height(), composerHeight - 200);
    // The sheet ends 22 below the status row, and "Done" closes that row at its trailing edge.
    EXPECT_EQ(panel->height() - statusBox.bottom() - 1, 22);
    EXPECT_EQ(doneBox.right() + 1, panel->width() - 22);
    EXPECT_NEAR(doneBox.center().y(), QRect(queued->mapTo(panel, QPoint(0, 0)), queued->size()).center().y(), 2);

    const QImage img = grabImage(*panel);
    const ColorScheme s = ColorScheme::light;
    EXPECT_TRUE(near(img.pixelColor(statusBox.left() + 40, statusBox.top()), color(Token::hairline, s), 4));
    auto* dot = child<QWidget>(panel, "statusDot");
    EXPECT_TRUE(near(img.pixelColor(dot->mapTo(panel, dot->rect().center())), color(Token::clayCamera, s), 24));
    auto* bar = child<QWidget>(panel, "statusBar");
    EXPECT_EQ(bar->size(), QSize(1, 12));
    EXPECT_TRUE(near(img.pixelColor(bar->mapTo(panel, QPoint(0, 6))), color(Token::hairline, s), 4));
}

// A log line longer than the box wraps inside it, in the smallest window: nothing runs past the
// box's right edge, and the box grows to hold the wrapped line.
TEST(PrivacyTab, LongLogLinesWrapInsideTheBox)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    model->insights().setUsageConsent(true);
    std::vector<TelemetryProperty> properties;
    for (int i = 0; i < 8; ++i) properties.emplace_back("property_" + std::to_string(i), "value " + std::to_string(i));
    model->telemetry().track("settings_changed", TelemetryKind::info, properties);
    Window window(747, 640);
    auto* layout = new QVBoxLayout(&window.root);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tab = new PrivacyTab(*model, &window.root);
    layout->addWidget(tab);
    window.root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.root));
    tab->refresh();
    QCoreApplication::processEvents();
    auto* surface = child<QWidget>(tab, "logSurface");
    const auto labels = tab->logBox()->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    for (QLabel* label : labels) {
        if (!label->isVisible()) continue;
        const QRect onSurface(label->mapTo(surface, QPoint(0, 0)), label->size());
        EXPECT_TRUE(surface->rect().contains(onSurface))
            << label->text().toStdString() << " reaches " << onSurface.right() << "," << onSurface.bottom() << " in "
            << surface->width() << "x" << surface->height();
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
}

TEST(PrivacyTab, LinksSitBelowTheLogBoxAndPillAndBarAreDrawnAsTokens)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    model->insights().setUsageConsent(true);
    for (int i = 0; i < 12; ++i) model->telemetry().track("event_" + std::to_string(i), TelemetryKind::info, {});
    // The detail area beside the sidebar at the default window size, a narrower one, and the
    // smallest window's.
    for (const QSize size : {QSize(957, 672), QSize(760, 700), QSize(747, 640)}) {
        SCOPED_TRACE(size.width());
        Window window(size.width(), size.height());
        applyScheme(&window.root, ColorScheme::dark);
        auto* layout = new QVBoxLayout(&window.root);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* tab = new PrivacyTab(*model, &window.root);
        layout->addWidget(tab);
        window.root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.root));
        tab->refresh();
        QCoreApplication::processEvents();

        // 13 points between the log box's border and the links under it; the box holds all its rows.
        QWidget* surface = tab->logBox()->parentWidget()->parentWidget()->parentWidget();
        auto* exportButton = child<QWidget>(tab, "exportLog");
        const int boxBottom = surface->mapTo(tab, QPoint(0, surface->height())).y();
        EXPECT_EQ(exportButton->mapTo(tab, QPoint(0, 0)).y() - boxBottom, 13);
        const auto names = tab->logBox()->findChildren<TokenLabel*>(QStringLiteral("eventName"));
        ASSERT_EQ(names.size(), 12);
        EXPECT_LE(names.back()->mapTo(surface, QPoint(0, names.back()->height())).y(), surface->height() - 13);
        if (size != QSize(760, 700)) continue;


        const ColorScheme s = ColorScheme::dark;
        const QImage img = grabImage(*tab);
        auto* pill = child<TokenLabel>(tab, "statusPill");
        EXPECT_EQ(pill->font().letterSpacing(), 1);
        const QPoint pillAt = pill->mapTo(tab, QPoint(0, 0));
        EXPECT_TRUE(near(img.pixelColor(pillAt + QPoint(2, pill->height() / 2)), color(Token::accentSoftBg, s)));
        // The links lie below the fold of this window: the page is drawn whole.
        auto* bar = child<QWidget>(tab, "linkBar");
        EXPECT_EQ(bar->size(), QSize(1, 13));
        QWidget* page = bar->parentWidget();
        EXPECT_TRUE(near(grabImage(*page).pixelColor(bar->mapTo(page, QPoint(0, 6))), color(Token::hairline, s), 4));
    }
}

TEST(DiagnosticsExportPanel, PreviewFollowsLinesLoggedWhileItIsOpen)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    Window window;
    auto* panel = new DiagnosticsExportPanel(*model, &window.root);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    model->diagnostics().log("card mounted");
    EXPECT_TRUE(waitUntil([&] {
        const auto lines = previewLines(panel);
        return !lines.empty() && lines.back()->text().endsWith(QStringLiteral(" card mounted"));
    }, 5000));
}


// The gaps of the two sheets, top to bottom: nothing between a header's rule and the content,
// then each row's own space below it.
TEST(InsightsScreens, FeedbackAndDiagnosticsSheetsKeepTheirGaps)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    FeedbackPanel feedback(*model);
    feedback.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&feedback));
    // The sheet as tall as its rows at its width, so no row is pressed into the next.
    feedback.resize(feedback.width(), feedback.layout()->totalHeightForWidth(feedback.width()));
    QCoreApplication::processEvents();
    auto top = [&](QWidget& sheet, const char* name) { return child<QWidget>(&sheet, name)->mapTo(&sheet, QPoint(0, 0)).y(); };
    auto bottom = [&](QWidget& sheet, const char* name) {
        QWidget* w = child<QWidget>(&sheet, name);
        return w->mapTo(&sheet, QPoint(0, w->height())).y();
    };
    const struct {
        const char* above;
        const char* below;
        int gap;
    } feedbackGaps[] = {
        {"headerRule", "kindCaption", 0}, {"kindCaption", "chip_idea", 9},   {"chip_idea", "editorSurface", 18},
        {"editorSurface", "textHint", 6}, {"textHint", "emailSurface", 16}, {"emailSurface", "emailHint", 8},
        {"emailHint", "attachRow", 16},   {"attachRow", "send", 18},
    };
    for (const auto& g : feedbackGaps)
        EXPECT_EQ(top(feedback, g.below) - bottom(feedback, g.above), g.gap) << g.above << " → " << g.below;

    DiagnosticsExportPanel diagnostics(*model);
    diagnostics.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&diagnostics));
    // The header's 1-point rule, then "What's inside" at once.
    EXPECT_EQ(top(diagnostics, "insideCaption") - bottom(diagnostics, "diagnosticsHeader"), 1);
}

// The consent card's body, the diagnostics preview and the Privacy log box lie on their own
// surfaces, rounded: no part of them is painted in the page colour.
TEST(InsightsScreens, CardAndBoxesShowTheirSurfaceWithRoundedCorners)
{
    FakeServices fakes;
    auto model = fakes.makeModel();
    model->insights().setUsageConsent(true);
    model->telemetry().track("feature_used", TelemetryKind::info, {});
    model->diagnostics().log("one");
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        Window window;
        applyScheme(&window.root, scheme);
        auto* layout = new QVBoxLayout(&window.root);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* privacy = new PrivacyTab(*model, &window.root);
        layout->addWidget(privacy);
        auto* consent = new ConsentCard(*model, &window.root);
        auto* diagnostics = new DiagnosticsExportPanel(*model, &window.root);
        window.root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.root));
        consent->setGeometry(window.root.rect());
        consent->raise();
        privacy->refresh();
        diagnostics->refresh();
        QCoreApplication::processEvents();

        const QColor canvas = color(Token::canvas, scheme);
        const struct {
            QWidget* surface;
            QWidget* host; // drawn whole, with what lies behind the surface
            Token fill;
            int inset; // from the left edge into the surface's own padding, clear of any text
        } boxes[] = {
            {child<QWidget>(consent, "consentCardBody"), consent, Token::card, 12},
            {child<QWidget>(diagnostics, "previewSurface"), diagnostics, Token::raised, 6},
            {child<QWidget>(privacy, "logSurface"), privacy, Token::raised, 6},
        };
        for (const auto& box : boxes) {
            SCOPED_TRACE(box.surface->objectName().toStdString());
            const QImage image = grabImage(*box.host);
            const QPoint at = box.surface->mapTo(box.host, QPoint(0, 0));
            EXPECT_TRUE(near(image.pixelColor(at + QPoint(box.inset, box.surface->height() / 2)), color(box.fill, scheme), 3));
            // Just inside the bounding rectangle's corner lies the rounding: what is behind shows.
            const QColor corner = image.pixelColor(at + QPoint(2, 2));
            EXPECT_FALSE(near(corner, canvas, 3));
            EXPECT_FALSE(near(corner, color(box.fill, scheme), 3));
        }
    }
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
