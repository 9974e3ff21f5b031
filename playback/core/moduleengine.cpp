/*
 * Stands in for an engine that lives in a separately loaded module. Until the module is loaded, it
 * stores each setting in an optional and answers stop and play states itself. The first play()
 * marks a pending play, reports buffering and asks ModuleLibrary for a background load.
 * finishLoading then runs through the queued callback, hands the delegate and the stored values to
 * the loaded engine, and plays if no stop cleared the pending flag.
 */
#include "playback/core/moduleengine.h"

#include "playback/core/enginemodule.h"
#include "playback/core/modulelibrary.h"

#include <utility>

ModuleEngine::ModuleEngine(Description description, QObject *parent)
    : BasePlayer(parent)
    , m_description(std::move(description))
{
    // The object takes the module's name as its name.
    setObjectName(m_description.module);
}

void ModuleEngine::setDelegate(BasePlayerDelegate *delegate)
{
    BasePlayer::setDelegate(delegate);
    if (m_engine)
        m_engine->setDelegate(delegate);
}

float ModuleEngine::volume() const
{
    // Before loading, the volume comes from the base class's copy.
    return m_engine ? m_engine->volume() : BasePlayer::volume();
}

void ModuleEngine::setVolume(float volume)
{
    // The base copy is always updated so that volume() has an answer before loading. m_volume is
    // filled only while no engine exists, because it holds what gets handed over.
    BasePlayer::setVolume(volume);
    if (m_engine)
        m_engine->setVolume(volume);
    else
        m_volume = volume;
}

bool ModuleEngine::isEqualizerAvailable() const
{
    return m_description.equalizerAvailable;
}

void ModuleEngine::setCustomMetadata(const std::optional<QString> &url, const std::optional<QString> &regex)
{
    if (m_engine)
        m_engine->setCustomMetadata(url, regex);
    else
        m_customMetadata = std::pair(url, regex);
}

void ModuleEngine::setURL(const QUrl &url)
{
    if (m_engine)
        m_engine->setURL(url);
    else
        m_url = url;
}

void ModuleEngine::play()
{
    if (m_engine)
        return m_engine->play();
    m_playPending = true;
    m_sincePlayRequest.start();
    // Every unloaded play reports buffering and restarts the timer, but it starts no second load.
    // For example, a play at 0 ms, another at 300 ms and a load finishing at 900 ms give
    // playRequestedEarlier(600).
    report(Playback::PlayState::buffering);
    if (!m_loading)
        startLoading();
}

void ModuleEngine::stop()
{
    // Clearing the flag is what keeps finishLoading from playing. The module still loads and still
    // receives the stored settings.
    m_playPending = false;
    if (m_engine)
        m_engine->stop();
    else
        report(Playback::PlayState::stopped);
}

void ModuleEngine::setEqualizerPresset(const QList<float> &gains)
{
    if (m_engine)
        m_engine->setEqualizerPresset(gains);
    else
        m_gains = gains;
}

void ModuleEngine::startLoading()
{
    m_loading = true;
    // Outcomes are delivered only while this context still exists.
    ModuleLibrary::loadInBackground(m_description.module, engineModuleEntryName, this,
                                    [this](QFunctionPointer entry) { finishLoading(entry); });
}

void ModuleEngine::finishLoading(QFunctionPointer entry)
{
    m_loading = false;
    // Entry is null when the module is missing, fails its set-up or lacks the symbol.
    BasePlayer *engine = entry ? reinterpret_cast<EngineModuleEntry>(entry)() : nullptr;
    if (!engine) {
        // The station cannot play through this engine: a failure like a refused address (the
        // module library has warned which module and where it looked).
        if (std::exchange(m_playPending, false)) {
            // Failure is reported only if a play is still waiting, so a stop in between makes it
            // silent. m_loading is already false, so the next play tries the load again.
            report(Playback::PlayState::stopped);
            reportFailure();
        }
        return;
    }
    // The delegate is set before the settings, so the engine's reports from those calls reach it.
    engine->setDelegate(delegate());
    if (m_volume)
        engine->setVolume(*m_volume);
    if (m_customMetadata)
        engine->setCustomMetadata(m_customMetadata->first, m_customMetadata->second);
    if (m_url)
        engine->setURL(*m_url);
    if (m_gains)
        engine->setEqualizerPresset(*m_gains);
    // m_engine is set only after the hand-over. From here on every call forwards, and the
    // optionals are no longer read.
    m_engine = engine;
    // The time the module took to load counts as part of the engine's own wait before a start.
    if (std::exchange(m_playPending, false))
        m_engine->playRequestedEarlier(std::chrono::milliseconds(m_sincePlayRequest.elapsed()));
}

void ModuleEngine::report(Playback::PlayState state) const
{
    // Like reportFailure, this reads the delegate only once.
    if (BasePlayerDelegate *receiver = delegate())
        receiver->playerStateDidChange(state);
}
