/*
 * Keeps the one registered scrobbler in a function-local static pointer, which stays null until
 * setRegistered stores one.
 */
#include "playback/core/trackscrobbler.h"

namespace {

TrackScrobbler *&registeredScrobbler()
{
    static TrackScrobbler *scrobbler = nullptr;
    return scrobbler;
}

} // namespace

TrackScrobbler *TrackScrobbler::registered()
{
    return registeredScrobbler();
}

void TrackScrobbler::setRegistered(TrackScrobbler *scrobbler)
{
    registeredScrobbler() = scrobbler;
}
