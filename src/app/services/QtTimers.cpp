/*
 * Passes single shots straight to QTimer::singleShot, with or without a context, and wraps each
 * repeating timer in a handle that owns a QTimer parented to the context, so either the context or
 * the handle can end it.
 */
#include "app/services/QtTimers.h"

#include <QPointer>
#include <QTimer>

namespace vesk {
namespace {

class QtRepeatingTimer final : public RepeatingTimer {
public:
    QtRepeatingTimer(std::chrono::milliseconds interval, QObject* context, std::function<void()> fn)
        : timer_(new QTimer(context))
    {
        // The timer is a child of the context, so it goes with it; the handle then holds a null pointer.
        QObject::connect(timer_, &QTimer::timeout, context ? context : timer_.data(), std::move(fn));
        timer_->start(interval);
    }
    // QPointer is null once the context has deleted the timer, and deleting null does nothing;
    // with no context the handle is the timer's only owner.
    ~QtRepeatingTimer() override { delete timer_.data(); }
    void stop() override
    {
        if (timer_) timer_->stop();
    }
    bool isActive() const override { return timer_ && timer_->isActive(); }

private:
    QPointer<QTimer> timer_;
};

} // namespace

void QtTimers::singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn)
{
    if (context) QTimer::singleShot(delay, context, std::move(fn));
    else QTimer::singleShot(delay, std::move(fn));
}

std::unique_ptr<RepeatingTimer> QtTimers::repeating(std::chrono::milliseconds interval, QObject* context,
                                                    std::function<void()> fn)
{
    return std::make_unique<QtRepeatingTimer>(interval, context, std::move(fn));
}

} // namespace vesk
