#pragma once
// SIGTERM (logout, shutdown), SIGINT and SIGHUP end the application the way its Quit does: the
// event loop stops, and the model then cancels its running jobs as Cancel does and joins their
// threads, so an import session closes as cancelled and its temporary files go at once instead
// of waiting for the next start. The handler only writes the signal's number into a pipe (all it
// may do inside a signal handler); the GUI thread reads it through a socket notifier.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace vesk {

class TerminationSignals : public QObject {
public:
    // Installs the handlers; onSignal runs on this object's (the GUI) thread once per signal
    // received. By default it quits the application's event loop.
    explicit TerminationSignals(std::function<void(int signal)> onSignal = quitApplication, QObject* parent = nullptr);
    // Puts the earlier handlers back.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    static void quitApplication(int signal);

private:
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace vesk
