// A SIGTERM (a logout) in the middle of an import quits like Quit: the run is cancelled as
// Cancel does, its session closes as cancelled and no temporary copy stays behind.
#include "CardWorkflow.h"

#include "app/shell/TerminationSignals.h"
#include "core/platform/IoFaults.h"
#include "core/store/ImportDatabase.h"

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

TEST(TerminationSignals, SigtermDuringAnImportQuitsAndTheRunEndsCancelledWithNoTemporaries)
{
    CardWorkflow w;
    w.mount("CARD", true, {{"A.MOV", std::string(12 << 20, 'a')}});
    const auto lib = w.addLibrary("Lib");
    w.model->cardImport().refreshSources();
    w.scanAndWait();

    TerminationSignals termination; // as the application makes it: a signal quits the event loop
    w.model->probe().hold("import");
    w.model->cardImport().runImport();
    const std::shared_ptr<PauseController> control = w.model->cardImport().control();
    ASSERT_TRUE(control);
    // One chunk into the copy the session sends SIGTERM; the copy then waits until the run is
    // cancelled (or the test's bound resumes it), so the file cannot finish first.
    io::Faults::onNth(io::Op::read, 2, [control] {
        control->pause();
        ::kill(::getpid(), SIGTERM);
        control->checkpoint();
    });
    w.model->probe().release("import");
    bool timedOut = false;
    QTimer bound; // goes with the test, so it cannot fire in a later one
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&] {
        timedOut = true;
        control->resume();
        QCoreApplication::quit();
    });
    bound.start(60000);
    QApplication::exec();
    ASSERT_FALSE(timedOut) << "the signal did not quit the event loop";
    // What follows the event loop in the application: the model goes, cancelling and joining.
    w.model.reset();
    io::Faults::reset();

    ImportDatabase db(supportFolder() / "imports.db");
    const auto sessions = db.recentSessions(1);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].status, "cancelled");
    for (const auto& e : std::filesystem::recursive_directory_iterator(lib))
        EXPECT_FALSE(e.is_regular_file() && e.path().parent_path().filename() != ".vesk") << e.path();
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
