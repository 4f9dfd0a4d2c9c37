// Entry point of the desktop application.
#include "app/shell/SingleInstance.h"
#include "app/shell/TerminationSignals.h"
#include "app/shell/VeskApp.h"

#include <QApplication>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // One copy per import database: a second launch shows the running copy's window and ends,
    // before it touches any store. Preview launches (demonstrations, screenshots) run side by
    // side and never take the user's lock.
    std::unique_ptr<vesk::SingleInstance> instance;
    if (vesk::LaunchEnvironment::read().takesInstanceLock()) {
        if (const auto folder = vesk::SingleInstance::defaultFolder())
            instance = std::make_unique<vesk::SingleInstance>(*folder);
        if (instance && instance->acquire() == vesk::SingleInstance::Role::second) {
            if (instance->askRunningCopyToShow()) return 0;
            std::fputs("vesk: another copy is running but does not answer\n", stderr);
            return 1;
        }
    }
    // A logout's SIGTERM (and SIGINT, SIGHUP) quits like Quit: running jobs are cancelled and
    // joined as the application ends. Made before the application and gone after it, so a signal
    // during its start or its end is handled too.
    vesk::TerminationSignals termination;
    vesk::VeskApp vesk;
    if (instance) instance->setOnShowRequested([&vesk] { vesk.openMainWindow(); });
    vesk.start();
    return QApplication::exec();
}
