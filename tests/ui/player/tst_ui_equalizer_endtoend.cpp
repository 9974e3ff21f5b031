// End to end on the local backend: its own station plays through the BASS engine into the null
// output; moving a band on the equaliser screen changes the gains of the engine's equaliser at
// once, and the listener's preset that the move creates is stored once, however long the drag.

#include "data/settings/radiouserdefaults.h"
#include "data/store/equsermodel.h"
#include "data/store/modelcontainer.h"
#include "data/store/savedeqmodel.h"
#include "localbackend/localbackend.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "playback/engines/bass/cbplayer.h"
#include "playback/eq/eqmanager.h"
#include "tests/playback/core/playbacktestsupport.h"
#include "tests/support/testenvironment.h"
#include "ui/player/models/equalizerviewmodel.h"

#include <QTemporaryDir>
#include <QTest>

class EqualizerEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void aBandMoveReachesTheEngineAndTheStoreOnce();
};

// Moves one band through a screen on a real BASS engine and checks three things: the engine's
// per-band gains, the single stored preset, and the preset remembered for the station.
void EqualizerEndToEndTest::aBandMoveReachesTheEngineAndTheStoreOnce()
{
    TestSupport::IsolatedHome home;
    localbackend::LocalBackend backend;
    QVERIFY(backend.listen());
    QString error;
    // On failure the backend's message becomes the failure text.
    QVERIFY2(backend.prepareStreams(&error), qPrintable(error));

    QTemporaryDir folder;
    const QString storePath = folder.filePath(QStringLiteral("store.sqlite"));
    auto store = std::move(ModelContainer::open(storePath).value());
    RadioUserDefaults *settings = RadioUserDefaults::shared();
    settings->setType_player(TypePlayer::cbPlayer);
    // With per-station saving on, the chosen preset is remembered against the playing station, as
    // checked below through idEQ.
    settings->setSave_eq_station(true);

    audio::Library library;
    BassEngineConfig config;
    config.output = audio::OutputKind::Null;
    // Null output means the stream is decoded but not played aloud. The factory below captures
    // this local engine by reference, so it is unregistered before the function returns.
    CBPlayer engine(std::make_unique<BassEngine>(library, config),
                    CBPlayer::Timing{std::chrono::milliseconds(50), std::chrono::milliseconds(10)});
    PlayerRegistry::registerEngine(TypePlayer::cbPlayer, [&engine] { return &engine; });

    MediaRemote remote(QStringLiteral("pellarin_eqendtoend"));
    EQManager *memory = nullptr;
    PlayerManager player(PlayerManager::Dependencies{
        &remote, [&memory](const RadioItemPtr &station, const std::optional<QString> &route) {
            return memory ? memory->presetForStation(station, route).gains() : QList<float>(12, 0);
        }});
    EQManager equalizer(store->mainContext(), settings, &player);
    memory = &equalizer;

    const RadioItemPtr tones =
        PlaybackTest::makeStation(QStringLiteral("tones"), {backend.url(QStringLiteral("/streams/tones.mp3"))});
    player.setStation(tones);
    // Connecting to the local stream may take a while, so this waits up to 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(player.playStatus(), Playback::PlayState::playing, 20000);

    const auto engineGains = [&engine] {
        QList<float> gains;
        // Reads each band's gain from the engine's peak-EQ effect. A band with no readable peak is
        // skipped, so a shortened list fails the comparisons.
        engine.engine().inspect([&gains](audio::Library &library, audio::Handle, audio::Handle eqDSP) {
            for (int band = 0; band < BassEngine::bandCount; ++band) {
                if (const auto peak = library.fxGetPeakEqBand(eqDSP, band))
                    gains.append(peak->gainDb);
            }
        });
        // Waits for the engine to finish its queued work before the gains are returned.
        engine.engine().waitForIdle();
        return gains;
    };
    QCOMPARE(engineGains(), QList<float>(12, 0));

    EqualizerViewModel screen({&equalizer, &player, settings, &store->mainContext()});
    // A tap two steps below the top of a 120-point band: +9 dB on 1 kHz.
    screen.tapBand(6, 30, 120);
    QList<float> expected(12, 0);
    expected[6] = 9;
    // y = 30 on a 120-point band is position 0.8, which gives 0.8 × 30 − 15 = +9 dB.
    QCOMPARE(engineGains(), expected);

    // A drag down the same band: every step reaches the engine; the preset stays one.
    for (const double y : {40.0, 55.0, 70.0, 85.0})
        screen.dragBand(6, y, 120);
    screen.endBandDrag(6);
    expected[6] = -7.5f;
    QCOMPARE(engineGains(), expected);
    PlaybackTest::settle();

    // A second container on the same file shows only what was actually written.
    const auto reopened = ModelContainer::open(storePath);
    QVERIFY(reopened.ok());
    const QList<EQUserModelPtr> stored = reopened.value()->mainContext().fetch<EQUserModel>().value();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first()->name(), std::optional<QString>(QStringLiteral("Default custom")));
    QCOMPARE(stored.first()->gains(), expected);
    const QList<SavedEQModelPtr> remembered = reopened.value()->mainContext().fetch<SavedEQModel>().value();
    QCOMPARE(remembered.size(), 1);
    QCOMPARE(remembered.first()->idEQ(), std::optional<QString>(tones->code()));
    QCOMPARE(remembered.first()->pressetId(), stored.first()->uid());

    // Stopping the station and unregistering means the registry does not keep the address of this
    // stack engine after it is gone.
    player.setStation(nullptr);
    PlaybackTest::settle();
    PlayerRegistry::unregisterEngine(TypePlayer::cbPlayer);
}

QTEST_GUILESS_MAIN(EqualizerEndToEndTest)
#include "tst_ui_equalizer_endtoend.moc"
