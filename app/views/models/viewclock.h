#pragma once

#include <QElapsedTimer>

// The time source of the view models' animations, in seconds on a monotonic scale. The program uses
// ViewClock::steady(); tests hand a ManualViewClock to a model and move it by hand, so no test sleeps.
class ViewClock
{
public:
    virtual ~ViewClock() = default;
    virtual double now() const = 0;

    // The process-wide monotonic clock.
    static const ViewClock *steady();
};

class SteadyViewClock final : public ViewClock
{
public:
    SteadyViewClock() { m_timer.start(); }
    double now() const override { return static_cast<double>(m_timer.nsecsElapsed()) / 1e9; }

private:
    QElapsedTimer m_timer;
};

class ManualViewClock final : public ViewClock
{
public:
    double now() const override { return m_now; }
    void set(double seconds) { m_now = seconds; }
    void advance(double seconds) { m_now += seconds; }

private:
    double m_now = 1000.0;
};
