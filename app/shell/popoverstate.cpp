/*
 * Holds the shown and monitor flags, changed only through setShown and setMonitorRunning so each
 * signal marks a real change. m_secondClose later hides the popover and stops the monitor after an
 * outside click, m_reopen calls show, and m_outsideClosedAt times the closing-click window that
 * isShownForClick reads.
 */
#include "app/shell/popoverstate.h"

#include "app/views/models/viewclock.h"

PopoverState::PopoverState(ViewClock *clock, std::function<bool()> keepOpen, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_keepOpen(std::move(keepOpen))
    , m_secondClose(clock->createTimer(this))
    , m_reopen(clock->createTimer(this))
{
    connect(m_secondClose, &ClockTimer::timeout, this, [this] {
        setShown(false);
        setMonitorRunning(false);
    });
    connect(m_reopen, &ClockTimer::timeout, this, &PopoverState::show);
}

bool PopoverState::isShownForClick() const
{
    // Outside close at t = 10.0: a click at 10.3 still counts as shown, one at 10.5 not; the value
    // -1e9 keeps the difference far above the window.
    return m_shown || m_clock->now() - m_outsideClosedAt < closingClickWindow;
}

bool PopoverState::isReopenPending() const
{
    return m_reopen->isActive();
}

bool PopoverState::isSecondClosePending() const
{
    return m_secondClose->isActive();
}

void PopoverState::show()
{
    m_secondClose->stop();
    m_outsideClosedAt = -1e9;
    setShown(true);
    setMonitorRunning(true);
    emit presented();
}

void PopoverState::closeByClick()
{
    m_outsideClosedAt = -1e9;
    setShown(false);
    setMonitorRunning(false);
}

void PopoverState::close()
{
    setShown(false);
}

void PopoverState::outsideClick()
{
    if (m_keepOpen && m_keepOpen())
        return;
    // Only a shown popover opens the closing-click window; the second close restarts either way.
    if (m_shown)
        m_outsideClosedAt = m_clock->now();
    setShown(false);
    m_secondClose->start(secondCloseDelay, false);
}

void PopoverState::interfaceStyleChanged(RadioUserDefaults::InterfaceStyle style)
{
    if (style != RadioUserDefaults::InterfaceStyle::system)
        return;
    setShown(false);
    m_reopen->start(styleReopenDelay, false);
}

void PopoverState::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    emit shownChanged(shown);
}

void PopoverState::setMonitorRunning(bool running)
{
    if (m_monitorRunning == running)
        return;
    m_monitorRunning = running;
    emit monitorRunningChanged(running);
}
