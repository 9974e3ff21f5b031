#include "playback/scheduler/radioplayerscheduler.h"

#include "data/settings/radiouserdefaults.h"
#include "data/util/dates.h"
#include "data/util/diagnostics.h"
#include "data/util/localization.h"
#include "playback/core/playermanager.h"

#include <memory>
#include <utility>

namespace {

constexpr int tickMilliseconds = 1000;

double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return static_cast<double>(from.msecsTo(to)) / 1000.0;
}

QString decimal(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Follows the switch-on's start of the last station of `settings` on `player` until it is over:
// the station plays (what fails after that is a dropout), fails before it played (`over` gets its
// name), or the listener took over: the station stopped, another station chosen, or a start after
// the switch-on's (play pressed again after a stop, another engine chosen). There is no retry to
// wait for: the controller starts a station again only when one that played lost its connection.
std::unique_ptr<QObject> followFirstPlay(PlayerManager *player, RadioUserDefaults *settings,
                                         RadioPlayerScheduler::Actions::StartOver over)
{
    const RadioItemPtr station = settings->savedStation();
    if (!station) {
        return nullptr;
    }
    auto follower = std::make_unique<QObject>();
    QObject *context = follower.get();
    const auto end = [player, context, over = std::move(over)](const std::optional<QString> &failed) {
        // Copied first: ending the following lets go of this function.
        const auto report = over;
        QObject::disconnect(player, nullptr, context, nullptr);
        if (report) {
            report(failed);
        }
    };
    QObject::connect(player, &PlayerManager::stationChanged, context, [player, station, end] {
        if (!sameStation(player->station(), station)) {
            end(std::nullopt);
        }
    });
    auto started = std::make_shared<bool>(false);
    QObject::connect(player, &PlayerManager::stationStarted, context, [started, end] {
        if (std::exchange(*started, true)) {
            end(std::nullopt);
        }
    });
    QObject::connect(player, &PlayerManager::stoppedByListener, context, [end] { end(std::nullopt); });
    QObject::connect(player, &PlayerManager::stationPlayed, context, [started, end] {
        if (*started) {
            end(std::nullopt);
        }
    });
    QObject::connect(
        player, &PlayerManager::stationFailed, context,
        [name = station->name(), end](bool played) { end(played ? std::nullopt : std::optional(name)); });
    return follower;
}

} // namespace

RadioPlayerScheduler::RadioPlayerScheduler(QObject *parent)
    : RadioPlayerScheduler(&QDateTime::currentDateTimeUtc, playerManagerActions(), parent)
{}

RadioPlayerScheduler::RadioPlayerScheduler(Clock clock, Actions actions, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_actions(std::move(actions))
{
    m_start.progressChanged = &RadioPlayerScheduler::startProgressChanged;
    m_start.doneChanged = &RadioPlayerScheduler::didStartChanged;
    m_start.timeChanged = &RadioPlayerScheduler::startTimeChanged;
    m_start.hintChanged = &RadioPlayerScheduler::hintStartTimeChanged;
    m_stop.progressChanged = &RadioPlayerScheduler::stopProgressChanged;
    m_stop.doneChanged = &RadioPlayerScheduler::didStopChanged;
    m_stop.timeChanged = &RadioPlayerScheduler::stopTimeChanged;
    m_stop.hintChanged = &RadioPlayerScheduler::hintStopTimeChanged;

    m_timer.setInterval(tickMilliseconds);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RadioPlayerScheduler::tick);
}

RadioPlayerScheduler *RadioPlayerScheduler::shared()
{
    static auto *instance = new RadioPlayerScheduler;
    return instance;
}

void RadioPlayerScheduler::setActions(Actions actions)
{
    m_actions = std::move(actions);
}

void RadioPlayerScheduler::scheduleStart(const QDateTime &date)
{
    if (!date.isValid()) {
        return;
    }
    forgetLastSwitchOn();
    schedule(m_start, date);
    checkStart();
}

void RadioPlayerScheduler::scheduleStop(const QDateTime &date)
{
    if (!date.isValid()) {
        return;
    }
    schedule(m_stop, date);
    checkStop();
}

void RadioPlayerScheduler::cancelStart()
{
    cancel(m_start);
    forgetLastSwitchOn();
}

void RadioPlayerScheduler::forgetLastSwitchOn()
{
    m_startFollower.reset();
    setTriedStart(std::nullopt);
    setMissedStart(std::nullopt);
}

void RadioPlayerScheduler::cancelStop()
{
    cancel(m_stop);
}

void RadioPlayerScheduler::tick()
{
    checkStart();
    checkStop();
}

void RadioPlayerScheduler::schedule(Slot &slot, const QDateTime &date)
{
    const QDateTime now = m_clock();
    QDateTime moment = date;
    if (moment < now) {
        // Already past: the same hour and minute on the next calendar day.
        moment = joiningDayAndTime(now, date).toLocalTime().addDays(1).toUTC();
    }
    const QDateTime due = truncatedToMinute(moment);
    slot.interval = secondsBetween(truncatedToMinute(now), due);
    setTime(slot, due);
    setDone(slot, false);
    startTimer();
}

void RadioPlayerScheduler::cancel(Slot &slot)
{
    setTime(slot, std::nullopt);
    setProgress(slot, 0);
    setDone(slot, false);
    stopTimerIfIdle();
    setHint(slot, std::nullopt);
}

bool RadioPlayerScheduler::wait(Slot &slot, const QDateTime &now, double remaining)
{
    if (remaining <= 0) {
        return false;
    }
    // A wait of length 0 cannot still be running unless the clock went back; show no progress then.
    setProgress(slot, slot.interval > 0 ? 1.0 - remaining / slot.interval : 0.0);
    setHint(slot, isSameDay(*slot.time, now) ? localized("today") : localized("tomorrow"));
    return true;
}

void RadioPlayerScheduler::reach(Slot &slot, const std::function<void()> &action)
{
    setProgress(slot, 0);
    setDone(slot, true);
    setTime(slot, std::nullopt);
    if (action) {
        action();
    }
    setHint(slot, std::nullopt);
}

void RadioPlayerScheduler::checkStart()
{
    if (!m_start.time || m_start.done) {
        return;
    }
    const QDateTime now = m_clock();
    const QDateTime due = *m_start.time;
    if (wait(m_start, now, secondsBetween(now, due))) {
        return;
    }
    // Missed or tried before the time goes: what shows the switch-on's time never sees it go
    // for a moment.
    const bool start = prepareSwitchOn(due);
    reach(m_start, start ? m_actions.switchOn : std::function<void()>());
}

bool RadioPlayerScheduler::prepareSwitchOn(const QDateTime &due)
{
    if (m_actions.hasStation && !m_actions.hasStation()) {
        // The reason is taken now: a station played or deleted later changes nothing of it.
        const auto deleted = m_actions.deletedStationName ? m_actions.deletedStationName() : std::nullopt;
        setMissedStart(MissedStart{due, deleted, std::nullopt});
        return false;
    }
    // Followed from before the start: the station may be started, and fail, within switchOn.
    m_startFollower.reset();
    setTriedStart(due);
    if (m_actions.followStart) {
        m_startFollower = m_actions.followStart(
            [this, due](const std::optional<QString> &failed) { endSwitchOnTry(due, failed); });
    }
    if (!m_startFollower) {
        // Nothing follows the start: nothing will say it is over.
        setTriedStart(std::nullopt);
    }
    return true;
}

void RadioPlayerScheduler::endSwitchOnTry(const QDateTime &due, const std::optional<QString> &failedStation)
{
    // The missed switch-on comes before the tried one goes: its time stays told throughout.
    if (failedStation) {
        setMissedStart(MissedStart{due, std::nullopt, *failedStation});
    }
    setTriedStart(std::nullopt);
}

void RadioPlayerScheduler::checkStop()
{
    if (!m_stop.time || m_stop.done) {
        return;
    }
    const QDateTime now = m_clock();
    const double remaining = secondsBetween(now, *m_stop.time);
    printDiagnostic(decimal(remaining) + QLatin1Char(' ') + decimal(m_stop.interval));
    if (remaining > 0 && m_stop.interval > 0) {
        printDiagnostic(decimal(remaining / m_stop.interval));
    }
    if (!wait(m_stop, now, remaining)) {
        reach(m_stop, m_actions.switchOff);
    }
}

void RadioPlayerScheduler::startTimer()
{
    // One timer serves both times; a new schedule restarts it.
    m_timer.start();
}

void RadioPlayerScheduler::stopTimerIfIdle()
{
    if (!m_start.time && !m_stop.time) {
        m_timer.stop();
    }
}

void RadioPlayerScheduler::setProgress(Slot &slot, double progress)
{
    if (slot.progress == progress) {
        return;
    }
    slot.progress = progress;
    emit(this->*slot.progressChanged)();
}

void RadioPlayerScheduler::setDone(Slot &slot, bool done)
{
    if (slot.done == done) {
        return;
    }
    slot.done = done;
    emit(this->*slot.doneChanged)();
}

void RadioPlayerScheduler::setTime(Slot &slot, const std::optional<QDateTime> &time)
{
    if (slot.time == time) {
        return;
    }
    slot.time = time;
    emit(this->*slot.timeChanged)();
}

void RadioPlayerScheduler::setHint(Slot &slot, const std::optional<QString> &hint)
{
    if (slot.hint == hint) {
        return;
    }
    slot.hint = hint;
    emit(this->*slot.hintChanged)();
}

std::optional<QDateTime> RadioPlayerScheduler::missedStartTime() const
{
    return m_missedStart ? std::optional(m_missedStart->time) : std::nullopt;
}

std::optional<QString> RadioPlayerScheduler::missedStartDeletedStation() const
{
    return m_missedStart ? m_missedStart->deletedStation : std::nullopt;
}

std::optional<QString> RadioPlayerScheduler::missedStartFailedStation() const
{
    return m_missedStart ? m_missedStart->failedStation : std::nullopt;
}

void RadioPlayerScheduler::setTriedStart(const std::optional<QDateTime> &tried)
{
    if (m_triedStart == tried) {
        return;
    }
    m_triedStart = tried;
    emit triedStartTimeChanged();
}

void RadioPlayerScheduler::setMissedStart(const std::optional<MissedStart> &missed)
{
    if (m_missedStart == missed) {
        return;
    }
    m_missedStart = missed;
    emit missedStartTimeChanged();
}

RadioPlayerScheduler::Actions RadioPlayerScheduler::playerManagerActions()
{
    // Resolved when a time fires, so creating the scheduler creates neither.
    return {
        [] { playerActions(PlayerManager::shared(), RadioUserDefaults::shared()).switchOn(); },
        [] { playerActions(PlayerManager::shared(), RadioUserDefaults::shared()).switchOff(); },
        [] { return RadioUserDefaults::shared()->savedStation() != nullptr; },
        [] { return RadioUserDefaults::shared()->forgottenStationName(); },
        [](Actions::StartOver over) {
            return playerActions(PlayerManager::shared(), RadioUserDefaults::shared())
                .followStart(std::move(over));
        },
    };
}

RadioPlayerScheduler::Actions RadioPlayerScheduler::playerActions(PlayerManager *player,
                                                                  RadioUserDefaults *settings)
{
    return {
        [player, settings] {
            const RadioItemPtr saved = settings->savedStation();
            // The controller ignores a station with the current id, so start that one directly;
            // an earlier switch-off may have stopped it.
            const bool alreadyCurrent = saved && sameStation(saved, player->station());
            player->setStation(saved);
            if (alreadyCurrent) {
                player->playCurrentStation();
            }
        },
        [player] {
            player->player()->stop();
            player->setPlayNotificationStatus(PlayerManager::PlayState::stopped);
        },
        [settings] { return settings->savedStation() != nullptr; },
        [settings] { return settings->forgottenStationName(); },
        [player, settings](Actions::StartOver over) {
            return followFirstPlay(player, settings, std::move(over));
        },
    };
}
