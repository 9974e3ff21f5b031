/*
 * Checks the play-state text conversions and the engine registry. The data-driven case feeds exact
 * strings both ways: each known state must parse and print back to the same text, and a change of
 * letter case, a trailing blank or empty text must parse to no state. The registry cases expect an
 * unregistered type to yield a fallback engine that stays the same object across lookups and keeps
 * a set volume. They also expect a registered factory to be used until it is unregistered.
 */
#include "playback/core/baseplayer.h"
#include "playback/core/playerregistry.h"
#include "tests/support/fakeplayer.h"

#include <QTest>

using Playback::PlayState;

class PlayerInterfaceTest : public QObject
{
    Q_OBJECT

private slots:
    void playStateStrings_data();
    void playStateStrings();
    void missingEngineIsASilentStandIn();
    void registeredEngineIsFound();
};

void PlayerInterfaceTest::playStateStrings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<PlayState>>("state");
    QTest::newRow("playing") << "playing" << std::optional(PlayState::playing);
    QTest::newRow("paused") << "paused" << std::optional(PlayState::paused);
    QTest::newRow("stopped") << "stopped" << std::optional(PlayState::stopped);
    QTest::newRow("buffering") << "buffering" << std::optional(PlayState::buffering);
    QTest::newRow("other letter case") << "Playing" << std::optional<PlayState>();
    QTest::newRow("trailing blank") << "paused " << std::optional<PlayState>();
    QTest::newRow("empty") << "" << std::optional<PlayState>();
}

void PlayerInterfaceTest::playStateStrings()
{
    QFETCH(QString, text);
    QFETCH(std::optional<PlayState>, state);
    QCOMPARE(Playback::playStateFromString(text), state);
    // Only successful parses are checked in reverse, because an absent state has no text to print.
    if (state)
        QCOMPARE(Playback::playStateString(*state), text);
}

void PlayerInterfaceTest::missingEngineIsASilentStandIn()
{
    BasePlayer *standIn = PlayerRegistry::engine(TypePlayer::frPlayer);
    QVERIFY(standIn);
    // frPlayer is not registered anywhere in this test, so the engine returned must be the
    // fallback, and the same object on a second lookup.
    QVERIFY(!PlayerRegistry::isRegistered(TypePlayer::frPlayer));
    QCOMPARE(PlayerRegistry::engine(TypePlayer::frPlayer), standIn);
    QVERIFY(standIn != PlayerRegistry::engine(TypePlayer::asPlayer));

    // The fallback starts at full volume and must take the calls below without failing; only the
    // volume is checked afterwards.
    QCOMPARE(standIn->volume(), 1.0f);
    QVERIFY(!standIn->isEqualizerAvailable());
    standIn->stop(); // idle: harmless
    standIn->setURL(QUrl("http://127.0.0.1:9/"));
    standIn->play();
    standIn->setEqualizerPresset(QList<float>(12, 3.0f));
    standIn->setVolume(0.25f);
    QCOMPARE(standIn->volume(), 0.25f);
}

void PlayerInterfaceTest::registeredEngineIsFound()
{
    FakePlayer engine(QStringLiteral("as"));
    PlayerRegistry::registerEngine(TypePlayer::asPlayer, [&engine] { return &engine; });
    QCOMPARE(PlayerRegistry::engine(TypePlayer::asPlayer), &engine);
    QVERIFY(PlayerRegistry::isRegistered(TypePlayer::asPlayer));

    PlayerRegistry::unregisterEngine(TypePlayer::asPlayer);
    // After unregistering, the lookup must stop returning the local engine, which is destroyed
    // when this function returns.
    QVERIFY(PlayerRegistry::engine(TypePlayer::asPlayer) != &engine);
}

QTEST_GUILESS_MAIN(PlayerInterfaceTest)
#include "tst_playback_playerinterface.moc"
