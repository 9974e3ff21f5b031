// The program's controller finds the BASS engine without anyone registering it: the engine's
// module, loaded on the first play (tst_engines_modules plays through it).

#include "playback/core/moduleengine.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "tests/support/testenvironment.h"

#include <QTest>
#include <memory>

class BassBuiltInEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::IsolatedHome>(); }

    void sharedControllerUsesTheBassEngine()
    {
        // Checking that cbPlayer is unregistered before the shared controller is first asked for
        // shows that the registration seen next comes from that first call.
        QVERIFY(!PlayerRegistry::isRegistered(TypePlayer::cbPlayer));
        PlayerManager *manager = PlayerManager::shared();
        QVERIFY(PlayerRegistry::isRegistered(TypePlayer::cbPlayer));
        auto *engine = qobject_cast<ModuleEngine *>(PlayerRegistry::engine(TypePlayer::cbPlayer));
        QVERIFY(engine);
        QCOMPARE(engine->objectName(), QStringLiteral("pellarin-engine-bass"));
        QVERIFY(engine->isEqualizerAvailable());
        // In a fresh isolated home, the controller's engine type is cbPlayer.
        QCOMPARE(manager->typePlayer(), TypePlayer::cbPlayer);
        // The controller plays through that module engine, not a separate instance.
        QCOMPARE(manager->player(), static_cast<BasePlayer *>(engine));
    }

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
};

QTEST_GUILESS_MAIN(BassBuiltInEngineTest)
#include "tst_bass_builtinengine.moc"
