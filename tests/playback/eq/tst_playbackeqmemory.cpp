/*
 * Checks how EQManager remembers an equaliser preset under a memory key and keeps it as
 * SavedEQModel records in a SQLite store. Each test opens a new store in a temporary directory,
 * sets the shared settings to per-station saving without routes, and builds a PlayerManager whose
 * gain function gives twelve zero gains. The manager is then made over the store's main context,
 * the settings and that player. Restores and deferred saves run through posted events, so tests
 * call settle() or poll before they check. cleanup() destroys the player, then the store, then its
 * directory.
 */
#include "data/settings/radiouserdefaults.h"
#include "data/store/equsermodel.h"
#include "data/store/modelcontainer.h"
#include "data/store/savedeqmodel.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/playermanager.h"
#include "playback/eq/eqmanager.h"
#include "tests/support/testenvironment.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Two calls with the same code give two distinct objects with the same id "id-<code>", the name in
// upper case and a fixed creation time; restoresOnStationChanges relies on this to switch to "the
// same station" as another object.
RadioItemPtr station(const QString &code)
{
    RadioItemModel::Fields fields;
    fields.id = "id-" + code;
    fields.name = code.toUpper();
    fields.code = code;
    fields.created_at = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    return RadioItemModel::create(fields);
}

// Wraps a built-in case as an EQPresset, so comparisons use EQPresset equality rather than the
// bare case.
EQPresset builtIn(EQPresets::Case preset)
{
    return EQPresset::system(preset);
}

} // namespace

// Lets QCOMPARE print two differing presets by their ids when a comparison fails.
char *toString(const EQPresset &preset)
{
    return QTest::toString(preset.id());
}

class PlaybackEqMemoryTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<MediaRemote> m_remote;
    std::unique_ptr<QTemporaryDir> m_storeDir;
    std::unique_ptr<ModelContainer> m_container;
    // Handed to every EQManager as a raw pointer, so managers built here must not outlive it; they
    // are locals of each test, gone before cleanup().
    std::unique_ptr<PlayerManager> m_player;

    // Process-wide instance: values set in one test stay for the next, which is why init() resets
    // both EQ switches.
    RadioUserDefaults *settings() { return RadioUserDefaults::shared(); }
    ModelContext &context() { return m_container->mainContext(); }

    std::unique_ptr<EQManager> makeManager()
    {
        return std::make_unique<EQManager>(context(), settings(), m_player.get());
    }

    // Every record whose idEQ equals key, in the order the context returns them; a failed fetch
    // counts as no records.
    QList<SavedEQModelPtr> savedUnder(const QString &key)
    {
        FetchDescriptor<SavedEQModel> descriptor;
        descriptor.predicate = [key](const SavedEQModel &record) { return record.idEQ() == key; };
        return context().fetch(descriptor).valueOr({});
    }

    // Inserts a user preset with twelve gains of 2.5 dB into the main context and returns it, so
    // its uid can be saved as a choice.
    EQUserModelPtr ownPreset(const QString &name)
    {
        auto record = std::make_shared<EQUserModel>(name, 0, QList<float>(12, 2.5f));
        context().insert(record);
        return record;
    }

    // Handling one batch of posted events may post more, e.g. a station change posting a restore;
    // four passes is a fixed bound, not a drain to empty.
    static void settle()
    {
        for (int turn = 0; turn < 4; ++turn) {
            QCoreApplication::sendPostedEvents();
        }
    }

private slots:
    // Runs once for the class: the isolated home and the one MediaRemote are shared by every
    // PlayerManager built in init().
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::IsolatedHome>();
        m_remote = std::make_unique<MediaRemote>(QStringLiteral("pellarin_eqtest"));
    }

    // A failed open stops the test at QVERIFY, before the container is used. The trailing settle()
    // handles whatever the new PlayerManager posts while starting, before the test begins.
    void init()
    {
        m_storeDir = std::make_unique<QTemporaryDir>();
        auto opened = ModelContainer::open(m_storeDir->filePath("eq.sqlite"));
        QVERIFY(opened.ok());
        m_container = std::move(opened.value());
        settings()->setSave_eq_station(true);
        settings()->setSave_eq_port(false);
        m_player = std::make_unique<PlayerManager>(PlayerManager::Dependencies{
            m_remote.get(),
            [](const RadioItemPtr &, const std::optional<QString> &) { return QList<float>(12, 0.0f); }});
        settle();
    }

    // Order matters: the player goes first, then the container that owns the file, then the
    // directory it lives in.
    void cleanup()
    {
        m_player.reset();
        m_container.reset();
        m_storeDir.reset();
    }

    // The key is the station code, or "default" without per-station saving or without a station,
    // with the route appended, without a separator, only when per-route saving is on: true, true,
    // "jazz", "Speakers" gives "jazzSpeakers".
    void memoryKeys_data()
    {
        QTest::addColumn<bool>("perStation");
        QTest::addColumn<bool>("perRoute");
        QTest::addColumn<QString>("stationCode"); // empty: no station
        QTest::addColumn<QString>("route");       // empty: no route
        QTest::addColumn<QString>("expected");

        QTest::newRow("shared by every station") << false << false << "jazz"
                                                 << ""
                                                 << "default";
        QTest::newRow("per station") << true << false << "jazz"
                                     << ""
                                     << "jazz";
        QTest::newRow("per station, no station") << true << false << ""
                                                 << ""
                                                 << "default";
        QTest::newRow("route appended") << true << true << "jazz"
                                        << "Speakers"
                                        << "jazzSpeakers";
        QTest::newRow("route ignored when off") << true << false << "jazz"
                                                << "Speakers"
                                                << "jazz";
        QTest::newRow("route on the shared key") << false << true << "jazz"
                                                 << "Speakers"
                                                 << "defaultSpeakers";
    }

    void memoryKeys()
    {
        QFETCH(bool, perStation);
        QFETCH(bool, perRoute);
        QFETCH(QString, stationCode);
        QFETCH(QString, route);
        QFETCH(QString, expected);
        settings()->setSave_eq_station(perStation);
        settings()->setSave_eq_port(perRoute);
        const auto manager = makeManager();
        // Empty columns stand for no station (nullptr) and no route (nullopt).
        const RadioItemPtr current = stationCode.isEmpty() ? nullptr : station(stationCode);
        QCOMPARE(manager->memoryKey(current, route.isEmpty() ? std::nullopt : std::optional(route)),
                 expected);
    }

    // Saving twice for one station replaces the record rather than adding one. User presets are
    // stored by uid. An unknown station and a null station both give the default EQPresset().
    void remembersPresetsPerStation()
    {
        const auto manager = makeManager();
        const EQUserModelPtr evening = ownPreset("Evening");
        manager->savePreset(station("jazz"), builtIn(EQPresets::presset07));
        manager->savePreset(station("rock"), EQPresset::user(evening));
        manager->savePreset(station("jazz"), builtIn(EQPresets::presset04)); // replaces the first choice
        // savePreset leaves no unsaved changes, so each choice is written to the store at once.
        QVERIFY(!context().hasChanges());

        QCOMPARE(manager->presetForStation(station("jazz"), std::nullopt), builtIn(EQPresets::presset04));
        QCOMPARE(manager->presetForStation(station("rock"), std::nullopt), EQPresset::user(evening));
        QCOMPARE(manager->presetForStation(station("pop"), std::nullopt), EQPresset());
        QCOMPARE(manager->presetForStation(nullptr, std::nullopt), EQPresset());
        QCOMPARE(savedUnder("jazz").size(), 1);
        QCOMPARE(savedUnder("rock").first()->pressetId(), evening->uid());

        // The choice is in the file, not only in the context.
        const QString path = m_container->filePath();
        // Closing and reopening the same path proves the choices are on disk. The user preset is
        // compared by id only: the reopened record is another object, and user presets are equal
        // only for the same record.
        m_container.reset();
        auto reopened = ModelContainer::open(path);
        QVERIFY(reopened.ok());
        m_container = std::move(reopened.value());
        const auto later = makeManager();
        QCOMPARE(later->presetForStation(station("jazz"), std::nullopt), builtIn(EQPresets::presset04));
        QCOMPARE(later->presetForStation(station("rock"), std::nullopt).id(), *evening->uid());
    }

    // Without per-station saving every station, and no station, reads and writes the single
    // "default" key.
    void oneSharedPresetWhenNotPerStation()
    {
        settings()->setSave_eq_station(false);
        const auto manager = makeManager();
        manager->savePreset(station("jazz"), builtIn(EQPresets::presset03));
        QCOMPARE(manager->presetForStation(station("rock"), std::nullopt), builtIn(EQPresets::presset03));
        QCOMPARE(manager->presetForStation(nullptr, std::nullopt), builtIn(EQPresets::presset03));
        QCOMPARE(savedUnder("default").size(), 1);
    }

    // savePreset writes under "jazz" alone, while a restore with the route "Speakers" looks up
    // "jazzSpeakers" and finds nothing until that record is inserted by hand.
    void routeCountsOnlyWhenRestoring()
    {
        settings()->setSave_eq_port(true);
        const auto manager = makeManager();
        manager->savePreset(station("jazz"), builtIn(EQPresets::presset05));
        QCOMPARE(savedUnder("jazz").size(), 1);
        QCOMPARE(manager->presetForStation(station("jazz"), QStringLiteral("Speakers")), EQPresset());
        context().insert(
            std::make_shared<SavedEQModel>(QStringLiteral("jazzSpeakers"), QStringLiteral("presset09")));
        QCOMPARE(manager->presetForStation(station("jazz"), QStringLiteral("Speakers")),
                 builtIn(EQPresets::presset09));
    }

    // With two records under one key, the first one fetched is used, and a save overwrites it in
    // place: afterwards the list is presset06 then presset05, still two records.
    void firstOfTwoRecordsForOneKey()
    {
        context().insert(std::make_shared<SavedEQModel>(QStringLiteral("jazz"), QStringLiteral("presset04")));
        context().insert(std::make_shared<SavedEQModel>(QStringLiteral("jazz"), QStringLiteral("presset05")));
        QVERIFY(context().save().ok());
        const auto manager = makeManager();
        QCOMPARE(manager->presetForStation(station("jazz"), std::nullopt), builtIn(EQPresets::presset04));

        manager->savePreset(station("jazz"), builtIn(EQPresets::presset06));
        const QList<SavedEQModelPtr> saved = savedUnder("jazz");
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved[0]->pressetId(), std::optional<QString>("presset06"));
        QCOMPARE(saved[1]->pressetId(), std::optional<QString>("presset05"));
    }

    // Choices that name nothing usable: no id, the uid of a removed user preset, a title instead
    // of a case name, and "default", the id a user preset without a uid reports.
    void unusableChoicesGiveTheDefault_data()
    {
        QTest::addColumn<std::optional<QString>>("pressetId");
        QTest::newRow("no preset id") << std::optional<QString>();
        QTest::newRow("deleted own preset") << std::optional<QString>("deleted");
        QTest::newRow("title, not a name") << std::optional<QString>("Lounge");
        QTest::newRow("own preset without uid") << std::optional<QString>("default");
    }

    void unusableChoicesGiveTheDefault()
    {
        QFETCH(std::optional<QString>, pressetId);
        const EQUserModelPtr gone = ownPreset("Gone");
        // The uid is set before removal, so "deleted" names a record that is no longer in the
        // context.
        gone->setUid(QStringLiteral("deleted"));
        context().remove(gone);
        ownPreset("Unrelated");
        context().insert(std::make_shared<SavedEQModel>(QStringLiteral("jazz"), pressetId));
        const auto manager = makeManager();
        QCOMPARE(manager->presetForStation(station("jazz"), std::nullopt), EQPresset());
    }

    // Three records: jazz -> presset07, default -> presset02, rock -> the Evening user preset. The
    // saved station in the settings is jazz.
    void restoresOnStationChanges()
    {
        const EQUserModelPtr evening = ownPreset("Evening");
        context().insert(std::make_shared<SavedEQModel>(QStringLiteral("jazz"), QStringLiteral("presset07")));
        context().insert(
            std::make_shared<SavedEQModel>(QStringLiteral("default"), QStringLiteral("presset02")));
        context().insert(std::make_shared<SavedEQModel>(QStringLiteral("rock"), evening->uid()));
        settings()->setSavedStation(station("jazz"));

        const auto manager = makeManager();
        QList<QString> seen;
        connect(manager.get(), &EQManager::eqChanged, manager.get(),
                [&] { seen.append(manager->eq().id()); });
        // The constructor posts its restores, so eq() is still the default until the events run.
        QCOMPARE(manager->eq(), EQPresset()); // nothing happens inside the constructor
        settle();
        // The saved station first, then the controller's own (none yet, so the shared key).
        QCOMPARE(seen, (QList<QString>{"presset07", "presset02"}));

        // The restore for the new station is posted, so eq() keeps presset02 until settle() runs
        // it.
        m_player->setStation(station("rock"));
        QCOMPARE(manager->eq(), builtIn(EQPresets::presset02));
        settle();
        QCOMPARE(manager->eq(), EQPresset::user(evening));

        // The same station again (another object, same id) restores nothing.
        savedUnder("rock").first()->setPressetId(QStringLiteral("presset11"));
        // Same id as the current station, so nothing is restored even though its record now names
        // presset11.
        m_player->setStation(station("rock"));
        settle();
        QCOMPARE(manager->eq(), EQPresset::user(evening));

        // A new route is a new pair.
        m_player->setCurrentRoute(QStringLiteral("Speakers"));
        // Per-route saving is still off, so the key stays "rock". The new station-and-route pair
        // triggers a restore, which now reads presset11.
        settle();
        QCOMPARE(manager->eq(), builtIn(EQPresets::presset11));
    }

    // saveCurrentPreset is deferred, and the station is read when the save runs: switching to rock
    // before events run puts the record under "rock" and none under "jazz". QTRY_COMPARE processes
    // events while it polls.
    void savesTheCurrentPresetLater()
    {
        const auto manager = makeManager();
        settle();
        m_player->setStation(station("jazz"));
        manager->setEq(builtIn(EQPresets::presset13));
        manager->saveCurrentPreset();
        m_player->setStation(station("rock")); // read when the save runs
        QVERIFY(savedUnder("jazz").isEmpty());
        QVERIFY(savedUnder("rock").isEmpty());
        QTRY_COMPARE(savedUnder("rock").size(), 1);
        QCOMPARE(savedUnder("rock").first()->pressetId(), std::optional<QString>("presset13"));
        QVERIFY(savedUnder("jazz").isEmpty());
    }
};

// Builds a main with a QCoreApplication only, as no GUI is needed.
QTEST_GUILESS_MAIN(PlaybackEqMemoryTest)
#include "tst_playbackeqmemory.moc"
