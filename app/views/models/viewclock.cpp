/*
 * Implements the two clocks declared in the header. The steady clock wraps each timer in a precise
 * QTimer whose seconds are rounded to whole milliseconds. The manual clock keeps its timers in a
 * list of guarded pointers and fires them from advance(), one at a time and earliest due first,
 * moving its time to each due moment before emitting. A manual timer's due time is fixed by
 * start() from the clock's time at that moment, so a set() before start() shifts when it fires.
 */
#include "app/views/models/viewclock.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

class SteadyTimer final : public ClockTimer
{
public:
    explicit SteadyTimer(QObject *parent)
        : ClockTimer(parent)
    {
        // The status icon's animation ticks every 1/60 s; a coarse timer would stutter.
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
    }

    void start(double seconds, bool repeating) override
    {
        m_timer.setSingleShot(!repeating);
        // Negative seconds count as zero, and the rest is rounded to the nearest millisecond: 1/60
        // s (0.01666…) becomes 17 ms.
        m_timer.start(static_cast<int>(std::lround(std::max(0.0, seconds) * 1000.0)));
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

ViewClock *ViewClock::steady()
{
    // A function-local static is made on the first call and kept until exit; its elapsed timer
    // starts then, so now() counts from that first call.
    static SteadyViewClock clock;
    return &clock;
}

ClockTimer *SteadyViewClock::createTimer(QObject *parent)
{
    return new SteadyTimer(parent);
}

ManualViewClock::Timer::Timer(ManualViewClock *clock, QObject *parent)
    : ClockTimer(parent)
    , m_clock(clock)
{}

void ManualViewClock::Timer::start(double seconds, bool repeating)
{
    m_interval = seconds;
    m_repeating = repeating;
    m_due = m_clock->now() + seconds;
    m_active = true;
}

ClockTimer *ManualViewClock::createTimer(QObject *parent)
{
    auto *timer = new Timer(this, parent);
    // Entries whose timers were deleted have gone null through QPointer and are dropped here, so
    // the list does not keep growing with dead entries.
    m_timers.removeAll(nullptr);
    m_timers.append(timer);
    return timer;
}

void ManualViewClock::advance(double seconds)
{
    // The 1e-9 slack lets a timer due exactly at the end fire despite rounding in m_now + seconds;
    // it is taken off again when the loop ends.
    const double end = m_now + seconds + 1e-9;
    while (Timer *next = nextDue(end)) {
        // The max keeps the time from going backwards when a timer was due before the current
        // time, for example after set() moved the clock past it.
        m_now = std::max(m_now, next->m_due);
        // A repeating timer moves on by at least 1e-6 s, so a zero interval cannot loop forever;
        // interval 0.5 started at 1000 fires at 1000.5 and 1001.0 during advance(1.2), and the
        // time ends at 1001.2.
        if (next->m_repeating)
            next->m_due += std::max(next->m_interval, 1e-6);
        else
            next->m_active = false;
        // State is updated before emitting, so a slot may stop or restart the timer; a restart
        // takes its due time from now(), which is already this due moment.
        emit next->timeout();
    }
    m_now = end - 1e-9;
}

int ManualViewClock::activeTimerCount() const
{
    return static_cast<int>(std::count_if(m_timers.begin(), m_timers.end(),
                                          [](const QPointer<Timer> &timer) { return timer && timer->isActive(); }));
}

QList<double> ManualViewClock::activeIntervals() const
{
    QList<double> intervals;
    for (const auto &timer : m_timers) {
        if (timer && timer->isActive())
            intervals.append(timer->interval());
    }
    return intervals;
}

ManualViewClock::Timer *ManualViewClock::nextDue(double end) const
{
    Timer *next = nullptr;
    for (const auto &timer : m_timers) {
        // The strict < keeps the earliest-made timer among equal due times, because m_timers is in
        // creation order.
        if (timer && timer->m_active && timer->m_due <= end && (!next || timer->m_due < next->m_due))
            next = timer;
    }
    return next;
}
