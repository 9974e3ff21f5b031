#pragma once

#include <QObject>
#include <QString>

class ClockTimer;
class ViewClock;

// The motion of a line of text that scrolls sideways when it is wider than its room. Lengths are in
// the units of whoever draws it (points for a drawn view, characters for a text label).
//
// idle: the text fits (or there is none); it stands at x = 0 and no timer runs.
// waiting: it does not fit; it stands at x = 0 for `delay` seconds (when delayed).
// scrolling: every speed / 100 seconds x moves one unit left; when the first copy has left the
//            room, the copy that follows `spacing` behind it becomes the first, so the loop is
//            seamless.
// Every new text and every change of the room, delay or speed leaves the phase (ending its timer) and
// decides afresh; a new text starts again at x = 0 and waits the full delay. At most one timer runs.
class ScrollingText : public QObject
{
    Q_OBJECT

public:
    enum class Phase { idle, waiting, scrolling };
    Q_ENUM(Phase)

    explicit ScrollingText(ViewClock *clock, QObject *parent = nullptr);

    // A new text of width `textWidth`; empty text has no width and never scrolls.
    void setup(const QString &text, double textWidth);
    void setLength(double length);
    void setDelay(double seconds);
    void setSpeed(double hundredthsOfASecond);
    void setDelayed(bool delayed) { m_isDelayed = delayed; }
    void setSpacing(double spacing) { m_spacing = spacing; }

    QString text() const { return m_text; }
    double textWidth() const { return m_textWidth; }
    double length() const { return m_length; }
    double spacing() const { return m_spacing; }
    double delay() const { return m_delay; }
    double speed() const { return m_speed; }
    Phase phase() const { return m_phase; }
    // Where the first copy of the text starts.
    double x() const { return m_x; }
    // True when a second copy follows the first (it starts at x + width + spacing).
    bool hasSecondCopy() const { return m_x < 0; }
    bool hasTimer() const { return m_timer != nullptr; }

    // One step of the scrolling timer.
    void step();

signals:
    // The position moved or the text changed: redraw.
    void changed();
    void phaseChanged(ScrollingText::Phase phase);

private:
    void updateScrolling();
    void setupTimer(double interval);
    void dropTimer();
    void setPhase(Phase phase);

    ViewClock *m_clock;
    ClockTimer *m_timer = nullptr;
    QString m_text;
    double m_textWidth = 0;
    double m_length = 0;
    double m_delay = 2.0;
    double m_speed = 4.0;
    double m_spacing = 16;
    bool m_isDelayed = true;
    double m_x = 0;
    Phase m_phase = Phase::idle;
};

// The `room` characters of a text label that shows `text` scrolled to `x` (in characters), with
// copies `spacing` characters apart; the whole text when it fits.
QString scrollingLabel(const QString &text, int x, int room, int spacing);
