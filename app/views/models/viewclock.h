#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>

// One timer of the program's clock: a one-shot or repeating timer whose interval is given in
// seconds. It is owned by the parent it was made for.
class ClockTimer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // (Re)starts the timer: it fires after `seconds`, and again every `seconds` when repeating.
    virtual void start(double seconds, bool repeating) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void timeout();
};

// The one time source of the shell and the views: the time in seconds on a monotonic scale and the
// timers of their rules (the status icon's animation, the popover's delays, the status text's
// scrolling, the marquee and shimmer frames, the players' animations). The program uses
// ViewClock::steady(); tests hand a ManualViewClock to a model and move it by hand, so no test sleeps.
class ViewClock
{
public:
    virtual ~ViewClock() = default;

    virtual double now() const = 0;
    // A new, stopped timer owned by `parent`.
    virtual ClockTimer *createTimer(QObject *parent) = 0;

    // The program's clock: precise QTimers on the thread that makes them, and a steady clock.
    static ViewClock *steady();
};

class SteadyViewClock final : public ViewClock
{
public:
    SteadyViewClock() { m_elapsed.start(); }
    double now() const override { return static_cast<double>(m_elapsed.nsecsElapsed()) / 1e9; }
    ClockTimer *createTimer(QObject *parent) override;

private:
    QElapsedTimer m_elapsed;
};

// A clock whose time moves only when a test moves it: advance() fires each timer that falls due on
// the way, in time order, repeating ones as often as their interval fits.
class ManualViewClock final : public ViewClock
{
public:
    class Timer;

    double now() const override { return m_now; }
    ClockTimer *createTimer(QObject *parent) override;

    // Sets the time without firing anything.
    void set(double seconds) { m_now = seconds; }
    // Moves the time forward by `seconds`, firing what falls due on the way.
    void advance(double seconds);

    int activeTimerCount() const;
    // The intervals of the running timers, in the order they were made.
    QList<double> activeIntervals() const;

private:
    Timer *nextDue(double end) const;

    QList<QPointer<Timer>> m_timers;
    double m_now = 1000.0;
};

class ManualViewClock::Timer final : public ClockTimer
{
public:
    Timer(ManualViewClock *clock, QObject *parent);

    void start(double seconds, bool repeating) override;
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    double interval() const { return m_interval; }

private:
    friend class ManualViewClock;
    ManualViewClock *m_clock;
    double m_interval = 0;
    double m_due = 0;
    bool m_repeating = false;
    bool m_active = false;
};
