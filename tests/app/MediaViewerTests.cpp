// The full-window viewer over a model with real index rows and small files: positions and day
// toasts, the ends, a day put in front, the viewer's keys (its own window only) and their removal on every
// exit path, clips on a fake player, and late thumbnail, preview and metadata results.
#include "MediaSamples.h"
#include "KeyboardMenus.h"
#include "ModelFixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/design/Animations.h"
#include "app/design/Format.h"
#include "app/media/MediaDecoder.h"
#include "app/media/QtVideoPlayer.h"
#include "app/media/ThumbnailLoader.h"
#include "app/model/ThumbnailWarmer.h"
#include "app/screens/calendar/CalendarThumb.h"
#include "app/screens/calendar/DayMediaGrid.h"
#include "app/screens/viewer/MediaViewer.h"
#include "app/screens/viewer/PhotoMetaBar.h"
#include "app/screens/viewer/PhotoStage.h"
#include "app/screens/viewer/VideoControls.h"
#include "app/screens/viewer/VideoStage.h"
#include "app/screens/viewer/ViewerColor.h"
#include "app/screens/viewer/ViewerTexts.h"
#include "app/shell/MainWindow.h"
#include "core/store/ImportDatabase.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include <QMediaPlayer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

using namespace std::chrono_literals;

Date day(int d) { return *dates::localStartOfDay(2026, 3, d); }

// A colour per file name, so a test can tell whose picture is shown.
QColor colourOf(const std::filesystem::path& file)
{
    const auto h = std::hash<std::string>{}(file.filename().string());
    return QColor(QColor::fromHsv(int(h % 360), 200, 220).rgb());
}

// Decodes nothing: a solid picture in the file's colour (thumbnails 64 × 48, previews
// 600 × 400), after an optional random delay; none for clips.
class ColourDecoder final : public MediaDecoder {
public:
    explicit ColourDecoder(int maxDelayMs = 0) : maxDelayMs_(maxDelayMs) {}
    QImage thumbnail(const std::filesystem::path& file, MediaType type) override
    {
        delay();
        if (type == MediaType::video) return {};
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colourOf(file));
        return image;
    }
    QImage preview(const std::filesystem::path& file, MediaType) override
    {
        ++previews;
        delay();
        QImage image(600, 400, QImage::Format_RGB32);
        image.fill(colourOf(file));
        return image;
    }
    std::optional<double> videoDuration(const std::filesystem::path&) override { return 1.0; }

    std::atomic<int> previews{0};

private:
    void delay()
    {
        if (maxDelayMs_ == 0) return;
        int ms;
        {
            std::lock_guard lock(mutex_);
            ms = std::uniform_int_distribution<int>(0, maxDelayMs_)(random_);
        }
        // The decoder's own working time, not a wait of the test.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    int maxDelayMs_;
    std::mutex mutex_;
    std::mt19937 random_{19};
};

// Days of March under a real folder: day d holds counts[d-1] files "DSC<dd><ii>.jpg" (a clip
// ".mp4" where the test asks for one) of 1000 × (i + 1) bytes, modified at 10:<ii> that day; a
// count of 0 stores only a sidecar.
struct Library {
    FakeServices fakes;
    std::unique_ptr<AppState> model;
    std::shared_ptr<ColourDecoder> decoder;
    std::unique_ptr<ThumbnailLoader> loader;
    std::filesystem::path root = makeFolder("library");

    explicit Library(const std::vector<int>& counts, std::set<std::pair<int, int>> clips = {}, int maxDelayMs = 0)
        : model(fakes.makeModel()), decoder(std::make_shared<ColourDecoder>(maxDelayMs))
    {
        ThumbnailLoader::Options options;
        options.diskCacheFolder.clear();
        options.decoder = decoder;
        options.trimAtStart = false;
        loader = std::make_unique<ThumbnailLoader>(options);
        model->viewer().thumbnailWarmer = std::make_shared<NoWarmer>();
        std::vector<IndexedFile> files;
        std::vector<DayStat> stats;
        for (int d = 1; d <= int(counts.size()); ++d) {
            const int n = counts[std::size_t(d - 1)];
            for (int i = 0; i < n; ++i) {
                const std::string name = fileName(d, i, clips.count({d, i}) != 0);
                writeFile(root / name, std::string(std::size_t(1000 * (i + 1)), 'x'));
                std::filesystem::last_write_time(root / name, fileTime(d, i));
                files.emplace_back(root.string(), name, day(d), 1000 * (i + 1));
            }
            if (n == 0) files.emplace_back(root.string(), "d" + std::to_string(d) + ".xmp", day(d), 1);
            stats.emplace_back(day(d), std::max(n, 1), 1);
        }
        model->database()->replaceIndex(root.string(), files, {}, stats);
        model->calendar().reloadDayStats();
    }

    struct NoWarmer final : ThumbnailWarmer {
        void warm(const ScannedFile&) override {}
    };

    static std::string fileName(int d, int i, bool clip = false)
    {
        char text[32];
        std::snprintf(text, sizeof text, "DSC%02d%02d.%s", d, i, clip ? "mp4" : "jpg");
        return text;
    }
    static Date captured(int d, int i) { return day(d) + 10h + std::chrono::minutes(i); }
    static std::filesystem::file_time_type fileTime(int d, int i)
    {
        return std::chrono::file_clock::from_sys(captured(d, i));
    }
    std::filesystem::path url(int d, int i, bool clip = false) const { return root / fileName(d, i, clip); }

    // Loads only the given days into the calendar, as the calendar screen would have.
    void loadOnly(const std::vector<int>& days)
    {
        ASSERT_TRUE(loadDays(*model, day(days.front())));
        std::map<Date, std::vector<std::filesystem::path>> files;
        for (int d : days) {
            ASSERT_TRUE(loadDays(*model, day(d)));
            files[day(d)] = model->calendar().filesByDay().at(day(d));
        }
        model->calendar().seedLoadedDays(files);
    }
};

// A 1440 × 900 window holding the viewer as the main window does.
struct Screen {
    QWidget window;
    QPointer<MediaViewer> viewer;

    explicit Screen(Library& lib)
    {
        window.resize(1440, 900);
        viewer = new MediaViewer(*lib.model, *lib.loader, &window);
        viewer->setGeometry(window.rect());
        window.show();
        QApplication::setActiveWindow(&window);
    }
    // A key pressed in this window while it is the active one.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QApplication::setActiveWindow(&window);
        QTest::keyClick(&window, key, modifiers);
    }
};

// Another window of the application with a field and a command on the Right key.
struct OtherWindow {
    QWidget window;
    QLineEdit* edit = new QLineEdit(&window);
    QAction* action = new QAction(&window);
    int triggered = 0;

    OtherWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        action->setShortcut(QKeySequence(Qt::Key_Right));
        window.addAction(action);
        QObject::connect(action, &QAction::triggered, [this] { ++triggered; });
        edit->setText(QStringLiteral("xy"));
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        edit->setFocus();
        edit->setCursorPosition(1);
    }
    // Sends the key to the window itself, where no field claims it.
    void pressOnWindow(Qt::Key key)
    {
        QApplication::setActiveWindow(&window);
        QTest::keyClick(&window, key);
    }
};

// Qt Multimedia's process-wide backend, made with the first player, keeps its device monitor's
// PulseAudio and Vulkan probes until exit: made here once with leak tracking off.
void startMediaBackend()
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    { QMediaPlayer player; }
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void saveGrab(const QImage& image, const QString& name)
{
    QByteArray dir = qgetenv("VESK_GRAB_DIR");
    if (dir.isEmpty()) dir = VESK_SCREENSHOTS_DIR;
    QDir().mkpath(QString::fromUtf8(dir));
    image.save(QString::fromUtf8(dir) + QLatin1Char('/') + name);
}

TEST(MediaViewer, PositionsToastsAndInertEnds)
{
    Library lib({5, 5, 5});
    lib.loadOnly({1, 2, 3});
    lib.model->viewer().open(lib.url(2, 0));
    Screen screen(lib);
    MediaViewer& viewer = *screen.viewer;
    EXPECT_EQ(viewer.positionText(), QStringLiteral("6 / 15"));
    EXPECT_EQ(viewer.titleText(), QStringLiteral("Monday, March 2, 2026"));
    EXPECT_FALSE(viewer.toast()) << "opening shows no toast";

    // Four steps within the day show no toast; the fifth lands on the next day.
    for (int i = 0; i < 4; ++i) viewer.handleKey(Qt::Key_Right);
    EXPECT_FALSE(viewer.toast());
    viewer.handleKey(Qt::Key_Right);
    EXPECT_EQ(viewer.positionText(), QStringLiteral("11 / 15"));
    ASSERT_TRUE(viewer.toast());
    EXPECT_EQ(*viewer.toast(), ViewerTexts::dayTitle(day(3)));
    lib.fakes.timers->advance(1499ms);
    EXPECT_TRUE(viewer.toast());
    lib.fakes.timers->advance(1ms);
    EXPECT_FALSE(viewer.toast());

    // A second day change 1 s after the first keeps the second title 1.5 s from then.
    viewer.handleKey(Qt::Key_Left);
    lib.fakes.timers->advance(1000ms);
    viewer.handleKey(Qt::Key_Right);
    EXPECT_EQ(*viewer.toast(), ViewerTexts::dayTitle(day(3)));
    lib.fakes.timers->advance(1000ms);
    EXPECT_TRUE(viewer.toast());
    lib.fakes.timers->advance(500ms);
    EXPECT_FALSE(viewer.toast());

    // The last item: Right, Space and the disabled arrow change nothing.
    for (int i = 0; i < 10; ++i) viewer.handleKey(Qt::Key_Right);
    EXPECT_EQ(viewer.positionText(), QStringLiteral("15 / 15"));
    const int reads = lib.model->calendar().dayReads();
    lib.fakes.timers->advance(2000ms);
    viewer.handleKey(Qt::Key_Space);
    viewer.nextButton()->click();
    EXPECT_EQ(viewer.positionText(), QStringLiteral("15 / 15"));
    EXPECT_FALSE(viewer.toast());
    EXPECT_EQ(lib.model->calendar().dayReads(), reads);
    EXPECT_FALSE(viewer.nextButton()->isEnabled());
    EXPECT_TRUE(viewer.previousButton()->isEnabled());

    // The disabled arrow is drawn at a quarter of its strength: it stands out far less from the
    // backdrop than the enabled one.
    const QImage window = screen.window.grab().toImage();
    auto ink = [&](QAbstractButton* arrow) {
        const QRect area = arrow->geometry();
        const QColor backdrop = ViewerColor::backdrop();
        long sum = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = window.pixelColor(x, y);
                sum += std::abs(c.red() - backdrop.red()) + std::abs(c.green() - backdrop.green()) +
                       std::abs(c.blue() - backdrop.blue());
            }
        return sum;
    };
    EXPECT_LT(ink(viewer.nextButton()), ink(viewer.previousButton()) / 2);

    // Back to the first item: Left is inert there too.
    lib.model->viewer().show(1);
    settle();
    viewer.handleKey(Qt::Key_Left);
    viewer.handleKey(Qt::Key_Left);
    EXPECT_EQ(viewer.positionText(), QStringLiteral("1 / 15"));
    EXPECT_FALSE(viewer.previousButton()->isEnabled());
}

// With animations on, the toast fades out after its time instead of vanishing.
TEST(MediaViewer, TheToastFadesOutWithAnimationsOn)
{
    Library lib({1, 1});
    lib.loadOnly({1, 2});
    lib.model->viewer().open(lib.url(1, 0));
    Screen screen(lib);
    animations::setEnabled(true);
    screen.viewer->handleKey(Qt::Key_Right);
    QWidget* label = screen.viewer->findChild<QWidget*>(QStringLiteral("viewerToast"));
    ASSERT_TRUE(label && label->isVisible());
    lib.fakes.timers->advance(1500ms);
    EXPECT_FALSE(screen.viewer->toast());
    EXPECT_TRUE(label->isVisible()) << "still fading";
    EXPECT_TRUE(waitUntil([&] { return !label->isVisible(); }, 5000));
    animations::setEnabled(false);
}

TEST(MediaViewer, SteppingBackPutsTheDayBeforeInFrontAndKeepsTheItem)
{
    Library lib({5, 10, 5});
    lib.loadOnly({2, 3});
    lib.model->viewer().open(lib.url(3, 0));
    Screen screen(lib);
    MediaViewer& viewer = *screen.viewer;
    ASSERT_EQ(viewer.positionText(), QStringLiteral("11 / 15"));

    viewer.handleKey(Qt::Key_Left);
    EXPECT_EQ(viewer.positionText(), QStringLiteral("10 / 15"));
    EXPECT_EQ(*viewer.toast(), ViewerTexts::dayTitle(day(2)));
    viewer.handleKey(Qt::Key_Left); // within 8 of the front: day 1 goes in front
    settle();
    EXPECT_EQ(viewer.positionText(), QStringLiteral("14 / 20"));
    EXPECT_EQ(viewer.current()->url, lib.url(2, 8));
    EXPECT_EQ(viewer.photoStage()->media()->url, lib.url(2, 8));
    EXPECT_EQ(viewer.metaBar()->media()->url, lib.url(2, 8));
}

TEST(MediaViewer, StepsOverADayThatYieldsNoItems)
{
    Library lib({2, 0, 2});
    lib.loadOnly({1});
    lib.model->viewer().open(lib.url(1, 1));
    Screen screen(lib);
    screen.viewer->handleKey(Qt::Key_Right);
    EXPECT_EQ(screen.viewer->current()->url, lib.url(3, 0));
    EXPECT_EQ(*screen.viewer->toast(), ViewerTexts::dayTitle(day(3)));
}

TEST(MediaViewer, TakesItsFourKeysInItsOwnWindowAndLetsTheRestPass)
{
    Library lib({5, 5});
    lib.loadOnly({1, 2});
    lib.model->viewer().open(lib.url(1, 0));
    Screen screen(lib);
    QAction command(&screen.window);
    int triggered = 0;
    command.setShortcut(QKeySequence(Qt::Key_Right));
    screen.window.addAction(&command);
    QObject::connect(&command, &QAction::triggered, [&] { ++triggered; });
    ASSERT_TRUE(screen.viewer->keyFilterInstalled());
    screen.press(Qt::Key_Right);
    EXPECT_EQ(triggered, 0) << "the command stays silent";
    EXPECT_EQ(screen.viewer->positionText(), QStringLiteral("2 / 10"));
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Space, Qt::Key_Right}) screen.press(key);
    EXPECT_EQ(screen.viewer->positionText(), QStringLiteral("4 / 10"));

    // Modifiers are not looked at; an auto-repeated press counts like one.
    screen.press(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(screen.viewer->positionText(), QStringLiteral("5 / 10"));
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&screen.window, &repeat);
    EXPECT_EQ(screen.viewer->positionText(), QStringLiteral("6 / 10"));

    // Another window keeps all its keys: its field types spaces, its command fires, Escape stays there.
    OtherWindow other;
    QTest::keyClicks(other.edit, QStringLiteral("a b"));
    EXPECT_EQ(other.edit->text(), QStringLiteral("xa by"));
    QTest::keyClick(other.edit, Qt::Key_Left);
    EXPECT_EQ(other.edit->cursorPosition(), 3);
    other.pressOnWindow(Qt::Key_Right);
    EXPECT_EQ(other.triggered, 1);
    QTest::keyClick(other.edit, Qt::Key_Escape);
    EXPECT_TRUE(lib.model->viewer().presented());
    EXPECT_EQ(screen.viewer->positionText(), QStringLiteral("6 / 10"));

    // A menu open over the viewer's own window gets its keys; closed, the viewer has them back.
    QMenu menu(&screen.window);
    menu.addAction(QStringLiteral("Reveal"));
    QApplication::setActiveWindow(&screen.window);
    menu.popup(screen.window.mapToGlobal(QPoint(100, 100)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == &menu; }, 2000));
    QTest::keyClick(&menu, Qt::Key_Right);
    QTest::keyClick(&menu, Qt::Key_Space);
    EXPECT_EQ(screen.viewer->positionText(), QStringLiteral("6 / 10"));
    menu.close();
    screen.press(Qt::Key_Right);
    EXPECT_EQ(screen.viewer->positionText(), QStringLiteral("7 / 10"));

    screen.press(Qt::Key_Escape);
    EXPECT_FALSE(lib.model->viewer().presented());
    EXPECT_FALSE(screen.viewer->keyFilterInstalled());
}

// The feedback sheet opened from the menu over the open viewer types spaces and keeps Escape.
TEST(MediaViewer, ASheetOverTheViewerKeepsItsKeys)
{
    Library lib({3});
    lib.loadOnly({1});
    auto window = std::make_unique<MainWindow>(*lib.model, ColorScheme::dark, nullptr);
    window->show();
    QApplication::setActiveWindow(window.get());
    lib.model->viewer().open(lib.url(1, 0));
    settle();
    auto* viewer = dynamic_cast<MediaViewer*>(window->layer(4));
    ASSERT_TRUE(viewer);
    window->findChild<QAction*>(QStringLiteral("sendFeedbackAction"))->trigger();
    settle();
    auto* sheet = window->findChild<QDialog*>(QStringLiteral("sheet_FeedbackPanel"));
    ASSERT_TRUE(sheet);
    QApplication::setActiveWindow(sheet);
    auto* text = sheet->findChild<QPlainTextEdit*>(QStringLiteral("feedbackText"));
    ASSERT_TRUE(text);
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("a b c"));
    EXPECT_EQ(text->toPlainText(), QStringLiteral("a b c"));
    QTest::keyClick(text, Qt::Key_Left);
    EXPECT_EQ(text->textCursor().position(), 4);
    EXPECT_EQ(viewer->positionText(), QStringLiteral("1 / 3"));
    QTest::keyClick(text, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(lib.model->viewer().presented()) << "Escape belonged to the sheet";
    lib.model->viewer().close();
    settle();
}

// Every way the viewer goes leaves no key behind; reopened, one press is one step.
TEST(MediaViewer, EveryExitPathRemovesTheKeyFilter)
{
    struct Exit {
        const char* name;
        std::function<void(Library&, std::unique_ptr<Screen>&, OtherWindow&)> leave;
    };
    const std::vector<Exit> exits{
        {"Close button", [](Library&, std::unique_ptr<Screen>& s, OtherWindow&) { s->viewer->closeButton()->click(); settle(); }},
        {"Escape", [](Library&, std::unique_ptr<Screen>& s, OtherWindow&) { s->press(Qt::Key_Escape); }},
        {"flag cleared elsewhere", [](Library& l, std::unique_ptr<Screen>&, OtherWindow&) { l.model->viewer().close(); }},
        {"viewer destroyed", [](Library&, std::unique_ptr<Screen>& s, OtherWindow&) { delete s->viewer.data(); }},
        {"window destroyed", [](Library&, std::unique_ptr<Screen>& s, OtherWindow&) { s.reset(); }},
    };
    for (const Exit& exit : exits) {
        SCOPED_TRACE(exit.name);
        Library lib({5});
        lib.loadOnly({1});
        OtherWindow other;
        lib.model->viewer().open(lib.url(1, 0));
        auto screen = std::make_unique<Screen>(lib);
        exit.leave(lib, screen, other);
        EXPECT_FALSE(lib.model->viewer().presented() && screen && screen->viewer && screen->viewer->keyFilterInstalled());

        other.edit->setFocus();
        other.edit->setCursorPosition(1);
        QTest::keyClick(other.edit, Qt::Key_Right);
        QTest::keyClick(other.edit, Qt::Key_Space);
        EXPECT_EQ(other.edit->text(), QStringLiteral("xy ")) << "Right and Space reached the field";
        other.pressOnWindow(Qt::Key_Right);
        EXPECT_EQ(other.triggered, 1);
        if (screen) {
            QAction command(&screen->window);
            int triggered = 0;
            command.setShortcut(QKeySequence(Qt::Key_Right));
            screen->window.addAction(&command);
            QObject::connect(&command, &QAction::triggered, [&] { ++triggered; });
            screen->press(Qt::Key_Right);
            EXPECT_EQ(triggered, 1) << "the viewer's own window has its Right key back";
        }

        if (screen && screen->viewer) {
            lib.model->viewer().open(lib.url(1, 0));
            settle();
            ASSERT_TRUE(screen->viewer->keyFilterInstalled());
            screen->press(Qt::Key_Right);
            EXPECT_EQ(screen->viewer->positionText(), QStringLiteral("2 / 5"));
        }
    }
}

// In the main window the viewer is a layer over everything; Escape and Close take it away,
// and its keys with it.
TEST(MediaViewer, TheMainWindowsLayerGoesWithEscapeAndClose)
{
    Library lib({3});
    lib.loadOnly({1});
    auto* window = new MainWindow(*lib.model, ColorScheme::dark, nullptr);
    window->show();
    OtherWindow other;
    for (const char* how : {"Escape", "Close"}) {
        SCOPED_TRACE(how);
        lib.model->viewer().open(lib.url(1, 0));
        QPointer<QWidget> layer = window->layer(4);
        ASSERT_TRUE(layer && dynamic_cast<MediaViewer*>(layer.data()));
        EXPECT_EQ(layer->geometry(), window->centralWidget()->rect());
        QApplication::setActiveWindow(window);
        if (std::string(how) == "Escape") QTest::keyClick(window, Qt::Key_Escape);
        else static_cast<MediaViewer*>(layer.data())->closeButton()->click();
        settle();
        EXPECT_FALSE(lib.model->viewer().presented());
        EXPECT_TRUE(layer.isNull());
        other.edit->setFocus();
        other.edit->setCursorPosition(1);
        QTest::keyClick(other.edit, Qt::Key_Right);
        EXPECT_EQ(other.edit->cursorPosition(), 2);
    }
    delete window;
}

TEST(MediaViewer, ClipsGetAPlayerOfTheirOwnThatNeverStartsByItself)
{
    Library lib({4}, {{1, 1}, {1, 2}});
    lib.loadOnly({1});
    lib.model->viewer().open(lib.url(1, 1, true));
    Screen screen(lib);
    MediaViewer& viewer = *screen.viewer;
    FakeVideoPlayerFactory& players = *lib.fakes.videoPlayers;

    ASSERT_EQ(players.made.size(), 1u);
    QPointer<FakeVideoPlayer> first = players.last();
    EXPECT_EQ(first->source, lib.url(1, 1, true));
    EXPECT_EQ(first->plays, 0) << "no autoplay";
    EXPECT_EQ(viewer.metaBar(), nullptr) << "clips have no metadata bar";
    ASSERT_NE(viewer.videoStage(), nullptr);
    VideoControls* controls = viewer.videoStage()->controls();
    EXPECT_TRUE(controls->isVisible()) << "paused: the controls show";
    for (QWidget* w : controls->findChildren<QWidget*>()) EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();

    // Space plays and pauses without moving.
    viewer.handleKey(Qt::Key_Space);
    EXPECT_TRUE(first->isPlaying());
    EXPECT_EQ(viewer.positionText(), QStringLiteral("2 / 4"));
    // Playing: the controls leave, come back for 2 s after the mouse moves.
    EXPECT_FALSE(controls->isVisible());
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 50), QPointF(50, 50), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewer.videoStage(), &move);
    EXPECT_TRUE(controls->isVisible());
    lib.fakes.timers->advance(VideoStage::kControlsLinger);
    EXPECT_FALSE(controls->isVisible());
    viewer.handleKey(Qt::Key_Space);
    EXPECT_FALSE(first->isPlaying());
    EXPECT_TRUE(controls->isVisible());

    // The controls drive the player.
    first->setDuration(5000);
    first->setPosition(1000);
    EXPECT_EQ(controls->timeText(), QStringLiteral("0:01 / 0:05"));
    controls->playButton()->click();
    EXPECT_TRUE(first->isPlaying());
    controls->muteButton()->click();
    EXPECT_TRUE(first->isMuted());
    // A click on the bar beside the handle seeks to that point, not by a page step.
    QSlider* seek = controls->slider();
    ASSERT_GT(seek->width(), 100);
    QTest::mouseClick(seek, Qt::LeftButton, {}, QPoint(seek->width() * 3 / 4, seek->height() / 2));
    EXPECT_NEAR(double(first->position()), 3750.0, 500.0);
    EXPECT_EQ(seek->value(), int(first->position()));

    // The next clip gets a new player; the old one is paused and dropped.
    viewer.handleKey(Qt::Key_Right);
    settle();
    ASSERT_EQ(players.made.size(), 2u);
    EXPECT_TRUE(first.isNull());
    QPointer<FakeVideoPlayer> second = players.last();
    EXPECT_EQ(second->plays, 0);
    second->play();

    // A photo drops it after pausing it; the bar comes back, made anew.
    viewer.handleKey(Qt::Key_Right);
    settle();
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(viewer.player(), nullptr);
    ASSERT_NE(viewer.metaBar(), nullptr);
    EXPECT_EQ(viewer.metaBar()->media()->url, lib.url(1, 3));

    // Leaving while a clip plays stops it.
    viewer.handleKey(Qt::Key_Left);
    QPointer<FakeVideoPlayer> third = players.last();
    third->play();
    lib.model->viewer().close();
    settle();
    EXPECT_TRUE(third.isNull());
}

// The calendar's tile of a one-second clip, loaded through the model's capture-time look-up and
// the thumbnail loader's durations: its capture time on the left, "▶ 0:01" on the right.
TEST(MediaViewer, TheDayGridTileOfAOneSecondClipShowsItsPlayMarkAndLength)
{
    Library lib({2}, {{1, 1}});
    lib.loadOnly({1});
    const std::vector<CalendarMediaItem> items = lib.model->calendar().itemsByDay().at(day(1));
    ASSERT_EQ(items.size(), 2u);
    DayMediaGrid grid(*lib.model, DayMediaGrid::defaultLoaders(*lib.model, *lib.loader));
    grid.resize(600, 400);
    grid.show();
    grid.setItems(items);
    const CalendarMediaItem& clip = items[0].mediaType == MediaType::video ? items[0] : items[1];
    const CalendarMediaItem& still = items[0].mediaType == MediaType::video ? items[1] : items[0];
    ASSERT_EQ(clip.primary, lib.url(1, 1, true));
    ASSERT_TRUE(waitUntil([&] { return grid.pendingPaths().empty(); }));

    const CalendarThumb::Loaded* loaded = grid.loaded(clip.id());
    ASSERT_TRUE(loaded && loaded->duration);
    EXPECT_EQ(CalendarThumb::durationText(clip, *loaded), QStringLiteral("0:01"));
    EXPECT_EQ(CalendarThumb::captionText(clip, *loaded), QStringLiteral("10:01 AM"));
    EXPECT_EQ(CalendarThumb::durationText(still, *grid.loaded(still.id())), QString());

    // The mark and the length are painted in white on the caption strip; a still has neither.
    const QImage shot = grid.viewport()->grab().toImage();
    saveGrab(shot, QStringLiteral("day-grid-clip.png"));
    auto brightIn = [&](const QRectF& r) {
        int n = 0;
        const QRect area = r.toAlignedRect().intersected(shot.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) n += QColor(shot.pixel(x, y)).lightness() > 200;
        return n;
    };
    const auto tile = [&](const CalendarMediaItem& item) { return QRectF(grid.tileViewportRect(item.id())); };
    const auto layout = CalendarThumb::captionLayout(tile(clip), clip, *loaded);
    EXPECT_GT(brightIn(layout.mark), 4);
    EXPECT_GT(brightIn(layout.duration), 4);
    const auto stillLayout = CalendarThumb::captionLayout(tile(still), still, *grid.loaded(still.id()));
    EXPECT_TRUE(stillLayout.mark.isEmpty() && stillLayout.duration.isEmpty());
}

TEST(MediaViewer, TheStageMenuRevealsTheFileAndItsRaw)
{
    Library lib({1});
    lib.loadOnly({1});
    lib.model->viewer().open(lib.url(1, 0));
    Screen screen(lib);
    ViewerMedia media = *screen.viewer->current();
    std::unique_ptr<QMenu> plain(screen.viewer->mediaMenu(media, nullptr));
    ASSERT_EQ(plain->actions().size(), 1);
    EXPECT_EQ(plain->actions()[0]->text(), QStringLiteral("Open in Files"));
    media.raw = lib.root / "DSC0100.ARW";
    std::unique_ptr<QMenu> paired(screen.viewer->mediaMenu(media, nullptr));
    ASSERT_EQ(paired->actions().size(), 2);
    paired->actions()[1]->trigger();
    auto* reveal = static_cast<FakeReveal*>(lib.model->services().reveal.get());
    EXPECT_EQ(reveal->revealed, QStringList{QString::fromStdString((lib.root / "DSC0100.ARW").string())});
}

// The stage's menu from the keyboard: the Menu key, Shift+F10 and a keyboard context-menu event on
// the open viewer each open it at the stage, for the item shown.
TEST(MediaViewer, TheStageMenuOpensFromTheKeyboard)
{
    Library lib({3});
    lib.loadOnly({1});
    lib.model->viewer().open(lib.url(1, 1));
    Screen screen(lib);
    settle();
    auto* reveal = static_cast<FakeReveal*>(lib.model->services().reveal.get());
    const auto focus = [&]() -> QWidget* {
        QWidget* w = screen.window.focusWidget();
        return w ? w : screen.viewer.data();
    };
    for (const KeyboardMenuOpener& opener : keyboardMenuOpeners(focus)) {
        SCOPED_TRACE(opener.name);
        QApplication::setActiveWindow(&screen.window);
        opener.open();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu && menu->objectName() == "stageMenu");
        EXPECT_TRUE(QRect(screen.window.mapToGlobal(screen.viewer->stageRect().topLeft()), screen.viewer->stageRect().size())
                        .contains(menu->pos()));
        const auto actions = menu->actions();
        ASSERT_EQ(actions.size(), 1);
        EXPECT_EQ(actions[0]->text(), QStringLiteral("Open in Files"));
        reveal->revealed.clear();
        actions[0]->trigger();
        menu->close();
        EXPECT_EQ(reveal->revealed, QStringList{QString::fromStdString(lib.url(1, 1).string())});
        settle();
    }
    EXPECT_TRUE(lib.model->viewer().presented());
}

// Twenty photos paged through faster than their decodes (random delays): what stays on screen is
// the last photo's picture, time, camera and size.
TEST(MediaViewer, FastPagingEndsOnTheLastPhotosPictureAndFacts)
{
    Library lib({20}, {}, 15);
    lib.loadOnly({1});
    lib.model->viewer().open(lib.url(1, 0));
    Screen screen(lib);
    MediaViewer& viewer = *screen.viewer;
    for (int i = 0; i < 19; ++i) {
        viewer.handleKey(Qt::Key_Right);
        if (i % 3 == 0) QCoreApplication::processEvents();
    }
    const auto last = lib.url(1, 19);
    PhotoStage* stage = viewer.photoStage();
    PhotoMetaBar* bar = viewer.metaBar();
    ASSERT_TRUE(waitUntil([&] { return stage->showsPreview() && bar->time() && bar->size(); }));
    EXPECT_EQ(stage->media()->url, last);
    EXPECT_EQ(stage->imagePath(), last);
    EXPECT_EQ(QColor(stage->image().pixel(0, 0)), colourOf(last));
    EXPECT_EQ(stage->image().width(), 600);
    EXPECT_EQ(bar->parts(), (QStringList{QStringLiteral("DSC0119.jpg"), DateText::shortTime(Library::captured(1, 19)),
                                         QStringLiteral("Sony"), format::bytes(20000)}));
    // Late results of the photos left never replace these.
    lib.loader->waitForIdle();
    settle();
    EXPECT_EQ(lib.loader->previewsInFlight(), 0);
    EXPECT_EQ(QColor(stage->image().pixel(0, 0)), colourOf(last));
    EXPECT_EQ(bar->time(), DateText::shortTime(Library::captured(1, 19)));
    // The picture is kept scaled for the stage: a paint only copies it.
    const QSize fitted = QSize(600, 400).scaled(stage->size(), Qt::KeepAspectRatio);
    ASSERT_TRUE(waitUntil([&] { return stage->scaledForSize(); }));
    EXPECT_EQ(stage->scaledImage().size(), fitted);
}

// Grabs of a photo with its bar and of a clip with its controls, for looking at.
TEST(MediaViewer, GrabsOfAPhotoAndAClip)
{
    Library lib({3}, {{1, 1}});
    lib.loadOnly({1});
    lib.model->calendar().seedEvents({LibraryEvent{1, "Goa trip", day(1), day(2), "#E5484D"}});
    lib.model->viewer().open(lib.url(1, 0));
    Screen screen(lib);
    MediaViewer& viewer = *screen.viewer;
    ASSERT_TRUE(waitUntil([&] {
        return viewer.photoStage()->showsPreview() && viewer.photoStage()->scaledForSize() && viewer.metaBar()->time() &&
               viewer.metaBar()->size();
    }));
    EXPECT_EQ(viewer.eventText(), QStringLiteral("Goa trip"));
    QImage photo = screen.window.grab().toImage();
    const QPoint centre = viewer.stageRect().center();
    EXPECT_EQ(QColor(photo.pixel(centre)), colourOf(lib.url(1, 0)));
    EXPECT_EQ(QColor(photo.pixel(3, 3)), ViewerColor::backdrop());
    saveGrab(photo, QStringLiteral("viewer-photo.png"));

    viewer.handleKey(Qt::Key_Right);
    settle();
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(QColor(40, 90, 160));
    lib.fakes.videoPlayers->last()->setDuration(61000);
    lib.fakes.videoPlayers->last()->setPosition(12000);
    lib.fakes.videoPlayers->last()->showFrame(frame);
    QImage clip = screen.window.grab().toImage();
    const QRect frameRect = viewer.videoStage()->frameRect().translated(viewer.stageRect().topLeft());
    EXPECT_EQ(QColor(clip.pixel(frameRect.topLeft() + QPoint(5, 5))), QColor(40, 90, 160));
    EXPECT_TRUE(viewer.videoStage()->controls()->isVisible());
    saveGrab(clip, QStringLiteral("viewer-video.png"));
}

// The real player shows a clip's first frame on the stage before Play, without playing it.
TEST(MediaViewer, RealPlayerShowsTheFirstFrameBeforePlay)
{
    Library lib({2}, {{1, 0}});
    const QColor red(220, 30, 30);
    ASSERT_TRUE(samples::writeClip(lib.url(1, 0, true), QSize(320, 240), 25, 25, [&](int) {
        return samples::solidImage(QSize(320, 240), red);
    }));
    startMediaBackend();
    lib.fakes.services->videoPlayers = std::make_unique<QtVideoPlayerFactory>();
    lib.loadOnly({1});
    lib.model->viewer().open(lib.url(1, 0, true));
    Screen screen(lib);
    MediaViewer& viewer = *screen.viewer;
    QPointer<VideoPlayer> player = viewer.player();
    ASSERT_NE(player, nullptr);
    auto redShown = [&] {
        if (viewer.videoStage()->frameRect().isEmpty()) return false;
        const QImage grab = viewer.videoStage()->grab().toImage();
        return samples::near(QColor(grab.pixel(viewer.videoStage()->frameRect().center())), red);
    };
    const bool before = waitUntil(redShown, 5000);
    EXPECT_FALSE(player->isPlaying()) << "showing the first frame never starts playback";
    if (!before) {
        // Tell a missing video backend from a stage that waits for Play.
        viewer.handleKey(Qt::Key_Space);
        if (!waitUntil(redShown, 10000)) GTEST_SKIP() << "no video backend could play the clip here";
        ADD_FAILURE() << "the clip's picture appeared only after Play";
    }
}

// The real player on a one-second clip: Space shows its frames on the stage, Space pauses, a
// photo step drops the player. Skipped, with the backend's words, where no backend can play.
TEST(MediaViewer, RealPlayerPaintsFramesPausesAndIsDropped)
{
    Library lib({2}, {{1, 0}});
    const QColor red(220, 30, 30);
    ASSERT_TRUE(samples::writeClip(lib.url(1, 0, true), QSize(320, 240), 25, 25, [&](int) {
        return samples::solidImage(QSize(320, 240), red);
    }));
    startMediaBackend();
    lib.fakes.services->videoPlayers = std::make_unique<QtVideoPlayerFactory>();
    lib.loadOnly({1});
    lib.model->viewer().open(lib.url(1, 0, true));
    Screen screen(lib);
    MediaViewer& viewer = *screen.viewer;
    QPointer<VideoPlayer> player = viewer.player();
    ASSERT_NE(player, nullptr);
    QString error;
    QObject::connect(player, &VideoPlayer::errorOccurred, [&](const QString& message) { error = message; });

    viewer.handleKey(Qt::Key_Space);
    const bool painted = waitUntil(
        [&] {
            if (!error.isEmpty() || viewer.videoStage()->frameRect().isEmpty()) return !error.isEmpty();
            const QImage grab = viewer.videoStage()->grab().toImage();
            return samples::near(QColor(grab.pixel(viewer.videoStage()->frameRect().center())), red);
        },
        10000);
    if (!painted || !error.isEmpty())
        GTEST_SKIP() << "no video backend could play the clip here: "
                     << (error.isEmpty() ? player->errorString() : error).toStdString();
    EXPECT_NE(QColor(viewer.videoStage()->grab().toImage().pixel(viewer.videoStage()->frameRect().center())),
              ViewerColor::backdrop());

    viewer.handleKey(Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return !player->isPlaying(); }, 10000));
    EXPECT_EQ(viewer.positionText(), QStringLiteral("1 / 2"));

    viewer.handleKey(Qt::Key_Right);
    EXPECT_TRUE(waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return player.isNull();
        },
        10000));
    EXPECT_EQ(viewer.player(), nullptr);
}

TEST(ViewerTexts, ClockAndPositions)
{
    const std::vector<std::pair<double, const char*>> clocks{
        {0, "0:00"}, {59.4, "0:59"}, {59.5, "1:00"}, {3725, "62:05"}, {-3, "0:00"}, {std::nan(""), "0:00"}};
    for (const auto& [seconds, text] : clocks) EXPECT_EQ(ViewerTexts::clock(seconds), QString::fromUtf8(text)) << seconds;
    EXPECT_EQ(ViewerTexts::playback(1499, 5000), QStringLiteral("0:01 / 0:05"));
    EXPECT_EQ(ViewerTexts::position(0, 1), QStringLiteral("1 / 1"));
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
