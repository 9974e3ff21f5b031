#pragma once

#include "playback/core/baseplayer.h"

#include <QElapsedTimer>
#include <QFunctionPointer>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

// An engine that lives in a module of its own (ModuleLibrary), loaded on the first play through
// it. Until then it keeps what it is told (delegate, volume, address, side channel, equaliser) and
// answers for the engine: a stop reports stopped, as the engines do. The first play reports
// buffering at once and loads the module on a thread of its own, so the interface goes on while
// the module's libraries come; back on the main thread it hands all it kept to the module's engine
// and plays, unless a stop came in between. From then on every call goes straight through. A
// module that is missing or does not load fails the station, as a refused address does: stopped,
// then playerDidFail().
class ModuleEngine : public BasePlayer
{
    Q_OBJECT

public:
    struct Description
    {
        QString module;                  // the module's name, "pellarin-engine-bass"
        bool equalizerAvailable = false; // what the engine answers, known before it is loaded
    };

    explicit ModuleEngine(Description description, QObject *parent = nullptr);

    void setDelegate(BasePlayerDelegate *delegate) override;
    float volume() const override;
    void setVolume(float volume) override;
    bool isEqualizerAvailable() const override;
    void setCustomMetadata(const std::optional<QString> &url, const std::optional<QString> &regex) override;
    void setURL(const QUrl &url) override;
    void play() override;
    void stop() override;
    void setEqualizerPresset(const QList<float> &gains) override;

    // The module's engine once a play has loaded it; null before.
    BasePlayer *loadedEngine() const { return m_engine; }

private:
    void startLoading();
    void finishLoading(QFunctionPointer entry);
    void report(Playback::PlayState state) const;

    Description m_description;
    BasePlayer *m_engine = nullptr;
    bool m_loading = false;
    bool m_playPending = false; // a play waits for the module
    QElapsedTimer m_sincePlayRequest;
    // What the engine is handed when it is loaded.
    std::optional<float> m_volume;
    std::optional<std::pair<std::optional<QString>, std::optional<QString>>> m_customMetadata;
    std::optional<QUrl> m_url;
    std::optional<QList<float>> m_gains;
};
