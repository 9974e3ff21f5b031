#pragma once

#include "playback/scheduler/radioplayerscheduler.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

// One tile of the sleep and wake timers: the sleep tile stops playback at a chosen time, the
// wake-up tile starts the last station. It shows the scheduler's time as "HH:mm" (or "not set"),
// its today/tomorrow hint and a bar of the waiting time passed: the wake-up bar grows from the
// leading edge, the sleep bar shrinks towards it, and neither shows before any time has passed.
// Its picker opens on the time set, or on the present moment, and schedules the hour and minute
// chosen on that day (the scheduler moves a time already past to the next day).
//
// The wake-up timer starts the last station played. Without one it would do nothing at its time,
// when the listener may not be there to see it, so it is refused when it is set: the picker says
// why and its button does nothing.
class TimerTileModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY kindChanged)
    Q_PROPERTY(QString caption READ caption NOTIFY kindChanged)
    Q_PROPERTY(bool hasTime READ hasTime NOTIFY timeChanged)
    Q_PROPERTY(QString timeText READ timeText NOTIFY timeChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY hintChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    // The bar's width as a share of the tile's, and its opacity.
    Q_PROPERTY(double barFraction READ barFraction NOTIFY progressChanged)
    Q_PROPERTY(double barOpacity READ barOpacity NOTIFY progressChanged)
    // The picker's hour and minute, set by preparePicker().
    Q_PROPERTY(int pickerHour READ pickerHour NOTIFY pickerChanged)
    Q_PROPERTY(int pickerMinute READ pickerMinute NOTIFY pickerChanged)
    // Why the picker's time cannot be set, checked as it opens; empty when it can.
    Q_PROPERTY(QString refusal READ refusal NOTIFY pickerChanged)

public:
    enum class Kind { Sleep, WakeUp };
    Q_ENUM(Kind)

    // Whether there is a station for the wake-up timer to start.
    using StationCheck = std::function<bool()>;

    // On RadioPlayerScheduler::shared(), the system clock and the last station of
    // RadioUserDefaults::shared().
    explicit TimerTileModel(QObject *parent = nullptr);
    TimerTileModel(RadioPlayerScheduler *scheduler, RadioPlayerScheduler::Clock clock,
                   StationCheck hasStation, QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);

    QString symbol() const;
    QString caption() const;
    bool hasTime() const { return time().isValid(); }
    QString timeText() const;
    QString hint() const;
    double progress() const;
    double barFraction() const;
    double barOpacity() const;
    int pickerHour() const;
    int pickerMinute() const;
    QString refusal() const { return m_refusal; }

    // The picker opens: it offers the time set, else the present moment.
    Q_INVOKABLE void preparePicker();
    // The picker's button: the chosen hour and minute on the day the picker was offered. Returns
    // whether the time was set; a refused one leaves the scheduler as it was.
    Q_INVOKABLE bool confirmPicker(int hour, int minute);
    // The tile's clear symbol: removes this tile's time only.
    Q_INVOKABLE void clear();

signals:
    void kindChanged();
    void timeChanged();
    void hintChanged();
    void progressChanged();
    void pickerChanged();

private:
    QDateTime time() const;
    void connectScheduler();
    QString currentRefusal() const;

    QPointer<RadioPlayerScheduler> m_scheduler;
    RadioPlayerScheduler::Clock m_clock;
    StationCheck m_hasStation;
    Kind m_kind = Kind::Sleep;
    QDateTime m_pickerDate;
    QString m_refusal;
};
