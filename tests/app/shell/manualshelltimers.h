/*
 * Keeps every created timer as a QPointer, so timers deleted by their parents simply drop out of
 * the checks. The shared clock now() starts at 100 and moves only in advance(). start() measures a
 * timer's due time from that clock. advance() repeatedly takes the earliest active timer due
 * before the end. It then sets the clock to that timer's due time, reschedules or deactivates it,
 * and emits timeout.
 */
#pragma once

#include "app/shell/shelltimers.h"

#include <QList>
#include <QPointer>
#include <algorithm>
#include <cmath>

// Timers that fire only when a test moves the time with advance(); each due timer fires in time
// order, repeating ones as often as their interval fits.
class ManualShellTimers final : public ShellTimers
{
public:
    class Timer final : public ShellTimer
    {
    public:
        Timer(ManualShellTimers *owner, QObject *parent)
            : ShellTimer(parent)
            , m_owner(owner)
        {}
        void start(double seconds, bool repeating) override
        {
            m_interval = seconds;
            m_repeating = repeating;
            // Uses the clock of the firing moment, so a timer restarted inside a timeout handler
            // counts from that timer's due time.
            m_due = m_owner->now() + seconds;
            m_active = true;
        }
        void stop() override { m_active = false; }
        bool isActive() const override { return m_active; }
        double interval() const { return m_interval; }

    private:
        friend class ManualShellTimers;
        ManualShellTimers *m_owner;
        double m_interval = 0;
        double m_due = 0;
        bool m_repeating = false;
        bool m_active = false;
    };

    ShellTimer *createTimer(QObject *parent) override
    {
        auto *timer = new Timer(this, parent);
        m_timers.append(timer);
        return timer;
    }
    double now() const override { return m_now; }

    // Moves the time forward by `seconds`, firing what falls due on the way.
    void advance(double seconds)
    {
        // The 1e-9 slack lets a timer whose due time lands on the end through rounding still fire.
        // The last line removes it.
        const double end = m_now + seconds + 1e-9;
        while (Timer *next = nextDue(end)) {
            // The max keeps the clock from running backwards for a timer due before the current
            // time.
            m_now = std::max(m_now, next->m_due);
            if (next->m_repeating)
                next->m_due += std::max(next->m_interval, 1e-6);
            else
                next->m_active = false;
            // State is updated before the emit, so a handler's stop() or start() wins.
            emit next->timeout();
        }
        m_now = end - 1e-9;
    }

    int activeTimerCount() const
    {
        return static_cast<int>(std::count_if(m_timers.begin(), m_timers.end(),
                                              [](const QPointer<Timer> &t) { return t && t->isActive(); }));
    }
    QList<double> activeIntervals() const
    {
        QList<double> intervals;
        for (const auto &timer : m_timers)
            if (timer && timer->isActive())
                intervals.append(timer->interval());
        return intervals;
    }

private:
    Timer *nextDue(double end) const
    {
        Timer *next = nullptr;
        for (const auto &timer : m_timers)
            if (timer && timer->m_active && timer->m_due <= end && (!next || timer->m_due < next->m_due))
                next = timer;
        return next;
    }

    QList<QPointer<Timer>> m_timers;
    double m_now = 100.0;
};
