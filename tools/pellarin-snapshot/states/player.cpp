#include "tools/pellarin-snapshot/states/snapshotstates.h"

#include "app/views/models/playerfacade.h"
#include "data/net/backendurl.h"
#include "data/net/httpsession.h"
#include "playback/core/playermanager.h"

#include <QQuickItem>

namespace SnapshotStates {

QList<State> equalizer(); // states/equalizer.cpp

namespace {

// The snapshot's player looks the track up at its backend; the picture waits for the record and
// then for the cover itself, so it shows the artwork as a listener sees it a moment later.
// A backend that does not answer (a closed port) ends the wait at once: a request of our own to
// the same address tells when the player's lookup has had its answer too.
void waitForArtwork()
{
    PlayerManager *player = PlayerFacade::current()->player();
    if (!player)
        return;
    player->requestAppleMusicLink();
    QObject context;
    bool answered = false;
    sharedHTTPSession().send(HttpRequest::get(backendAddress(QStringLiteral("/am/ru/track"))), &context,
                             [&answered](const HttpResponse<QByteArray> &) { answered = true; });
    MainViewSnapshot::waitUntil([&] { return player->artworkData().has_value() || answered; }, 5000);
    MainViewSnapshot::waitUntil([&] { return player->artworkData().has_value(); }, answered ? 500 : 0);
}

void waitForCover(QQuickItem *root)
{
    QQuickItem *cover = MainViewSnapshot::findItem(root, QStringLiteral("largeCover"));
    if (!cover)
        return;
    // Image.Loading is 2; Ready (1), Error (3) and Null (0) are where loading ends.
    MainViewSnapshot::waitUntil([cover] { return cover->property("status").toInt() != 2; }, 5000);
}

// The artist alone: the track lookup needs both, so there is no artwork.
void artistOnly()
{
    if (PlayerManager *player = PlayerFacade::current()->player()) {
        player->playerMetadataDidChange(QStringLiteral("The Loopback Orchestra and the Localhost Singers"),
                                        QString());
    }
}

} // namespace

// The large player (tab 0): buffering; playing a long title with its artwork; playing with no
// artwork (the artist alone, so no lookup). Then the equaliser (tab 1).
QList<State> player()
{
    using PlayerState = MainViewSnapshot::PlayerState;
    QList<State> states;

    State buffering;
    buffering.player = PlayerState::buffering;
    buffering.screen = 0;
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("large-player-buffering"), buffering);

    State withArtwork;
    withArtwork.player = PlayerState::playing;
    withArtwork.longTitle = true;
    withArtwork.screen = 0;
    withArtwork.prepare = waitForArtwork;
    withArtwork.arrange = waitForCover;
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("large-player-playing-long-title"),
                                                    withArtwork);

    State noArtwork;
    noArtwork.player = PlayerState::playing;
    noArtwork.screen = 0;
    noArtwork.prepare = artistOnly;
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("large-player-playing-no-artwork"), noArtwork);
    return states + equalizer();
}

} // namespace SnapshotStates
