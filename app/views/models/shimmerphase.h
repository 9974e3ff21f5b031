#pragma once

#include "app/views/models/viewclock.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Where the loading shimmer's band stands. While active, the mask's gradient starts in its first
// position (from x = -1 to 0, in units of the content's width); just after the content comes on
// screen (on the next turn) it leaves that position and moves at constant speed to its second one
// (from x = 1 to 2) in `period` seconds, starting over from the first at the end of each pass, left
// to right, never reversing. Inactive, there is no shimmer at all; activating again starts anew.
class ShimmerPhase : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool isInitialState READ isInitialState NOTIFY isInitialStateChanged)
    Q_PROPERTY(double period READ period WRITE setPeriod NOTIFY periodChanged)
    // 0 at the first position, growing to 1 at the second.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    // The gradient's start, in units of the content's width: -1 + 2 × progress; it ends one unit later.
    Q_PROPERTY(double gradientStart READ gradientStart NOTIFY progressChanged)

public:
    static constexpr double defaultPeriod = 1.5;
    static constexpr int frameIntervalMs = 16;

    explicit ShimmerPhase(QObject *parent = nullptr);
    explicit ShimmerPhase(ViewClock *clock, QObject *parent = nullptr);

    bool active() const { return m_active; }
    void setActive(bool active);
    bool isInitialState() const { return m_isInitialState; }
    double period() const { return m_period; }
    void setPeriod(double seconds);

    double progress() const;
    double gradientStart() const { return -1.0 + 2.0 * progress(); }

signals:
    void activeChanged();
    void isInitialStateChanged();
    void periodChanged();
    void progressChanged();

private:
    void leaveInitialState(quint64 generation);

    ViewClock *m_clock;
    ClockTimer *m_frameTimer;
    bool m_active = false;
    bool m_isInitialState = true;
    double m_period = defaultPeriod;
    double m_startedAt = 0;
    quint64 m_generation = 0;
};
