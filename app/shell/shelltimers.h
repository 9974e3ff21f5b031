#pragma once

#include <QObject>

// One timer of the shell's rules: a one-shot or repeating timer whose interval is given in seconds.
// The program's timers are QTimers; tests hand the rules a ManualShellTimers and move its time by hand,
// so no test sleeps.
class ShellTimer : public QObject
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

// Makes the timers of the shell's rules and tells the time (seconds on a monotonic scale).
class ShellTimers
{
public:
    virtual ~ShellTimers() = default;

    // A new, stopped timer owned by `parent`.
    virtual ShellTimer *createTimer(QObject *parent) = 0;
    virtual double now() const = 0;

    // The program's timers: QTimer (precise) on the thread that creates them, and a steady clock.
    static ShellTimers *system();
};
