#pragma once

#include "app/views/models/wakeupstation.h"
#include "playback/scheduler/radioplayerscheduler.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class RadioUserDefaults;

// One tile of the sleep and wake timers: the sleep tile stops playback at a chosen time, the
// wake-up tile starts the last station. It shows the scheduler's time as "HH:mm" (or "not set"),
// its today/tomorrow hint and a bar of the waiting time passed: the wake-up bar grows from the
// leading edge, the sleep bar shrinks towards it, and neither shows before any time has passed.
// Its picker opens on the time set, or on the present moment, and schedules the hour and minute
// chosen on that day (the scheduler moves a time already past to the next day).
//
// The wake-up timer starts the last station played. Without one it would do nothing at its time,
// when the listener may not be there to see it, so it is refused when it is set: the picker says
// why and its button does nothing. A time already set stays set when that station is deleted (a
// station played before the time is the one it starts), and the tile says meanwhile that it will
// start nothing; a time that came and started nothing stays on the tile, with the reason, until
// it is cleared or another time is set. A time that came and started its station stays on the
// tile as it was set while the station is being tried (a silent one takes its while): it goes when
// the station plays or the listener takes over, and when the station cannot be played it stays,
// with the reason, as one that started nothing. The tile's time and warning are told only when
// what they show changes, so the steps between never show.
class TimerTileModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY kindChanged)
    Q_PROPERTY(QString caption READ caption NOTIFY kindChanged)
    // A time set, or the wake-up time whose station is being tried: shown as set.
    Q_PROPERTY(bool hasTime READ hasTime NOTIFY timeChanged)
    // That time, else the wake-up time that came and started nothing, else "not set".
    Q_PROPERTY(QString timeText READ timeText NOTIFY timeChanged)
    // A time set or a wake-up time missed: the clear symbol shows.
    Q_PROPERTY(bool canClear READ canClear NOTIFY timeChanged)
    // The wake-up tile's short alert: its time will start nothing, or it came and started nothing
    // (or its station could not be played).
    Q_PROPERTY(QString warning READ warning NOTIFY warningChanged)
    // The same in a whole sentence, with the reason (for a screen reader).
    Q_PROPERTY(QString warningDetail READ warningDetail NOTIFY warningChanged)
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

    // On RadioPlayerScheduler::shared(), the system clock and the last station of
    // RadioUserDefaults::shared().
    explicit TimerTileModel(QObject *parent = nullptr);
    // The wake-up timer's station is the last one of `settings`.
    TimerTileModel(RadioPlayerScheduler *scheduler, RadioPlayerScheduler::Clock clock,
                   RadioUserDefaults *settings, QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);

    QString symbol() const;
    QString caption() const;
    bool hasTime() const { return time().isValid() || triedTime().isValid(); }
    QString timeText() const;
    bool canClear() const { return hasTime() || missedTime().isValid(); }
    QString warning() const;
    QString warningDetail() const;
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
    // The tile's clear symbol: removes this tile's time only (and a wake-up time missed).
    Q_INVOKABLE void clear();

signals:
    void kindChanged();
    void timeChanged();
    void hintChanged();
    void progressChanged();
    void pickerChanged();
    void warningChanged();

private:
    // What the tile shows of its time and its warning, as last told.
    struct Shown
    {
        bool hasTime = false;
        QDateTime time;
        QString warning;
        QString warningDetail;
        bool operator==(const Shown &) const = default;
    };
    Shown shown() const;
    // Tells what changed of the tile since it was last told.
    void updateShown();

    // The time set and waiting.
    QDateTime time() const;
    // The wake-up time that came and whose station is being tried; invalid for the sleep tile.
    QDateTime triedTime() const;
    // The time set, else the one being tried, else the one missed.
    QDateTime shownTime() const;
    // The wake-up time that came and started nothing, or whose station failed; invalid for the
    // sleep tile.
    QDateTime missedTime() const;
    // The station a wake-up time set will start, as it is now.
    WakeUpStation station() const;
    // Why the missed wake-up time started nothing, as it was when it came.
    WakeUpStation missedStation() const;
    void connectScheduler();
    void connectSettings();
    QString currentRefusal() const;
    void updateRefusal();

    QPointer<RadioPlayerScheduler> m_scheduler;
    RadioPlayerScheduler::Clock m_clock;
    QPointer<RadioUserDefaults> m_settings;
    Kind m_kind = Kind::Sleep;
    QDateTime m_pickerDate;
    QString m_refusal;
    Shown m_shown;
};
