/*
 * Schedules a closure on the application's thread after a delay. The delay becomes a deadline at
 * the moment of the call, so time spent waiting for a queued hand-off from another thread is
 * subtracted. The application's thread then starts a single-shot precise timer for whatever time
 * remains.
 */
#include "data/util/mainqueue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

std::chrono::nanoseconds delayFromSeconds(double seconds)
{
    // QTimer takes int milliseconds: INT_MAX / 1000 is about 2,147,483.647 seconds, roughly 24.8
    // days.
    constexpr double longestTimerSeconds = std::numeric_limits<int>::max() / 1000.0;
    if (std::isnan(seconds) || seconds <= 0) {
        return std::chrono::nanoseconds(0);
    }
    const double capped = std::min(seconds, longestTimerSeconds);
    // For example, 1.5 seconds gives 1,500,000,000 ns.
    return std::chrono::nanoseconds(static_cast<qint64>(capped * 1e9));
}

void startTimer(QObject *application, const QDeadlineTimer &deadline, std::function<void()> closure)
{
    // Round up so the closure never runs before the delay has passed.
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
    // An expired deadline gives 0 ms, so the closure runs on the next pass of the event loop. With
    // the application as context, the closure is dropped if the application is destroyed first.
    QTimer::singleShot(remaining, Qt::PreciseTimer, application, std::move(closure));
}

} // namespace

void runOnMainAfter(double seconds, std::function<void()> closure)
{
    QCoreApplication *application = QCoreApplication::instance();
    // Without an application there is no main thread loop, and an empty closure would have nothing
    // to run.
    if (!application || !closure) {
        return;
    }
    const QDeadlineTimer deadline(delayFromSeconds(seconds), Qt::PreciseTimer);
    if (QThread::currentThread() == application->thread()) {
        startTimer(application, deadline, std::move(closure));
        return;
    }
    // The timer must be started on the application's thread, so the lambda is queued there.
    QMetaObject::invokeMethod(
        application,
        [application, deadline, closure = std::move(closure)]() mutable {
            startTimer(application, deadline, std::move(closure));
        },
        Qt::QueuedConnection);
}
