/*
 * Stands in for a playback engine: each overridden call becomes a "<name>.<call>" line in a log
 * that several fakes may share, while the report methods push state or metadata to the delegate
 * only when the test calls them. calls() filters the shared log back to this engine's own lines.
 * The worker-thread variants run the same report on a new thread and join it, so the delegate is
 * called from another thread but the test goes on only afterwards.
 */
#include "tests/support/fakeplayer.h"

#include <thread>

namespace {

QString optionalText(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("<none>");
}

} // namespace

FakePlayer::FakePlayer(QString name, std::shared_ptr<QStringList> log, bool equalizerAvailable)
    : m_name(std::move(name))
    , m_log(std::move(log))
    , m_equalizerAvailable(equalizerAvailable)
{
    setObjectName(m_name);
}

QStringList FakePlayer::calls() const
{
    // The dot in the prefix keeps an engine named "a" from claiming the lines of one named "ab".
    const QString prefix = m_name + QLatin1Char('.');
    QStringList own;
    for (const QString &line : *m_log) {
        if (line.startsWith(prefix))
            own.append(line.mid(prefix.size()));
    }
    return own;
}

void FakePlayer::setDelegate(BasePlayerDelegate *delegate)
{
    record(delegate ? QStringLiteral("delegate=set") : QStringLiteral("delegate=none"));
    // The base setter still runs so that delegate() returns what reportState() and
    // reportMetadata() use.
    BasePlayer::setDelegate(delegate);
}

void FakePlayer::setVolume(float volume)
{
    record(QStringLiteral("volume=") + QString::number(volume));
    BasePlayer::setVolume(volume);
}

void FakePlayer::setCustomMetadata(const std::optional<QString> &url, const std::optional<QString> &regex)
{
    record(QStringLiteral("customMetadata=%1|%2").arg(optionalText(url), optionalText(regex)));
}

void FakePlayer::setURL(const QUrl &url)
{
    m_lastURL = url;
    record(QStringLiteral("url=") + url.toString());
}

void FakePlayer::play()
{
    record(QStringLiteral("play"));
}

void FakePlayer::stop()
{
    record(QStringLiteral("stop"));
}

void FakePlayer::setEqualizerPresset(const QList<float> &gains)
{
    m_lastGains = gains;
    QStringList texts;
    for (float gain : gains)
        texts.append(QString::number(gain));
    record(QStringLiteral("eq=") + texts.join(QLatin1Char(',')));
}

void FakePlayer::reportState(Playback::PlayState state)
{
    if (BasePlayerDelegate *receiver = delegate())
        receiver->playerStateDidChange(state);
}

void FakePlayer::reportMetadata(const std::optional<QString> &artist, const std::optional<QString> &track)
{
    if (BasePlayerDelegate *receiver = delegate())
        receiver->playerMetadataDidChange(artist, track);
}

void FakePlayer::reportStateFromWorkerThread(Playback::PlayState state)
{
    // The thread is joined before returning, so the captured this and arguments outlive it.
    std::thread worker([this, state] { reportState(state); });
    worker.join();
}

void FakePlayer::reportMetadataFromWorkerThread(const std::optional<QString> &artist,
                                                const std::optional<QString> &track)
{
    std::thread worker([this, artist, track] { reportMetadata(artist, track); });
    worker.join();
}

void FakePlayer::record(const QString &call)
{
    m_log->append(m_name + QLatin1Char('.') + call);
}
