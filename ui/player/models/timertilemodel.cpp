/*
 * Drives one timer tile, either the wake-up or the sleep timer as m_kind selects, on top of
 * RadioPlayerScheduler. Reads go straight to the scheduler and the settings. To avoid needless
 * notifications, the shown time and warnings are kept as a Shown snapshot, which updateShown
 * compares against on each relevant scheduler or settings signal. A time picker keeps its own
 * state: preparePicker fills m_pickerDate and m_refusal, and confirmPicker checks the refusal
 * again before handing the chosen time to the scheduler. The clock is injectable and by default
 * gives the current UTC time.
 */
#include "timertilemodel.h"

#include "data/settings/radiouserdefaults.h"
#include "data/util/dates.h"
#include "data/util/localization.h"

#include <utility>

TimerTileModel::TimerTileModel(QObject *parent)
    : TimerTileModel(RadioPlayerScheduler::shared(), &QDateTime::currentDateTimeUtc,
                     RadioUserDefaults::shared(), parent)
{}

TimerTileModel::TimerTileModel(RadioPlayerScheduler *scheduler, RadioPlayerScheduler::Clock clock,
                               RadioUserDefaults *settings, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_clock(std::move(clock))
    , m_settings(settings)
{
    connectScheduler();
    connectSettings();
    // Seeded after the wiring so that the first updateShown compares against the real state.
    m_shown = shown();
}

void TimerTileModel::connectScheduler()
{
    if (!m_scheduler)
        return;
    using S = RadioPlayerScheduler;
    // All three wake-up times feed the shown time and warning; each handler ignores signals that
    // belong to the other kind.
    for (const auto wakeUpChange :
         {&S::startTimeChanged, &S::triedStartTimeChanged, &S::missedStartTimeChanged}) {
        connect(m_scheduler, wakeUpChange, this, [this] {
            if (m_kind == Kind::WakeUp)
                updateShown();
        });
    }
    connect(m_scheduler, &S::stopTimeChanged, this, [this] {
        if (m_kind == Kind::Sleep)
            updateShown();
    });
    connect(m_scheduler, &S::hintStartTimeChanged, this, [this] {
        if (m_kind == Kind::WakeUp)
            emit hintChanged();
    });
    connect(m_scheduler, &S::hintStopTimeChanged, this, [this] {
        if (m_kind == Kind::Sleep)
            emit hintChanged();
    });
    connect(m_scheduler, &S::startProgressChanged, this, [this] {
        if (m_kind == Kind::WakeUp)
            emit progressChanged();
    });
    connect(m_scheduler, &S::stopProgressChanged, this, [this] {
        if (m_kind == Kind::Sleep)
            emit progressChanged();
    });
}

void TimerTileModel::connectSettings()
{
    if (!m_settings)
        return;
    connect(m_settings, &RadioUserDefaults::savedStationChanged, this, [this] {
        if (m_kind != Kind::WakeUp)
            return;
        // The saved station decides the wake-up warning and refusal, so the snapshot is checked
        // again.
        updateShown();
        // An open picker says at once whether the time can be set now.
        if (m_pickerDate.isValid())
            updateRefusal();
    });
}

void TimerTileModel::setKind(Kind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    // The snapshot is replaced without any comparison and every kind-dependent property is
    // announced, since all of them read m_kind.
    m_shown = shown();
    emit kindChanged();
    emit timeChanged();
    emit hintChanged();
    emit progressChanged();
    emit warningChanged();
}

QString TimerTileModel::symbol() const
{
    return m_kind == Kind::WakeUp ? QStringLiteral("alarm") : QStringLiteral("moon");
}

QString TimerTileModel::caption() const
{
    return m_kind == Kind::WakeUp ? localized("turn_on_at") : localized("turn_off_at");
}

QDateTime TimerTileModel::time() const
{
    if (!m_scheduler)
        return {};
    return m_kind == Kind::WakeUp ? m_scheduler->startTimeValue() : m_scheduler->stopTimeValue();
}

QDateTime TimerTileModel::triedTime() const
{
    if (!m_scheduler || m_kind != Kind::WakeUp)
        return {};
    return m_scheduler->triedStartTimeValue();
}

QDateTime TimerTileModel::shownTime() const
{
    // Precedence runs from the scheduled time to the tried one to the missed one, and the last two
    // are only valid for wake-up. Example: with no start time but a missed one at 07:00, the tile
    // shows 07:00.
    for (const QDateTime &time : {this->time(), triedTime(), missedTime()}) {
        if (time.isValid())
            return time;
    }
    return {};
}

TimerTileModel::Shown TimerTileModel::shown() const
{
    return {hasTime(), shownTime(), warning(), warningDetail()};
}

void TimerTileModel::updateShown()
{
    const Shown now = shown();
    // std::exchange stores the new snapshot and keeps the old one for the comparisons below.
    const Shown before = std::exchange(m_shown, now);
    if (now.hasTime != before.hasTime || now.time != before.time)
        emit timeChanged();
    if (now.warning != before.warning || now.warningDetail != before.warningDetail)
        emit warningChanged();
}

QDateTime TimerTileModel::missedTime() const
{
    if (!m_scheduler || m_kind != Kind::WakeUp)
        return {};
    return m_scheduler->missedStartTimeValue();
}

WakeUpStation TimerTileModel::station() const
{
    return m_settings ? WakeUpStation::of(*m_settings) : WakeUpStation{};
}

WakeUpStation TimerTileModel::missedStation() const
{
    return m_scheduler ? WakeUpStation::missedBy(*m_scheduler) : WakeUpStation{};
}

QString TimerTileModel::timeText() const
{
    const QDateTime shown = shownTime();
    if (!shown.isValid())
        return localized("not_set");
    DateFormatter &formatter = sharedDateFormatter();
    // The formatter is shared, so the format is set on every call rather than assumed.
    formatter.setDateFormat(QStringLiteral("HH:mm"));
    return formatter.string(shown);
}

QString TimerTileModel::warning() const
{
    if (m_kind != Kind::WakeUp)
        return {};
    // A pending time reports why it may not start, and otherwise a missed start is reported; the
    // sleep kind never has a warning.
    if (time().isValid())
        return station().wontStartLine();
    if (missedTime().isValid())
        return missedStation().missedLine();
    return {};
}

QString TimerTileModel::warningDetail() const
{
    if (m_kind != Kind::WakeUp)
        return {};
    if (time().isValid())
        return station().refusal();
    if (const QDateTime missed = missedTime(); missed.isValid())
        return missedStation().missedNotice(missed);
    return {};
}

QString TimerTileModel::hint() const
{
    if (!m_scheduler)
        return {};
    return m_kind == Kind::WakeUp ? m_scheduler->hintStartTimeText() : m_scheduler->hintStopTimeText();
}

double TimerTileModel::progress() const
{
    if (!m_scheduler)
        return 0;
    return m_kind == Kind::WakeUp ? m_scheduler->startProgress() : m_scheduler->stopProgress();
}

double TimerTileModel::barFraction() const
{
    const double passed = qBound(0.0, progress(), 1.0);
    // Wake-up fills toward 1 and sleep drains. Progress 0.25 gives 0.25 for wake-up and 0.75 for
    // sleep, while 1.4 clamps to 1, so sleep gives 0.
    return m_kind == Kind::WakeUp ? passed : 1.0 - passed;
}

double TimerTileModel::barOpacity() const
{
    // Only a progress of exactly 0 hides the bar; any other value shows it at 0.3.
    return progress() == 0 ? 0.0 : 0.3;
}

int TimerTileModel::pickerHour() const
{
    // Read in local time, and 0 until the picker has a date.
    return m_pickerDate.isValid() ? m_pickerDate.toLocalTime().time().hour() : 0;
}

int TimerTileModel::pickerMinute() const
{
    return m_pickerDate.isValid() ? m_pickerDate.toLocalTime().time().minute() : 0;
}

QString TimerTileModel::currentRefusal() const
{
    // Only wake-up can be refused; for sleep the refusal is always empty.
    return m_kind == Kind::WakeUp ? station().refusal() : QString();
}

void TimerTileModel::updateRefusal()
{
    const QString refusal = currentRefusal();
    // pickerChanged fires only when the refusal text actually changed.
    if (refusal == m_refusal)
        return;
    m_refusal = refusal;
    emit pickerChanged();
}

void TimerTileModel::preparePicker()
{
    const QDateTime shown = time();
    // The picker opens on the timer's own time if one is set, and otherwise on the injected
    // clock's now; tried and missed times are not used here.
    m_pickerDate = shown.isValid() ? shown : m_clock();
    m_refusal = currentRefusal();
    emit pickerChanged();
}

bool TimerTileModel::confirmPicker(int hour, int minute)
{
    // Out-of-range input such as hour 24 or minute 60 is rejected, and nothing happens without a
    // scheduler.
    if (!m_scheduler || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return false;
    // Confirming without opening the picker first starts from the same date preparePicker would
    // give.
    if (!m_pickerDate.isValid())
        preparePicker();
    // Checked again: the station may have gone while the picker was open.
    updateRefusal();
    if (!m_refusal.isEmpty())
        return false;
    // The chosen hour and minute are placed on the picker's local date, and joiningDayAndTime then
    // combines that value with the picker date.
    const QDateTime chosen(m_pickerDate.toLocalTime().date(), QTime(hour, minute), Qt::LocalTime);
    const QDateTime date = joiningDayAndTime(m_pickerDate, chosen);
    if (m_kind == Kind::WakeUp)
        m_scheduler->scheduleStart(date);
    else
        m_scheduler->scheduleStop(date);
    return true;
}

void TimerTileModel::clear()
{
    if (!m_scheduler)
        return;
    // Cancels only the timer of the current kind.
    if (m_kind == Kind::WakeUp)
        m_scheduler->cancelStart();
    else
        m_scheduler->cancelStop();
}
