#pragma once

#include <QString>

// What the player controller needs of the scrobbling service: its progress and a way to ask for
// one scrobble. The Last.fm client implements it and registers itself; with none registered,
// nothing is scrobbled.
class TrackScrobbler
{
public:
    enum class ScroblingState { none, wait, error, complete };

    virtual ~TrackScrobbler() = default;

    // Scrobbles are only asked for while this is none.
    virtual ScroblingState stateScrobling() const = 0;
    virtual void scrobbleTrack(const QString &artist, const QString &track) = 0;

    // The registered scrobbler, or null. Main thread only.
    static TrackScrobbler *registered();
    // Registers `scrobbler` (not owned; null unregisters). It must unregister before it goes away.
    static void setRegistered(TrackScrobbler *scrobbler);
};
