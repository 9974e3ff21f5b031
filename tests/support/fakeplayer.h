#pragma once

#include "playback/core/baseplayer.h"

#include <QString>
#include <QStringList>
#include <memory>

// A playback engine for tests: plays nothing, records every call it receives as one line
// ("<name>.play", "<name>.url=http://…", "<name>.volume=0.4", …) in a log that several fakes
// can share, so a test can check the order of calls across engines. It reports to its delegate
// only when the test tells it to.
class FakePlayer : public BasePlayer
{
public:
    explicit FakePlayer(QString name, std::shared_ptr<QStringList> log = std::make_shared<QStringList>(),
                        bool equalizerAvailable = true);

    const QString &name() const { return m_name; }
    QStringList &log() { return *m_log; }
    // The calls this engine received, without its name prefix.
    QStringList calls() const;
    QList<float> lastGains() const { return m_lastGains; }
    QUrl lastURL() const { return m_lastURL; }

    void setDelegate(BasePlayerDelegate *delegate) override;
    void setVolume(float volume) override;
    bool isEqualizerAvailable() const override { return m_equalizerAvailable; }
    void setCustomMetadata(const std::optional<QString> &url, const std::optional<QString> &regex) override;
    void setURL(const QUrl &url) override;
    void play() override;
    void stop() override;
    void setEqualizerPresset(const QList<float> &gains) override;

    // Reports to the delegate, if one is set, on the calling thread.
    void reportState(Playback::PlayState state);
    // The stream failed.
    using BasePlayer::reportFailure;
    void reportMetadata(const std::optional<QString> &artist, const std::optional<QString> &track);
    // The same, from a thread of its own (joined before returning), as real engines may.
    void reportStateFromWorkerThread(Playback::PlayState state);
    void reportMetadataFromWorkerThread(const std::optional<QString> &artist,
                                        const std::optional<QString> &track);

private:
    void record(const QString &call);

    QString m_name;
    std::shared_ptr<QStringList> m_log;
    bool m_equalizerAvailable;
    QList<float> m_lastGains;
    QUrl m_lastURL;
};
