#pragma once

#include "app/views/models/viewclock.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The motion of a one-line text that may be too wide for its space. A text that fits stands
// still. A text wider than the space scrolls left in an endless, seamless loop of two copies:
// every pass first waits `startDelay` seconds, then moves both copies left by w + 2h (w and h: the
// text's width and height) in w / 30 seconds, after which the second copy stands where the first
// one started.
//
// `animate` follows the view: it turns on when the view appears with a text too wide, off when the
// view disappears or the text comes to fit; a change to another text that is too wide turns it
// off at once and on again on the next turn, so the new text starts from rest after the delay.
class MarqueeMotion : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double textWidth READ textWidth WRITE setTextWidth NOTIFY geometryChanged)
    Q_PROPERTY(double textHeight READ textHeight WRITE setTextHeight NOTIFY geometryChanged)
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY geometryChanged)
    Q_PROPERTY(double startDelay READ startDelay WRITE setStartDelay NOTIFY startDelayChanged)
    Q_PROPERTY(bool scrolls READ scrolls NOTIFY geometryChanged)
    Q_PROPERTY(bool animate READ animate NOTIFY animateChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY positionChanged)
    Q_PROPERTY(double firstOffset READ firstOffset NOTIFY positionChanged)
    Q_PROPERTY(double secondOffset READ secondOffset NOTIFY positionChanged)

public:
    // still: not animating; waiting: the delay before a pass; scrolling: a pass under way.
    enum class Phase { still, waiting, scrolling };
    Q_ENUM(Phase)

    // Points per second of the text's own width: a pass lasts w / 30 seconds.
    static constexpr double speed = 30.0;
    // How often the view is told that the copies moved, while a pass runs.
    static constexpr int frameIntervalMs = 16;

    explicit MarqueeMotion(QObject *parent = nullptr);
    // With `clock` (not owned) instead of the steady clock, for tests.
    explicit MarqueeMotion(ViewClock *clock, QObject *parent = nullptr);

    double textWidth() const { return m_textWidth; }
    double textHeight() const { return m_textHeight; }
    double availableWidth() const { return m_availableWidth; }
    double startDelay() const { return m_startDelay; }
    void setStartDelay(double seconds);

    // Layout may change the space or the font; a text that turns too wide this way starts
    // scrolling from rest, one that comes to fit stops.
    void setTextWidth(double width);
    void setTextHeight(double height);
    void setAvailableWidth(double width);

    // The text is wider than the space (equal widths fit).
    bool scrolls() const { return m_textWidth > m_availableWidth; }
    bool animate() const { return m_animate; }
    bool isShown() const { return m_shown; }

    Phase phase() const;
    // Horizontal offsets of the two copies from the rest position of the first one.
    double firstOffset() const;
    double secondOffset() const;
    // The width of a left fade of at most `fade` points that lies within the space: none at rest,
    // as wide as the copies have moved once they start, and narrowing again as the second copy
    // comes to rest, so a text at rest is never faded and nothing jumps between passes.
    double fadeWithin(double fade) const;
    // Length of one pass with its delay, in seconds.
    double cycleDuration() const;

    // The view came on screen / left it.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    // The text changed to one of `width` points.
    Q_INVOKABLE void textChanged(double width);

signals:
    void geometryChanged();
    void startDelayChanged();
    void animateChanged();
    // The copies moved (on each frame while scrolling, and whenever the motion restarts).
    void positionChanged();

private:
    void setAnimate(bool animate);
    void geometryDidChange(bool wasScrolling);
    void restartLater();

    ViewClock *m_clock;
    ClockTimer *m_frameTimer;
    double m_textWidth = 0;
    double m_textHeight = 0;
    double m_availableWidth = 0;
    double m_startDelay = 0;
    bool m_shown = false;
    bool m_animate = false;
    double m_startedAt = 0;
    // Each change of text gets the next number; only the latest restart may run.
    quint64 m_restartGeneration = 0;
};
