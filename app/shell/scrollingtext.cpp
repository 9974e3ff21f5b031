/*
 * Drives ScrollingText's phases with one ClockTimer at a time: updateScrolling decides whether the
 * text fits and, when delayed, waits out the delay with a one-shot timer, after which setupTimer
 * starts the repeating step timer; dropTimer ends whatever ran before. scrollingLabel renders the
 * same loop for a character label.
 */
#include "app/shell/scrollingtext.h"

#include "app/views/models/viewclock.h"

ScrollingText::ScrollingText(ViewClock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{}

void ScrollingText::setup(const QString &text, double textWidth)
{
    m_text = text;
    m_textWidth = text.isEmpty() ? 0 : textWidth;
    m_x = 0;
    emit changed();
    updateScrolling();
}

void ScrollingText::setLength(double length)
{
    m_length = length;
    updateScrolling();
}

void ScrollingText::setDelay(double seconds)
{
    m_delay = seconds;
    updateScrolling();
}

void ScrollingText::setSpeed(double hundredthsOfASecond)
{
    m_speed = hundredthsOfASecond;
    updateScrolling();
}

void ScrollingText::updateScrolling()
{
    dropTimer();
    // Fits, or empty text with width 0: setupTimer(0) goes idle and puts x back to 0.
    if (m_length >= m_textWidth) {
        setupTimer(0);
        return;
    }
    // Speed 4 gives a step every 0.04 s.
    const double interval = m_speed / 100.0;
    if (!m_isDelayed) {
        setupTimer(interval);
        return;
    }
    m_timer = m_clock->createTimer(this);
    connect(m_timer, &ClockTimer::timeout, this, [this, interval] { setupTimer(interval); });
    m_timer->start(m_delay, false);
    setPhase(Phase::waiting);
}

void ScrollingText::setupTimer(double interval)
{
    dropTimer();
    if (interval > 0 && !m_text.isEmpty()) {
        m_timer = m_clock->createTimer(this);
        connect(m_timer, &ClockTimer::timeout, this, &ScrollingText::step);
        m_timer->start(interval, true);
        setPhase(Phase::scrolling);
        return;
    }
    if (m_x != 0) {
        m_x = 0;
        emit changed();
    }
    setPhase(Phase::idle);
}

void ScrollingText::step()
{
    // Width 100, spacing 16: x goes from -100 to -101, then is put back to 15, where the second
    // copy now stands.
    m_x -= 1;
    // The first copy has left the room: the one behind it takes its place.
    if (m_x + m_textWidth < 0)
        m_x += m_textWidth + m_spacing;
    emit changed();
}

void ScrollingText::dropTimer()
{
    if (!m_timer)
        return;
    // May run inside the timer's own timeout.
    m_timer->stop();
    // Disconnected so the timer, alive until deleteLater runs, can no longer call into this
    // object.
    m_timer->disconnect(this);
    m_timer->deleteLater();
    m_timer = nullptr;
}

void ScrollingText::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged(phase);
}

QString scrollingLabel(const QString &text, int x, int room, int spacing)
{
    if (text.size() <= room)
        return text;
    // "abcde" in room 4 with spacing 2 has period 7: x = -3 gives "de  ", x = -6 gives " abc"; a
    // positive x pads the left with spaces.
    const int period = static_cast<int>(text.size()) + spacing;
    QString line;
    line.reserve(room);
    for (int column = 0; column < room; ++column) {
        const int offset = column - x;
        if (offset < 0) {
            line += QLatin1Char(' ');
            continue;
        }
        const int inPeriod = offset % period;
        line += inPeriod < text.size() ? text.at(inPeriod) : QLatin1Char(' ');
    }
    return line;
}
