/*
 * Computes, from clock readings, where the two copies of a scrolling one-line text stand, and
 * tells the view when to re-read them. The setters clamp sizes to zero or more and send width
 * changes through geometryDidChange, which switches animation only while shown and only when
 * scrolls() flips. appear, disappear and textChanged all drive setAnimate, which stamps the start
 * time and starts or stops the frame timer. The position getters derive everything from the time
 * elapsed modulo cycleDuration(), so no per-frame position is stored.
 */
#include "app/views/models/marqueemotion.h"

#include <QPointer>
#include <cmath>

MarqueeMotion::MarqueeMotion(QObject *parent)
    : MarqueeMotion(ViewClock::steady(), parent)
{}

MarqueeMotion::MarqueeMotion(ViewClock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? clock : ViewClock::steady())
    , m_frameTimer(m_clock->createTimer(this))
{
    // A tick only emits positionChanged; offsets are recomputed from the clock, so a late tick
    // shows the right place rather than drifting.
    connect(m_frameTimer, &ClockTimer::timeout, this, &MarqueeMotion::positionChanged);
}

void MarqueeMotion::setStartDelay(double seconds)
{
    // NaN or infinite delays become 0 and negatives clamp, e.g. -2 → 0, keeping cycleDuration()
    // finite.
    seconds = std::isfinite(seconds) ? qMax(0.0, seconds) : 0.0;
    if (seconds == m_startDelay)
        return;
    m_startDelay = seconds;
    emit startDelayChanged();
    emit positionChanged();
}

void MarqueeMotion::setTextWidth(double width)
{
    if (width == m_textWidth)
        return;
    // Read before the new width is stored so geometryDidChange can tell whether the text crossed
    // the fit boundary.
    const bool wasScrolling = scrolls();
    m_textWidth = qMax(0.0, width);
    geometryDidChange(wasScrolling);
}

void MarqueeMotion::setTextHeight(double height)
{
    if (height == m_textHeight)
        return;
    // Height changes only the travel distance w + 2h, never whether the text fits, so animation is
    // left as it is.
    m_textHeight = qMax(0.0, height);
    emit geometryChanged();
    emit positionChanged();
}

void MarqueeMotion::setAvailableWidth(double width)
{
    if (width == m_availableWidth)
        return;
    const bool wasScrolling = scrolls();
    m_availableWidth = qMax(0.0, width);
    geometryDidChange(wasScrolling);
}

void MarqueeMotion::geometryDidChange(bool wasScrolling)
{
    emit geometryChanged();
    // With width 180, shrinking the space from 200 to 150 starts a pass from rest; with width 250,
    // going from 200 to 190 leaves the running pass alone.
    if (m_shown && scrolls() != wasScrolling)
        setAnimate(scrolls());
    emit positionChanged();
}

double MarqueeMotion::cycleDuration() const
{
    return m_startDelay + m_textWidth / speed;
}

MarqueeMotion::Phase MarqueeMotion::phase() const
{
    if (!m_animate)
        return Phase::still;
    // Clamped so a clock reading before m_startedAt counts as the start of the delay.
    const double elapsed = qMax(0.0, m_clock->now() - m_startedAt);
    // With delay 2 and w 300 the cycle is 2 + 10 = 12 s: elapsed 25 gives 1 (waiting), elapsed 15
    // gives 3 (scrolling).
    const double inCycle = std::fmod(elapsed, cycleDuration());
    return inCycle < m_startDelay ? Phase::waiting : Phase::scrolling;
}

double MarqueeMotion::firstOffset() const
{
    if (phase() != Phase::scrolling)
        return 0;
    const double elapsed = qMax(0.0, m_clock->now() - m_startedAt);
    // Progress runs 0..1 over the scroll part; with delay 2, w 300 and h 20, inCycle 7 gives 0.5
    // and an offset of -(300 + 40) × 0.5 = -170.
    const double progress = (std::fmod(elapsed, cycleDuration()) - m_startDelay) / (m_textWidth / speed);
    return -(m_textWidth + 2 * m_textHeight) * qBound(0.0, progress, 1.0);
}

double MarqueeMotion::secondOffset() const
{
    // The second copy trails by w + 2h, so at progress 1 it stands at 0, where the first began,
    // and the next pass joins seamlessly.
    return firstOffset() + m_textWidth + 2 * m_textHeight;
}

double MarqueeMotion::fadeWithin(double fade) const
{
    const double moved = -firstOffset();
    const double left = secondOffset();
    // With fade 24: offsets -10 / 330 give 10, offsets -335 / 5 give 5, and at rest the first
    // offset 0 gives 0.
    return qMax(0.0, qMin(fade, qMin(moved, left)));
}

void MarqueeMotion::appear()
{
    m_shown = true;
    setAnimate(scrolls());
}

void MarqueeMotion::disappear()
{
    m_shown = false;
    // Bumping the generation makes any restart queued by textChanged do nothing.
    ++m_restartGeneration;
    setAnimate(false);
}

void MarqueeMotion::textChanged(double width)
{
    m_textWidth = qMax(0.0, width);
    emit geometryChanged();
    // Stopping now and restarting on a later event-loop turn makes the new text begin a fresh pass
    // with its delay instead of inheriting the old pass's time.
    setAnimate(false);
    if (scrolls() && m_shown)
        restartLater();
}

void MarqueeMotion::restartLater()
{
    const quint64 generation = ++m_restartGeneration;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            // Runs only if no later text change or disappear bumped the generation, and a too-wide
            // text is still shown.
            if (generation == m_restartGeneration && m_shown && scrolls())
                setAnimate(true);
        },
        Qt::QueuedConnection);
}

void MarqueeMotion::setAnimate(bool animate)
{
    if (animate) {
        // A (re)start always begins a fresh pass from rest.
        m_startedAt = m_clock->now();
    }
    // animateChanged fires only on a real change, but positionChanged always, since a restart
    // resets the offsets.
    const bool changed = animate != m_animate;
    m_animate = animate;
    if (m_animate)
        m_frameTimer->start(frameIntervalMs / 1000.0, true);
    else
        m_frameTimer->stop();
    if (changed)
        emit animateChanged();
    emit positionChanged();
}
