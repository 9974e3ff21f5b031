// The equaliser screen on a disk that has filled up: an own preset that cannot be stored is neither
// made, changed nor deleted, the bands show the preset in force again, and the screen says why.

#include "data/settings/radiouserdefaults.h"
#include "data/store/equsermodel.h"
#include "data/store/modelcontainer.h"
#include "data/util/localization.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "playback/eq/eqmanager.h"
#include "tests/playback/core/playbacktestsupport.h"
#include "tests/support/fakeplayer.h"
#include "tests/support/smallfilesystem.h"
#include "tests/support/testenvironment.h"
#include "ui/player/models/equalizerbandrules.h"
#include "ui/player/models/equalizerviewmodel.h"

#include <QTest>

using PlaybackTest::settle;

class EqualizerStoreFaultsTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<MediaRemote> m_remote;
    std::unique_ptr<FakePlayer> m_engine;
    std::unique_ptr<TestSupport::SmallFileSystem> m_disk;
    std::unique_ptr<ModelContainer> m_container;
    std::unique_ptr<PlayerManager> m_player;
    std::unique_ptr<EQManager> m_equalizer;

    RadioUserDefaults *settings() { return RadioUserDefaults::shared(); }
    ModelContext &context() { return m_container->mainContext(); }
    QString storePath() const { return m_disk->path() + QStringLiteral("/eq.sqlite"); }
    std::unique_ptr<EqualizerViewModel> makeScreen()
    {
        return std::make_unique<EqualizerViewModel>(
            EqualizerViewModel::Dependencies{m_equalizer.get(), m_player.get(), settings(), &context()});
    }
    EQUserModelPtr ownPreset(const QString &name, const QList<float> &gains)
    {
        auto record = std::make_shared<EQUserModel>(name, 0, gains);
        context().insert(record);
        if (!context().save().ok())
            qFatal("the test store cannot be written");
        return record;
    }
    QList<EQUserModelPtr> presetsAfterRestart()
    {
        m_equalizer.reset();
        m_container.reset();
        m_disk->freeSpace();
        m_container = std::move(ModelContainer::open(storePath()).value());
        return context().fetch<EQUserModel>().valueOr({});
    }
    QString lastGainsSent() const
    {
        const QStringList sent = m_engine->calls().filter(QStringLiteral("eq="));
        return sent.isEmpty() ? QString() : sent.last();
    }
    static QList<double> levelsOf(const QList<float> &gains)
    {
        QList<double> levels;
        for (const float gain : gains)
            levels.append(eqPositionForGain(gain));
        return levels;
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::IsolatedHome>();
        m_remote = std::make_unique<MediaRemote>(QStringLiteral("pellarin_eqstorefaults"));
        m_engine = std::make_unique<FakePlayer>(QStringLiteral("bass"));
        PlayerRegistry::registerEngine(TypePlayer::cbPlayer, [this] { return m_engine.get(); });
    }

    void init()
    {
        m_disk = std::make_unique<TestSupport::SmallFileSystem>(512);
        if (!m_disk->isMounted())
            QSKIP(qPrintable(m_disk->whyNotMounted()));
        settings()->setType_player(TypePlayer::cbPlayer);
        settings()->setSave_eq_station(false);
        m_container = std::move(ModelContainer::open(storePath()).value());
        m_player = std::make_unique<PlayerManager>(PlayerManager::Dependencies{
            m_remote.get(), [](const RadioItemPtr &, const std::optional<QString> &) { return QList<float>(12, 0); }});
        m_equalizer = std::make_unique<EQManager>(context(), settings(), m_player.get());
        settle();
    }

    void cleanup()
    {
        m_equalizer.reset();
        m_player.reset();
        m_container.reset();
        m_disk.reset();
    }

    void presetThatCannotBeStoredIsNotMade()
    {
        m_equalizer->setEq(EQPresset::system(EQPresets::presset12));
        auto screen = makeScreen();
        m_disk->fill();
        screen->tapBand(3, 30, 120);
        QVERIFY(context().fetch<EQUserModel>().valueOr({}).isEmpty());
        QCOMPARE(m_equalizer->eq(), EQPresset::system(EQPresets::presset12));
        QCOMPARE(screen->levels(), levelsOf(EQPresets(EQPresets::presset12).gains()));
        QCOMPARE(screen->saveMessage(), localized("equalizer_preset_not_saved"));
        QVERIFY(presetsAfterRestart().isEmpty());
    }

    void ownPresetKeepsWhatWasStored()
    {
        const QList<float> stored(12, -4.5f);
        const EQUserModelPtr mine = ownPreset(QStringLiteral("Evening"), stored);
        m_equalizer->setEq(EQPresset::user(mine));
        auto screen = makeScreen();
        m_disk->fill();

        screen->tapBand(3, 30, 120);
        QCOMPARE(mine->gains(), stored);
        QCOMPARE(screen->levels(), levelsOf(stored));
        QVERIFY(lastGainsSent().startsWith(QStringLiteral("eq=-4.5")));
        QCOMPARE(screen->saveMessage(), localized("equalizer_preset_not_saved"));

        QCOMPARE(screen->renameUserPreset(0, QStringLiteral("Night")), QStringLiteral("Evening"));
        screen->deleteUserPreset(0);
        QCOMPARE(context().fetch<EQUserModel>().valueOr({}).size(), 1);
        QCOMPARE(m_equalizer->eq(), EQPresset::user(mine));

        const QList<EQUserModelPtr> kept = presetsAfterRestart();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first()->name(), QStringLiteral("Evening"));
        QCOMPARE(kept.first()->gains(), stored);
    }
};

QTEST_MAIN(EqualizerStoreFaultsTest)
#include "tst_ui_equalizer_storefaults.moc"
