/*
 * Backs ShellTimers with Qt: system() hands out one function-local SystemShellTimers whose
 * QElapsedTimer, started at construction, gives now() in seconds, and whose timers are QTimers
 * that forward their timeout.
 */
#include "app/shell/shelltimers.h"

#include <QElapsedTimer>
#include <QTimer>
#include <cmath>

namespace {

class SystemShellTimer final : public ShellTimer
{
public:
    explicit SystemShellTimer(QObject *parent)
        : ShellTimer(parent)
    {
        // The buffering animation ticks every 1/60 s; a coarse timer would stutter.
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &ShellTimer::timeout);
    }

    void start(double seconds, bool repeating) override
    {
        m_timer.setSingleShot(!repeating);
        // Seconds are rounded to whole milliseconds and negatives become 0: 0.0166 s runs as 17
        // ms, -1 s as 0.
        m_timer.start(static_cast<int>(std::lround(std::max(0.0, seconds) * 1000.0)));
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class SystemShellTimers final : public ShellTimers
{
public:
    SystemShellTimers() { m_clock.start(); }

    ShellTimer *createTimer(QObject *parent) override { return new SystemShellTimer(parent); }
    double now() const override { return static_cast<double>(m_clock.nsecsElapsed()) / 1e9; }

private:
    QElapsedTimer m_clock;
};

} // namespace

ShellTimers *ShellTimers::system()
{
    // Made on the first call and shared by every caller afterwards.
    static SystemShellTimers timers;
    return &timers;
}
