/*
 * Gives every engine operation a default that does nothing. It keeps the delegate in an atomic
 * pointer that engines may read from any thread, and it stores the volume without applying it
 * anywhere.
 */
#include "playback/core/baseplayer.h"

BasePlayer::BasePlayer(QObject *parent)
    : QObject(parent)
{}

BasePlayer::~BasePlayer() = default;

BasePlayerDelegate *BasePlayer::delegate() const
{
    return m_delegate.load();
}

void BasePlayer::setDelegate(BasePlayerDelegate *delegate)
{
    m_delegate.store(delegate);
}

void BasePlayer::reportFailure() const
{
    // The pointer is read only once, so the delegate checked for null is the same one that is
    // called, even if setDelegate runs in between.
    if (BasePlayerDelegate *receiver = delegate())
        receiver->playerDidFail();
}

float BasePlayer::volume() const
{
    return m_volume;
}

void BasePlayer::setVolume(float volume)
{
    m_volume = volume;
}

bool BasePlayer::isEqualizerAvailable() const
{
    // ModuleEngine overrides this with the value from its description.
    return false;
}

void BasePlayer::setCustomMetadata(const std::optional<QString> &, const std::optional<QString> &)
{}

void BasePlayer::setURL(const QUrl &)
{}

// The waited time is ignored here; an engine that holds requests back overrides this.
void BasePlayer::playRequestedEarlier(std::chrono::milliseconds)
{
    play();
}

void BasePlayer::play()
{}

void BasePlayer::stop()
{}

void BasePlayer::setEqualizerPresset(const QList<float> &)
{}
