/*
 * Exercises RadioUserDefaults, a typed settings layer over a JSON-backed UserDefaultsStore, plus a
 * ModelContainer that holds the per-station engine choices. Each test function gets its own
 * settings file and SQLite store, both named after the function; init builds them and cleanup
 * drops them. What reached disk is checked by opening a second UserDefaultsStore on the same path
 * after pumping posted events, because the store defers its writes to the event loop. The tests
 * cover defaults on first run, validation and rewriting of stored values, change signals, a value
 * kept only in memory, the saved-station encoding with its diagnostics, and TypePlayerModel
 * records per station.
 */
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "data/store/modelcontainer.h"
#include "data/store/typeplayermodel.h"
#include "tests/support/capturedoutput.h"
#include "tests/support/testenvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <unistd.h>

namespace {

// Builds a station with one default stream whose stationId matches id. createdByUser is passed
// through so savedStationRoundTrip can show that the flag does not survive storing. Fixed
// timestamps make created_at comparable between separate calls.
RadioItemPtr makeStation(const QString &id, bool createdByUser = false)
{
    // The milliseconds are included on purpose, so the stored encoding must keep a fraction of a
    // second (see the 736672089.25 check).
    const QDateTime created = QDateTime::fromString("2024-05-06T07:08:09.250Z", Qt::ISODateWithMs);
    RadioItemModel::Fields fields;
    fields.id = id;
    fields.name = QStringLiteral("Радио ") + id;
    fields.code = QStringLiteral("code-") + id;
    fields.country = "ru";
    fields.country_image = "ru.png";
    fields.is_active = true;
    fields.created_at = created;
    // Set one day after creation so the two dates cannot be confused when decoded.
    fields.modificationdate = created.addDays(1);
    fields.createdByUser = createdByUser;
    fields.streams.append(RadioStreamModel::create({.id = "s1",
                                                    .created_at = created,
                                                    .updated_at = created,
                                                    .stationId = id,
                                                    .bitrate = 128,
                                                    .url = "http://127.0.0.1/stream",
                                                    .is_active = true,
                                                    .is_default = true,
                                                    .type = "mp3"}));
    return RadioItemModel::create(fields);
}

} // namespace

class RadioUserDefaultsTest : public QObject
{
    Q_OBJECT

private:
    // Emplaced once in initTestCase and kept until the test object is destroyed.
    std::optional<TestSupport::IsolatedHome> m_home;
    // Shared by all tests. The per-test file names inside it keep one test from reading another's
    // data.
    QTemporaryDir m_dir;
    QString m_path;
    // Recreated by init for each test function. cleanup resets it before the settings file is
    // removed.
    std::unique_ptr<ModelContainer> m_container;

    ModelContext &context() { return m_container->mainContext(); }

    // A second reader of the same file shows what was really written by the end of this turn.
    QVariant storedValue(const QString &key) const
    {
        // Delivers the write that the setters posted. Without it, the second reader would still
        // see the previous file content.
        QCoreApplication::sendPostedEvents();
        return UserDefaultsStore(m_path).object(key);
    }

    // Relies on the temporary store having written the value by the time it is destroyed, as
    // valuesKeepTheirTypeAcrossRuns checks for the store on its own.
    void seed(const QString &key, const QVariant &value) { UserDefaultsStore(m_path).setObject(key, value); }

    // Returns every TypePlayerModel whose idStation equals id. A failed fetch also yields an empty
    // list, so a count of zero covers both no records and an error.
    QList<TypePlayerModelPtr> choicesFor(const QString &id)
    {
        FetchDescriptor<TypePlayerModel> all;
        all.predicate = [id](const TypePlayerModel &record) { return record.idStation() == id; };
        return context().fetch(all).valueOr({});
    }

private slots:
    void initTestCase() { m_home.emplace(); }

    void init()
    {
        // The name comes from the test function, so all data rows of one function share a path.
        // The remove that follows wipes whatever the previous row left behind.
        m_path = m_dir.path() + QStringLiteral("/user-defaults-%1.json").arg(QTest::currentTestFunction());
        QFile::remove(m_path);
        const QString storePath =
            m_dir.path() + QStringLiteral("/%1.sqlite").arg(QTest::currentTestFunction());
        QFile::remove(storePath);
        auto container = ModelContainer::open(storePath);
        // QVERIFY2 returns from init on failure, so the move below only runs when the container
        // opened.
        QVERIFY2(container, container ? "" : qPrintable(container.error().description()));
        m_container = std::move(container.value());
    }

    void cleanup()
    {
        // Releases the container before the next init opens a new store file.
        m_container.reset();
        QFile::remove(m_path);
    }

    // Merely constructing the settings object must create the file with all sixteen keys, each
    // holding its default value and type.
    void firstRunWritesEveryKeyWithItsDefault()
    {
        UserDefaultsStore store(m_path);
        const RadioUserDefaults settings(store, &context());

        QCOMPARE(settings.display_images_in_station_list(), true);
        QCOMPARE(settings.player_volume(), 50.0);
        QCOMPARE(settings.size_player(), RadioUserDefaults::SizesPlayer::large);
        QCOMPARE(settings.type_player(), TypePlayer::cbPlayer);
        // systemVolume is readable but absent from expected, because it lives only in memory.
        QCOMPARE(settings.systemVolume(), 0.0);

        const QVariantMap expected{
            {"display_images_in_station_list", true},
            {"display_eq_as_row", false},
            {"option_key_for_open_player", false},
            {"auto_play_last_station", false},
            {"player_volume", 50.0},
            {"save_eq_station", false},
            {"save_eq_port", false},
            {"size_player", "large"},
            {"album_cover_quality", "high"},
            {"track_in_status_bar", false},
            {"animated_artwork", true},
            {"interface_style", "system"},
            {"auto_scrobbling", false},
            {"type_player", "cbPlayer"},
            {"migration_status", "none"},
            {"audio_spector", true},
        };
        QCoreApplication::sendPostedEvents();
        const UserDefaultsStore written(m_path);
        // QVariantMap keys come out sorted. This therefore also requires keys() to be sorted and
        // to contain no extra keys.
        QCOMPARE(written.keys(), QStringList(expected.keys()));
        for (auto entry = expected.cbegin(); entry != expected.cend(); ++entry) {
            const QVariant value = written.object(entry.key());
            // QVariant equality treats numbers of different types as equal. The meta type is
            // checked on its own so that, for example, player_volume must be a double.
            QCOMPARE(value.metaType(), entry.value().metaType());
            QCOMPARE(value, entry.value());
        }
    }

    // Each row seeds one raw value before the settings object is built and names what must be on
    // disk afterwards. Enum strings match only their own cases, spelled exactly; anything else
    // falls back to the key's default.
    void storedValuesAreCheckedAndRewritten_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("rewritten");

        QTest::newRow("size in other letter case") << "size_player" << QVariant("Large") << QVariant("large");
        // medium is a case of AlbumCoverQuality, not of SizesPlayer, so the size falls back to
        // large.
        QTest::newRow("size naming another enumeration")
            << "size_player" << QVariant("medium") << QVariant("large");
        QTest::newRow("valid size kept") << "size_player" << QVariant("small") << QVariant("small");
        QTest::newRow("engine in capitals") << "type_player" << QVariant("ASPLAYER") << QVariant("cbPlayer");
        QTest::newRow("valid engine kept") << "type_player" << QVariant("asPlayer") << QVariant("asPlayer");
        // A number is not taken as an index into the engine list; the default cbPlayer is written
        // instead.
        QTest::newRow("engine stored as number") << "type_player" << QVariant(1) << QVariant("cbPlayer");
        // Text is not parsed as a number. "80" becomes the default 50.0, while an integer 30 is
        // widened to 30.0.
        QTest::newRow("volume as text") << "player_volume" << QVariant("80") << QVariant(50.0);
        QTest::newRow("volume as integer") << "player_volume" << QVariant(30) << QVariant(30.0);
        // There is no range check, so 250.5 is kept as it is.
        QTest::newRow("volume out of range kept") << "player_volume" << QVariant(250.5) << QVariant(250.5);
        // Text is not read as a flag. The text says false, yet animated_artwork returns to its
        // default true.
        QTest::newRow("flag as text") << "animated_artwork" << QVariant("false") << QVariant(true);
        QTest::newRow("flag as number one") << "track_in_status_bar" << QVariant(1) << QVariant(true);
        // 0.5 gives false, which is also this key's default, so the row only shows that 0.5 does
        // not become true.
        QTest::newRow("flag as other number") << "display_eq_as_row" << QVariant(0.5) << QVariant(false);
        // Bytes are refused even though they spell a valid case, so the string type is required.
        QTest::newRow("style as data")
            << "interface_style" << QVariant(QByteArray("dark")) << QVariant("system");
        QTest::newRow("migration kept") << "migration_status" << QVariant("complete") << QVariant("complete");
        // An empty string matches no case, so the default high is written.
        QTest::newRow("quality empty") << "album_cover_quality" << QVariant("") << QVariant("high");
    }

    void storedValuesAreCheckedAndRewritten()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, rewritten);
        seed(key, stored);

        UserDefaultsStore store(m_path);
        const RadioUserDefaults settings(store, &context());

        // storedValue pumps events first, so the rewrite posted by the constructor is on disk.
        const QVariant written = storedValue(key);
        QCOMPARE(written.metaType(), rewritten.metaType());
        QCOMPARE(written, rewritten);
        // property() reaches the getter through the meta-object, so each key must also be a
        // property name. Comparing as strings lets enum and double properties line up with the
        // stored text and numbers.
        QCOMPARE(settings.property(qPrintable(key)).toString(), rewritten.toString());
    }

    void everyAssignmentIsWrittenAndAnnounced()
    {
        UserDefaultsStore store(m_path);
        RadioUserDefaults settings(store, &context());
        QSignalSpy changes(&settings, &RadioUserDefaults::track_in_status_barChanged);

        settings.setTrack_in_status_bar(true);
        QCOMPARE(storedValue("track_in_status_bar"), QVariant(true));

        // Someone else changes the file; assigning the same value again must write it again.
        seed("track_in_status_bar", false);
        settings.setTrack_in_status_bar(true);
        QCOMPARE(storedValue("track_in_status_bar"), QVariant(true));
        // Two emissions for two assignments of the same value: the setter announces every
        // assignment, not only real changes.
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(1).at(0), QVariant(true));

        settings.setInterface_style(RadioUserDefaults::InterfaceStyle::dark);
        settings.setType_player(TypePlayer::frPlayer);
        settings.setPlayer_volume(12.5);
        QCOMPARE(storedValue("interface_style"), QVariant("dark"));
        QCOMPARE(storedValue("type_player"), QVariant("frPlayer"));
        QCOMPARE(storedValue("player_volume"), QVariant(12.5));

        // A fresh store and settings object on the same file must read back the assigned values
        // rather than reset them to defaults.
        UserDefaultsStore reopenedStore(m_path);
        const RadioUserDefaults reopened(reopenedStore, &context());
        QCOMPARE(reopened.interface_style(), RadioUserDefaults::InterfaceStyle::dark);
        QCOMPARE(reopened.type_player(), TypePlayer::frPlayer);
        QCOMPARE(reopened.player_volume(), 12.5);
    }

    void systemVolumeLivesInMemoryOnly()
    {
        // This store is shared by both settings objects. The first is destroyed in the inner scope
        // before the second is built.
        UserDefaultsStore store(m_path);
        {
            RadioUserDefaults settings(store, &context());
            QSignalSpy changes(&settings, &RadioUserDefaults::systemVolumeChanged);
            settings.setSystemVolume(0.7);
            QCOMPARE(settings.systemVolume(), 0.7);
            QCOMPARE(changes.size(), 1);
        }
        // A fresh reader proves the value never reached the file, not merely that a copy is cached
        // somewhere.
        QVERIFY(!UserDefaultsStore(m_path).contains("systemVolume"));
        const RadioUserDefaults again(store, &context());
        // The new settings object starts from 0.0 even on the shared store, so the value was not
        // kept there either.
        QCOMPARE(again.systemVolume(), 0.0);
    }

    void subscribeDeliversCurrentValueThenChanges()
    {
        UserDefaultsStore store(m_path);
        RadioUserDefaults settings(store, &context());
        settings.setPlayer_volume(20);

        QList<double> received;
        QObject receiver;
        // Takes the getter, the change signal, a context object and a callback.
        settings.subscribe(&RadioUserDefaults::player_volume, &RadioUserDefaults::player_volumeChanged,
                           &receiver, [&](double volume) { received.append(volume); });
        // The current value is not delivered during subscribe; it arrives on a later event-loop
        // turn, hence QTRY_COMPARE.
        QVERIFY(received.isEmpty());
        QTRY_COMPARE(received, QList<double>({20}));

        settings.setPlayer_volume(35);
        // No wait is needed here: later changes reach the callback during the setter call itself.
        QCOMPARE(received, QList<double>({20, 35}));
    }

    void caseListsAndStrings()
    {
        using S = RadioUserDefaults;
        // The case lists come in a fixed order that the tests pin down.
        QCOMPARE(S::allSizesPlayer(), QList<S::SizesPlayer>({S::SizesPlayer::small, S::SizesPlayer::large}));
        QCOMPARE(S::allAlbumCoverQuality(),
                 QList<S::AlbumCoverQuality>(
                     {S::AlbumCoverQuality::low, S::AlbumCoverQuality::medium, S::AlbumCoverQuality::high}));
        QCOMPARE(S::allInterfaceStyle(),
                 QList<S::InterfaceStyle>(
                     {S::InterfaceStyle::dark, S::InterfaceStyle::light, S::InterfaceStyle::system}));
        QCOMPARE(S::caseString(S::MigrationStatus::migration), QStringLiteral("migration"));
        QCOMPARE(S::caseFromString<S::MigrationStatus>(u"complete"), S::MigrationStatus::complete);
        // caseFromString needs the exact spelling. A different letter case or a qualified name
        // yields nullopt.
        QCOMPARE(S::caseFromString<S::MigrationStatus>(u"Complete"), std::nullopt);
        QCOMPARE(S::caseFromString<S::AlbumCoverQuality>(u"S::AlbumCoverQuality::low"), std::nullopt);

        QCOMPARE(allTypePlayers(),
                 QList<TypePlayer>({TypePlayer::cbPlayer, TypePlayer::asPlayer, TypePlayer::frPlayer}));
        // Every engine round-trips through its string. Variants in letter case, leading space, an
        // empty string and unknown names are all refused.
        for (const TypePlayer type : allTypePlayers())
            QCOMPARE(typePlayerFromString(typePlayerString(type)), type);
        for (const QString &other : QStringList{"cbplayer", "FRPlayer", "", " asPlayer", "bass"})
            QCOMPARE(typePlayerFromString(other), std::nullopt);
    }

    void savedStationRoundTrip()
    {
        UserDefaultsStore store(m_path);
        RadioUserDefaults settings(store, &context());

        RadioItemPtr none, first, second, afterNone, replaced;
        QString printed;
        {
            // Captures diagnostic output, because a valid round trip must print nothing.
            TestSupport::CapturedDiagnostics output;
            none = settings.savedStation();
            settings.setSavedStation(makeStation("42", /*createdByUser*/ true));
            first = settings.savedStation();
            second = settings.savedStation();
            // Assigning nullptr leaves the stored station in place: afterNone still reads station
            // 42.
            settings.setSavedStation(nullptr);
            afterNone = settings.savedStation();
            printed = output.text();
        }
        QCOMPARE(printed, QString());

        QVERIFY(!none);
        QVERIFY(first && second && afterNone);
        // Different pointers show that each read decodes a new object rather than returning a
        // cached one.
        QVERIFY(first != second);
        QCOMPARE(first->id(), QStringLiteral("42"));
        QCOMPARE(first->name(), QStringLiteral("Радио 42"));
        // The station was stored with createdByUser true but reads back false, matching the JSON
        // that lacks the key (checked below).
        QCOMPARE(first->createdByUser(), false);
        QCOMPARE(first->streams().size(), 1);
        QCOMPARE(first->streams().first()->stationId(), QStringLiteral("42"));
        // Compared with a freshly built station to show that the milliseconds survive decoding.
        QCOMPARE(first->created_at(), makeStation("42")->created_at());
        QCOMPARE(afterNone->id(), QStringLiteral("42"));

        // Kept as data: compact JSON whose dates count seconds from 2001-01-01.
        const QVariant stored = storedValue("savedStation");
        QCOMPARE(stored.metaType(), QMetaType::fromType<QByteArray>());
        const QJsonObject json = QJsonDocument::fromJson(stored.toByteArray()).object();
        QVERIFY(json.value("created_at").isDouble());
        // The .25 is the 250 ms from makeStation, kept as a fraction of a JSON number rather than
        // as a date string.
        QCOMPARE(json.value("created_at").toDouble(), 736672089.25);
        QVERIFY(!json.contains("createdByUser"));

        // Replacing an already stored station with another works.
        settings.setSavedStation(makeStation("43"));
        QCOMPARE(settings.savedStation()->id(), QStringLiteral("43"));
    }

    // In the invalid rows, two reads are expected to print one line each, two in total. Text
    // stored instead of data yields no station and prints nothing.
    void undecodableSavedStationIsReportedOnEveryRead_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("lines");
        QJsonObject nameless =
            QJsonDocument::fromJson(JSONEncoder().encode(*makeStation("7")).value()).object();
        nameless.remove("name");
        QTest::newRow("station without name")
            << QVariant(QJsonDocument(nameless).toJson(QJsonDocument::Compact)) << 2;
        // These second counts lie far outside what a date can hold, so decoding must fail rather
        // than produce some date.
        for (const double seconds : {1e300, -1e300, 1e19}) {
            QJsonObject farAway =
                QJsonDocument::fromJson(JSONEncoder().encode(*makeStation("8")).value()).object();
            farAway["created_at"] = seconds;
            QTest::addRow("date %g seconds away", seconds)
                << QVariant(QJsonDocument(farAway).toJson(QJsonDocument::Compact)) << 2;
        }
        QTest::newRow("not json") << QVariant(QByteArray("\x01\x02")) << 2;
        QTest::newRow("text instead of data") << QVariant(QStringLiteral("{}")) << 0;
    }

    void undecodableSavedStationIsReportedOnEveryRead()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, lines);
        seed("savedStation", stored);
        UserDefaultsStore store(m_path);
        RadioUserDefaults settings(store, &context());

        RadioItemPtr first, second;
        QStringList printed;
        {
            TestSupport::CapturedDiagnostics output;
            first = settings.savedStation();
            second = settings.savedStation();
            printed = output.lines();
        }
        // Both reads fail; the first failure is not cached as an empty result.
        QVERIFY(!first && !second);

        QCOMPARE(printed.size(), lines);
        // Each line starts with the fixed diagnostic prefix. The line itself is shown if the check
        // fails.
        for (const QString &line : printed)
            QVERIFY2(line.startsWith(QStringLiteral("Не удалось загрузить станцию: ")), qPrintable(line));
        // A failed read leaves the stored value untouched, which is why every later read reports
        // again.
        QCOMPARE(storedValue("savedStation"), stored);
    }

    // Engine choices are TypePlayerModel records in the model context, looked up by station id.
    void stationEngineChoiceLifecycle()
    {
        UserDefaultsStore store(m_path);
        RadioUserDefaults settings(store, &context());
        const QString id = QStringLiteral("station-1");

        QCOMPARE(settings.stationPlayerType(id), std::nullopt);

        settings.setStationPlayerType(id, TypePlayer::asPlayer);
        // The first assignment inserts exactly one record.
        QCOMPARE(choicesFor(id).size(), 1);
        QCOMPARE(settings.stationPlayerType(id), TypePlayer::asPlayer);

        settings.setStationPlayerType(id, TypePlayer::frPlayer);
        // A second assignment updates the same record instead of adding another.
        QCOMPARE(choicesFor(id).size(), 1);
        QCOMPARE(choicesFor(id).first()->typePlayer(), QStringLiteral("frPlayer"));
        QVERIFY(!context().hasChanges()); // an update is saved at once

        settings.setStationPlayerType(QStringLiteral("other"), TypePlayer::cbPlayer);
        // nullopt deletes the record for this id only, leaving "other" intact. Repeating the
        // delete with nothing left is accepted.
        settings.setStationPlayerType(id, std::nullopt);
        QCOMPARE(choicesFor(id).size(), 0);
        QCOMPARE(settings.stationPlayerType(id), std::nullopt);
        settings.setStationPlayerType(id, std::nullopt);
        QCOMPARE(settings.stationPlayerType(QStringLiteral("other")), TypePlayer::cbPlayer);
    }

    // Two records share one id and come before a record with no id. Only the first record with
    // that id decides the answer; a second record naming frPlayer does not stand in for an
    // unknown, absent or differently cased first value.
    void stationEngineChoiceReadsOnlyTheFirstRecord_data()
    {
        QTest::addColumn<std::optional<QString>>("firstValue");
        QTest::addColumn<std::optional<TypePlayer>>("answer");
        QTest::newRow("engine") << std::optional<QString>("asPlayer")
                                << std::optional<TypePlayer>(TypePlayer::asPlayer);
        QTest::newRow("absent") << std::optional<QString>() << std::optional<TypePlayer>();
        QTest::newRow("unknown word") << std::optional<QString>("vlc") << std::optional<TypePlayer>();
        QTest::newRow("other case") << std::optional<QString>("AsPlayer") << std::optional<TypePlayer>();
    }

    void stationEngineChoiceReadsOnlyTheFirstRecord()
    {
        QFETCH(std::optional<QString>, firstValue);
        QFETCH(std::optional<TypePlayer>, answer);
        UserDefaultsStore store(m_path);
        RadioUserDefaults settings(store, &context());
        const QString id = QStringLiteral("twice");
        context().insert(std::make_shared<TypePlayerModel>(id, firstValue));
        context().insert(std::make_shared<TypePlayerModel>(id, QStringLiteral("frPlayer")));
        // A record without a station id must match no lookup.
        context().insert(std::make_shared<TypePlayerModel>(std::nullopt, QStringLiteral("cbPlayer")));

        QCOMPARE(settings.stationPlayerType(id), answer);

        // Clearing removes only the first record. The second one then answers frPlayer.
        settings.setStationPlayerType(id, std::nullopt);
        const auto left = choicesFor(id);
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first()->typePlayer(), QStringLiteral("frPlayer"));
        QCOMPARE(settings.stationPlayerType(id), TypePlayer::frPlayer);
    }
};

QTEST_GUILESS_MAIN(RadioUserDefaultsTest)
#include "tst_data_radiouserdefaults.moc"
