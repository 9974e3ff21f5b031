#include "playback/engines/bass/cbplayer.h"

#include "data/util/diagnostics.h"
#include "playback/engines/bass/basstags.h"

#include <QCoreApplication>
#include <algorithm>
#include <utility>

using Playback::PlayState;

CBPlayer *CBPlayer::shared()
{
    static auto *instance = new CBPlayer();
    return instance;
}

CBPlayer::CBPlayer(std::unique_ptr<BassEngine> engine, Timing timing, QObject *parent)
    : BasePlayer(parent)
    , m_timing(timing)
    , m_bass(engine ? std::move(engine) : std::make_unique<BassEngine>())
    , m_needPlay(QDateTime::currentDateTimeUtc())
{
    m_debounce.setSingleShot(true);
    m_debounce.setTimerType(Qt::PreciseTimer);
    m_debounce.setInterval(m_timing.debounce);
    connect(&m_debounce, &QTimer::timeout, this, &CBPlayer::startPlayback);
    connect(&m_timer, &QTimer::timeout, this, &CBPlayer::onTagTick);
    m_soundTimer.setSingleShot(true);
    m_soundTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_soundTimer, &QTimer::timeout, this, &CBPlayer::lookAtSound);
    // The engine lives as long as the program, but the library's threads must not: one still in
    // the network or in FFmpeg while the program's libraries are unloaded brings it down as it quits.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &CBPlayer::shutdown);
}

CBPlayer::~CBPlayer() = default;

bool CBPlayer::isHLSStream(const QUrl &url)
{
    return BassTags::isHLSStream(url);
}

void CBPlayer::setVolume(float volume)
{
    BasePlayer::setVolume(volume);
    m_bass->setVolume(volume);
}

void CBPlayer::setCustomMetadata(const std::optional<QString> &url, const std::optional<QString> &regex)
{
    if (url && regex)
        m_customMetadata = MetadataManager::CustomMetadata{*url, *regex};
    else
        m_customMetadata.reset();
}

void CBPlayer::setURL(const QUrl &url)
{
    m_currentURL = url;
}

void CBPlayer::play()
{
    playRequestedEarlier(std::chrono::milliseconds(0));
}

void CBPlayer::playRequestedEarlier(std::chrono::milliseconds waited)
{
    reportState(PlayState::buffering);
    m_needPlay = QDateTime::currentDateTimeUtc();
    m_debounce.start(std::max(m_timing.debounce - waited, std::chrono::milliseconds(0)));
}

void CBPlayer::stop()
{
    // A request still waiting in the debounce or the pause would otherwise start its stream
    // after this stop, next to the stream of the station that follows.
    m_debounce.stop();
    ++m_startGeneration;
    stopMetadataTimer();
    reportState(PlayState::stopped);
    m_bass->stop();
}

void CBPlayer::shutdown()
{
    if (std::exchange(m_shutDown, true))
        return;
    m_debounce.stop();
    ++m_startGeneration;
    stopMetadataTimer();
    m_bass->shutdown();
}

void CBPlayer::setEqualizerPresset(const QList<float> &gains)
{
    m_presset.assign(gains.cbegin(), gains.cend());
    m_bass->applyPresset(m_presset);
}

void CBPlayer::startPlayback()
{
    if (!m_currentURL || m_shutDown)
        return;
    reportState(PlayState::buffering);
    emit startingPlayback();
    // A start replaces every earlier one, also one still in its pause: the newest request wins.
    const quint64 start = ++m_startGeneration;
    const QUrl url = *m_currentURL;
    QTimer::singleShot(m_timing.startPause, this, [this, start, url] {
        if (isCurrent(start))
            playStream(start, url);
    });
}

void CBPlayer::playStream(quint64 start, const QUrl &url)
{
    m_isHLS = isHLSStream(url);
    const QString address = url.toString(QUrl::FullyEncoded);
    printDiagnostic(QStringLiteral("##Stream type: ") +
                    (m_isHLS ? QStringLiteral("HLS") : QStringLiteral("Regular")) +
                    QStringLiteral(", URL: ") + address);
    printDiagnostic(QStringLiteral("▶️ Воспроизведение buffering"));

    stopMetadataTimer();
    m_bass->createStream(address, m_isHLS, this,
                         [this, start](const BassStreamResult &result) { onStreamCreated(start, result); });
}

void CBPlayer::onStreamCreated(quint64 start, const BassStreamResult &result)
{
    if (result.error) {
        if (result.error->isCancellation()) {
            printDiagnostic(
                QStringLiteral("⏹ Создание потока отменено (переключение "
                               "станции)"));
            return;
        }
        printDiagnostic(QStringLiteral("❌ Ошибка при старте потока: ") + result.error->description);
        if (isCurrent(start)) {
            reportState(PlayState::stopped);
            emit streamFailed(result.error->code);
            reportFailure();
        }
        return;
    }

    printDiagnostic(QStringLiteral("✅ Stream создан: ") + QString::number(result.handle));
    if (!isCurrent(start)) {
        m_bass->discardStream(result.handle);
        printDiagnostic(QStringLiteral("🐦🔥 Воспроизведение isCancelled"));
        return;
    }
    m_bass->startChannel(
        this, [this, start](const std::optional<BassError> &error) { onChannelStarted(start, error); });
}

void CBPlayer::onChannelStarted(quint64 start, const std::optional<BassError> &error)
{
    if (!isCurrent(start)) {
        // The stop or the newer start that replaced this one frees the stream on the engine.
        printDiagnostic(QStringLiteral("🐦🔥 Воспроизведение isCancelled"));
        return;
    }
    if (error) {
        printDiagnostic(QStringLiteral("❌ Ошибка при старте потока: ") + error->description);
        reportState(PlayState::stopped);
        emit streamFailed(error->code);
        reportFailure();
        return;
    }

    printDiagnostic(QStringLiteral("▶️ Воспроизведение запущено"));
    // Still buffering: playing is said once the stream's audio is heard.
    m_stalled = true;
    m_soundWatch.emplace(std::chrono::steady_clock::now(), false);
    scheduleSoundLook();
    m_bass->setVolume(volume());
    m_bass->setupEqualizer();
    if (!m_presset.empty())
        m_bass->applyPresset(m_presset);
    startMetadataTimer();
}

void CBPlayer::startMetadataTimer()
{
    m_timer.stop();
    m_timer.setInterval(m_isHLS ? m_timing.hlsTagInterval : m_timing.tagInterval);
    m_timer.start();
}

void CBPlayer::stopMetadataTimer()
{
    m_timer.stop();
    m_soundTimer.stop();
    m_soundWatch.reset();
}

void CBPlayer::onTagTick()
{
    const quint64 start = m_startGeneration;
    m_bass->activity(this, [this, start](const BassEngine::ActivityReport &report) {
        if (!isCurrent(start))
            return;
        switch (report.activity) {
        case BassEngine::Activity::playing:
            if (m_currentURL) {
                m_bass->readTags(m_isHLS, m_customMetadata, this, [this, start](const TrackTitle &title) {
                    if (isCurrent(start))
                        reportTitle(title);
                });
            }
            break;
        case BassEngine::Activity::waiting:
            break; // told by the sound watch, once the stall has lasted
        case BassEngine::Activity::gone:
            onStreamEnded(report.endReason);
            break;
        }
    });
}

void CBPlayer::lookAtSound()
{
    const quint64 start = m_startGeneration;
    m_bass->activity(this, [this, start](const BassEngine::ActivityReport &report) {
        if (!isCurrent(start) || !m_soundWatch)
            return;
        if (report.activity == BassEngine::Activity::gone) {
            onStreamEnded(report.endReason);
            return;
        }
        const bool sounding = m_soundWatch->look(report.lastSound, report.at);
        if (sounding == m_stalled) {
            m_stalled = !sounding;
            reportState(sounding ? PlayState::playing : PlayState::buffering);
        }
        scheduleSoundLook();
    });
}

// At the moment the sound runs out unless audio comes before, or, once it has, soon again.
void CBPlayer::scheduleSoundLook()
{
    const std::optional<std::chrono::steady_clock::time_point> runsOut = m_soundWatch->runsOutAt();
    const auto wait =
        runsOut ? std::chrono::ceil<std::chrono::milliseconds>(*runsOut - std::chrono::steady_clock::now())
                : m_timing.soundLookInterval;
    m_soundTimer.start(std::max(wait, std::chrono::milliseconds(0)));
}

void CBPlayer::onStreamEnded(audio::ErrorCode reason)
{
    printDiagnostic(QStringLiteral("⏹ Поток завершился"));
    ++m_startGeneration;
    stopMetadataTimer();
    reportState(PlayState::stopped);
    // A stream that failed as it played (no audio for the network time-out) says why, as one
    // that fails to open does.
    if (reason != audio::ErrorCode::Ok && reason != audio::ErrorCode::Ended)
        emit streamFailed(static_cast<int>(reason));
    // A station that ends by itself (its server closed the connection) broke off.
    reportFailure();
    m_bass->stop();
}

void CBPlayer::reportState(PlayState state)
{
    if (std::exchange(m_reported, state) == state)
        return;
    if (BasePlayerDelegate *receiver = delegate())
        receiver->playerStateDidChange(state);
}

void CBPlayer::reportTitle(const TrackTitle &title)
{
    if (BasePlayerDelegate *receiver = delegate())
        receiver->playerMetadataDidChange(title.artist, title.track);
}
