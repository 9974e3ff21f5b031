/*
 * Drives the loading shimmer's band position for QML. setActive resets the object to its initial
 * state and queues leaveInitialState for a later event-loop turn. That call records the clock's
 * time and starts the frame timer, and each timeout re-emits progressChanged so bindings read
 * progress() again. Progress is never stored: it is worked out from the clock on each read.
 */
#include "app/views/models/shimmerphase.h"

#include <cmath>

ShimmerPhase::ShimmerPhase(QObject *parent)
    : ShimmerPhase(ViewClock::steady(), parent)
{}

ShimmerPhase::ShimmerPhase(ViewClock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? clock : ViewClock::steady())
    , m_frameTimer(m_clock->createTimer(this))
{
    connect(m_frameTimer, &ClockTimer::timeout, this, &ShimmerPhase::progressChanged);
}

void ShimmerPhase::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    // A leave queued by an earlier activation carries an older generation and does nothing, even
    // if the shimmer was switched off and on again before it ran.
    const quint64 generation = ++m_generation;
    m_frameTimer->stop();
    if (!m_isInitialState) {
        m_isInitialState = true;
        emit isInitialStateChanged();
    }
    emit activeChanged();
    emit progressChanged();
    if (m_active) {
        QMetaObject::invokeMethod(
            this, [this, generation] { leaveInitialState(generation); }, Qt::QueuedConnection);
    }
}

void ShimmerPhase::leaveInitialState(quint64 generation)
{
    if (generation != m_generation || !m_active)
        return;
    m_startedAt = m_clock->now();
    m_isInitialState = false;
    m_frameTimer->start(frameIntervalMs / 1000.0, true);
    emit isInitialStateChanged();
    emit progressChanged();
}

void ShimmerPhase::setPeriod(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0 || seconds == m_period)
        return;
    m_period = seconds;
    emit periodChanged();
    emit progressChanged();
}

double ShimmerPhase::progress() const
{
    if (!m_active || m_isInitialState)
        return 0;
    const double elapsed = qMax(0.0, m_clock->now() - m_startedAt);
    // Example: period 1.5 and 2.25 s elapsed give fmod 0.75, so progress is 0.5.
    return std::fmod(elapsed, m_period) / m_period;
}
