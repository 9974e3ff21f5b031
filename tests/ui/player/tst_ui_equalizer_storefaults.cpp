// The equaliser screen on a disk that has filled up, or with the store locked by another program: an
// own preset that cannot be stored is neither made, changed nor deleted, the bands show the preset in
// force again, and the screen says why. A preset picked while another program holds the store is
// kept, and stored once it lets go.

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
#include "tests/support/heldstorelock.h"
#include "tests/support/otherprogramlock.h"
#include "tests/support/smallfilesystem.h"
#include "tests/support/testenvironment.h"
#include "ui/player/models/equalizerbandrules.h"
#include "ui/player/models/equalizerviewmodel.h"

#include <QSignalSpy>
#include <QTest>
#include <optional>

using PlaybackTest::makeStation;
using PlaybackTest::settle;

class EqualizerStoreFaultsTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    // The remote and the fake engine are made once for the run; the disk, the store and the
    // managers are made again for each test.
    std::unique_ptr<MediaRemote> m_remote;
    std::unique_ptr<FakePlayer> m_engine;
    // A small file system that can be filled up on purpose; the store file lives on it.
    std::unique_ptr<TestSupport::SmallFileSystem> m_disk;
    std::unique_ptr<ModelContainer> m_container;
    std::unique_ptr<PlayerManager> m_player;
    std::unique_ptr<EQManager> m_equalizer;
    // Empty except while the "locked" fault is in force.
    std::optional<TestSupport::HeldStoreLock> m_lock;

    RadioUserDefaults *settings() { return RadioUserDefaults::shared(); }
    ModelContext &context() { return m_container->mainContext(); }
    QString storePath() const { return m_disk->path() + QStringLiteral("/eq.sqlite"); }
    // Builds the view model directly from the current managers, without any QML.
    std::unique_ptr<EqualizerViewModel> makeScreen()
    {
        return std::make_unique<EqualizerViewModel>(
            EqualizerViewModel::Dependencies{m_equalizer.get(), m_player.get(), settings(), &context()});
    }
    EQUserModelPtr ownPreset(const QString &name, const QList<float> &gains)
    {
        auto record = std::make_shared<EQUserModel>(name, 0, gains);
        context().insert(record);
        // A save that fails stops the whole run, so no test starts from a preset that was never
        // written.
        if (!context().save().ok())
            qFatal("the test store cannot be written");
        return record;
    }
    // The store can no longer take a change: the disk fills up ("full"), or another program takes
    // an exclusive lock on the store ("locked"). The message the screen then shows.
    QString startFault(const QString &fault)
    {
        if (fault == QLatin1String("locked")) {
            // The store file is held under an exclusive transaction; the test expects the screen
            // to report the "in use" message.
            m_lock.emplace(storePath(), "BEGIN EXCLUSIVE");
            if (!m_lock->isHeld())
                qFatal("the test store cannot be locked");
            return localized("equalizer_preset_not_saved_in_use");
        }
        // Any other fault fills the disk, and the test expects the plain "not saved" message.
        m_disk->fill();
        return localized("equalizer_preset_not_saved");
    }
    static void addFaults()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("a full disk") << QStringLiteral("full");
        QTest::newRow("another program's lock") << QStringLiteral("locked");
    }
    // The lock is dropped and the disk freed before the store reopens; the equaliser is destroyed
    // first because it holds the old context, while the player is kept.
    void restart()
    {
        m_lock.reset();
        m_equalizer.reset();
        m_container.reset();
        m_disk->freeSpace();
        m_container = std::move(ModelContainer::open(storePath()).value());
    }
    QList<EQUserModelPtr> presetsAfterRestart()
    {
        // After a restart, the presets come from what was actually written to disk; if the fetch
        // fails, the list is empty.
        restart();
        return context().fetch<EQUserModel>().valueOr({});
    }
    QString lastGainsSent() const
    {
        // filter keeps every call containing "eq=", so the last one is the newest set of gains
        // sent to the engine, or empty if none was sent.
        const QStringList sent = m_engine->calls().filter(QStringLiteral("eq="));
        return sent.isEmpty() ? QString() : sent.last();
    }
    static QList<double> levelsOf(const QList<float> &gains)
    {
        // Turns gains into the band positions the screen reports, using the same eqPositionForGain
        // rule.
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
        // A disk that cannot be mounted skips the test instead of failing it.
        if (!m_disk->isMounted())
            QSKIP(qPrintable(m_disk->whyNotMounted()));
        settings()->setType_player(TypePlayer::cbPlayer);
        settings()->setSave_eq_station(false);
        // Opened on the small disk, so a fault started later affects this same store.
        m_container = std::move(ModelContainer::open(storePath()).value());
        m_player = std::make_unique<PlayerManager>(PlayerManager::Dependencies{
            m_remote.get(), [](const RadioItemPtr &, const std::optional<QString> &) { return QList<float>(12, 0); }});
        m_equalizer = std::make_unique<EQManager>(context(), settings(), m_player.get());
        settle();
    }

    void cleanup()
    {
        // The disk goes last, because both the lock and the store use files on it.
        m_lock.reset();
        m_equalizer.reset();
        m_player.reset();
        m_container.reset();
        m_disk.reset();
    }

    void presetThatCannotBeStoredIsNotMade_data() { addFaults(); }
    void presetThatCannotBeStoredIsNotMade()
    {
        QFETCH(QString, fault);
        m_equalizer->setEq(EQPresset::system(EQPresets::presset12));
        auto screen = makeScreen();
        const QString notSaved = startFault(fault);
        // With the store refused, moving a band on the built-in makes no preset: presset12 stays
        // in force, the bands show its gains again, the screen gives the reason, and nothing is
        // found after a restart.
        screen->tapBand(3, 30, 120);
        QVERIFY(context().fetch<EQUserModel>().valueOr({}).isEmpty());
        QCOMPARE(m_equalizer->eq(), EQPresset::system(EQPresets::presset12));
        QCOMPARE(screen->levels(), levelsOf(EQPresets(EQPresets::presset12).gains()));
        QCOMPARE(screen->saveMessage(), notSaved);
        QVERIFY(presetsAfterRestart().isEmpty());
    }

    void ownPresetKeepsWhatWasStored_data() { addFaults(); }
    void ownPresetKeepsWhatWasStored()
    {
        QFETCH(QString, fault);
        const QList<float> stored(12, -4.5f);
        const EQUserModelPtr mine = ownPreset(QStringLiteral("Evening"), stored);
        m_equalizer->setEq(EQPresset::user(mine));
        auto screen = makeScreen();
        const QString notSaved = startFault(fault);

        // A refused edit leaves the stored gains untouched, and the engine receives -4.5 again.
        screen->tapBand(3, 30, 120);
        QCOMPARE(mine->gains(), stored);
        QCOMPARE(screen->levels(), levelsOf(stored));
        QVERIFY(lastGainsSent().startsWith(QStringLiteral("eq=-4.5")));
        QCOMPARE(screen->saveMessage(), notSaved);

        // A refused rename returns the old name, and a refused delete keeps the record and leaves
        // it in force.
        QCOMPARE(screen->renameUserPreset(0, QStringLiteral("Night")), QStringLiteral("Evening"));
        screen->deleteUserPreset(0);
        QCOMPARE(context().fetch<EQUserModel>().valueOr({}).size(), 1);
        QCOMPARE(m_equalizer->eq(), EQPresset::user(mine));

        const QList<EQUserModelPtr> kept = presetsAfterRestart();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first()->name(), QStringLiteral("Evening"));
        QCOMPARE(kept.first()->gains(), stored);
    }

    void presetPickedWhileAnotherProgramHoldsTheStoreIsKept_data()
    {
        QTest::addColumn<bool>("exclusive");
        QTest::newRow("an exclusive lock (a backup tool)") << true;
        QTest::newRow("a reader's lock (a database browser)") << false;
    }
    void presetPickedWhileAnotherProgramHoldsTheStoreIsKept()
    {
        QFETCH(bool, exclusive);
        const QList<EQPresets> presets = EQPresets::allCases();
        const int storedRow = 3;
        const int pickedRow = 7;
        const EQPresset picked = EQPresset::system(presets.at(pickedRow));
        auto screen = makeScreen();
        // Row 3 is picked and stored before the other program takes its lock.
        screen->selectSystemPreset(storedRow);
        settle();
        using Lock = TestSupport::OtherProgramLock;
        Lock lock(storePath(), exclusive ? Lock::Kind::exclusive : Lock::Kind::reader);
        QVERIFY2(lock.isHeld(), qPrintable(lock.failure()));

        // Picking row 7 under the lock still shows it at once and gives no message.
        screen->selectSystemPreset(pickedRow);
        settle();
        QCOMPARE(screen->selectedSystemRow(), pickedRow);
        QCOMPARE(screen->levels(), levelsOf(presets.at(pickedRow).gains()));
        QVERIFY(screen->saveMessage().isEmpty());
        // A band moved meanwhile makes an own preset, which is refused and said: the pick stays.
        screen->tapBand(3, 30, 120);
        QCOMPARE(screen->saveMessage(), localized("equalizer_preset_not_saved_in_use"));
        QCOMPARE(m_equalizer->eq(), picked);
        QCOMPARE(screen->levels(), levelsOf(presets.at(pickedRow).gains()));
        // The station changes while the lock lasts: what the player restores is the pick.
        for (const QString &id : {QStringLiteral("first"), QStringLiteral("second")}) {
            // Each station change must still restore the pick, not the stored row 3.
            m_player->setStation(makeStation(id, {QStringLiteral("http://127.0.0.1:9/%1").arg(id)}));
            settle();
            QCOMPARE(m_equalizer->eq(), picked);
        }

        // Written once the other program lets go, and found at the next start.
        QSignalSpy written(&context(), &ModelContext::saved);
        QVERIFY(lock.release());
        // The pick waiting to be written is saved within ten seconds of the lock's release.
        QVERIFY(written.wait(10000));
        restart();
        // restart() destroyed the equaliser, so a new one reads the pick back from the store, and
        // no own preset has been made.
        m_equalizer = std::make_unique<EQManager>(context(), settings(), m_player.get());
        settle();
        QCOMPARE(m_equalizer->eq(), picked);
        QVERIFY(context().fetch<EQUserModel>().valueOr({}).isEmpty());
    }
};

QTEST_MAIN(EqualizerStoreFaultsTest)
#include "tst_ui_equalizer_storefaults.moc"
