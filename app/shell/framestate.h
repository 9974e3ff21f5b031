#pragma once

#include <QObject>
#include <optional>

class ClockTimer;
class ViewClock;

// The buffering animation of the status icon: while it runs, `currentFrame` steps through 0..15 and
// starts over, one frame per tick of duration / 120 seconds. Outside the animation there is no frame
// and the icon shows the play state. The tick timer exists only while the animation runs, and there
// is never more than one.
class FrameState : public QObject
{
    Q_OBJECT

public:
    static constexpr int imageCount = 16;

    explicit FrameState(ViewClock *timers, QObject *parent = nullptr);

    std::optional<int> currentFrame() const { return m_currentFrame; }
    bool isAnimating() const { return m_isAnimating; }
    // True while the tick timer exists (for tests: at most one, and none when idle).
    bool hasTimer() const { return m_timer != nullptr; }

    // (Re)starts at frame 0; a tick every `duration` / 120 seconds.
    void start(double duration);
    // Ends the animation: no timer, no frame.
    void stop();
    // The next frame, 15 wrapping to 0; nothing unless animating.
    void advance();

signals:
    // Sent only when the frame really changes.
    void currentFrameChanged(std::optional<int> frame);

private:
    void setCurrentFrame(std::optional<int> frame);
    void dropTimer();

    ViewClock *m_timers;
    ClockTimer *m_timer = nullptr;
    std::optional<int> m_currentFrame;
    bool m_isAnimating = false;
    bool m_starting = false;
};
