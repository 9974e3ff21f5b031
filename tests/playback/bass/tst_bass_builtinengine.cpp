// The program's controller plays through the real BASS engine without anyone registering it.

#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "playback/engines/bass/cbplayer.h"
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
        QVERIFY(!PlayerRegistry::isRegistered(TypePlayer::cbPlayer));
        PlayerManager *manager = PlayerManager::shared();
        QVERIFY(PlayerRegistry::isRegistered(TypePlayer::cbPlayer));
        QCOMPARE(PlayerRegistry::engine(TypePlayer::cbPlayer), static_cast<BasePlayer *>(CBPlayer::shared()));
        QCOMPARE(manager->typePlayer(), TypePlayer::cbPlayer);
        QCOMPARE(manager->player(), static_cast<BasePlayer *>(CBPlayer::shared()));
    }

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
};

QTEST_GUILESS_MAIN(BassBuiltInEngineTest)
#include "tst_bass_builtinengine.moc"
