#include "app/shell/framestate.h"

#include "app/views/models/viewclock.h"

FrameState::FrameState(ViewClock *timers, QObject *parent)
    : QObject(parent)
    , m_timers(timers)
{}

void FrameState::start(double duration)
{
    // The "no frame" step reaches the frame handler, which shows the play state's icon and, while
    // buffering, starts the animation again from inside this very start: that inner start is this
    // one, and left to it, so a restart never leaves a second timer running.
    if (m_starting)
        return;
    m_starting = true;
    dropTimer();
    m_isAnimating = false;
    setCurrentFrame(std::nullopt);
    m_isAnimating = true;
    setCurrentFrame(0);
    m_starting = false;
    dropTimer();
    if (!m_isAnimating)
        return; // a frame handler stopped it meanwhile
    m_timer = m_timers->createTimer(this);
    connect(m_timer, &ClockTimer::timeout, this, &FrameState::advance);
    m_timer->start(duration / 120.0, true);
}

void FrameState::stop()
{
    dropTimer();
    m_isAnimating = false;
    setCurrentFrame(std::nullopt);
}

void FrameState::advance()
{
    if (!m_isAnimating)
        return;
    const int next = m_currentFrame.value_or(-1) + 1;
    setCurrentFrame(next == imageCount ? 0 : next);
}

void FrameState::setCurrentFrame(std::optional<int> frame)
{
    if (m_currentFrame == frame)
        return;
    m_currentFrame = frame;
    emit currentFrameChanged(frame);
}

void FrameState::dropTimer()
{
    if (!m_timer)
        return;
    // May run inside the timer's own tick (a frame handler that stops the animation).
    m_timer->stop();
    m_timer->disconnect(this);
    m_timer->deleteLater();
    m_timer = nullptr;
}
