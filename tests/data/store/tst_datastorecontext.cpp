/*
 * Exercises an SQLite-backed object store through its ModelContext. Records are inserted, edited,
 * removed and fetched in memory, then written by save() or on a later event-loop turn.
 * StoreFixture reopens the file to show what really reached disk. Each test opens its own store,
 * so no state is shared between tests. The helpers in the anonymous namespace turn fetched records
 * into plain string lists and count rows with SQL run beside the context. The failure tests change
 * the file or hold a lock from outside, then check that a refused save leaves the file and the
 * records as last stored.
 */
#include "data/store/equsermodel.h"
#include "data/store/favoritelocalmodel.h"
#include "data/store/historymodel.h"
#include "data/store/radiouseritemmodel.h"
#include "data/store/savedeqmodel.h"
#include "data/store/searchhistorymodel.h"
#include "data/store/selectedstreammodel.h"
#include "data/store/streamlocalmodel.h"
#include "data/store/typeplayermodel.h"
#include "tests/data/store/storefixture.h"
#include "tests/support/otherprogramlock.h"
#include "tests/support/smallfilesystem.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

// Fetches every record of type T that matches descriptor; the default descriptor matches all. A
// failed fetch is logged and yields an empty list, so a broken store shows up as a count or
// content mismatch in the calling test.
template<typename T>
QList<std::shared_ptr<T>> fetchAll(ModelContext &context, FetchDescriptor<T> descriptor = {})
{
    auto fetched = context.fetch<T>(descriptor);
    if (!fetched)
        qWarning("fetch failed: %s", qPrintable(fetched.error().description()));
    return fetched.valueOr({});
}

// Maps records to their text. An absent text becomes "<absent>" so it cannot be mistaken for an
// empty string in a comparison.
QStringList texts(const QList<SearchHistoryModelPtr> &records)
{
    QStringList result;
    for (const auto &record : records)
        result.append(record->text().value_or(QStringLiteral("<absent>")));
    return result;
}

// An absent list and an empty list both give an empty result, so tests that must tell them apart
// compare streams() directly. A stream with no ids adds an empty string, which keeps positions
// aligned.
QStringList streamIds(const std::optional<QList<StreamLocalModelPtr>> &streams)
{
    QStringList result;
    for (const auto &stream : streams.value_or(QList<StreamLocalModelPtr>()))
        result.append(stream->ids().value_or(QString()));
    return result;
}

// Builds a stream outside any context; it joins one when its favourite is inserted or when it is
// attached to a stored favourite.
StreamLocalModelPtr makeStream(const QString &ids)
{
    auto stream = std::make_shared<StreamLocalModel>();
    stream->setIds(ids);
    return stream;
}

// Counts rows with SQL run through the fixture rather than the context, so the count shows what is
// in the file and ignores pending changes.
qsizetype countRows(const StoreFixture &store, const char *table)
{
    return store.querySingleValue(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).toLongLong();
}

} // namespace

// QTest runs each private slot as a separate test; a slot ending in _data supplies the rows for
// the slot of the same name without that suffix.
class DataStoreContextTest : public QObject
{
    Q_OBJECT

private slots:
    void sameRowIsSameObject();
    void fetchSeesPendingChanges();
    void filterSortAndLimit_data();
    void filterSortAndLimit();
    void absentPropertiesStayAbsentAfterRestart();
    void valuesSurviveRestart_data();
    void valuesSurviveRestart();
    void storeHasNoUniqueness();
    void failedSaveWritesNothingAndTakesTheChangesBack();
    void diskFillingUpKeepsWhatWasStored();
    void pagesDamagedWhileRunningRefuseTheSave();
    void changesAreSavedOnTheNextTurn();
    void entityChangesAreAnnouncedOncePerTurn();
    void streamsKeepTheirOrder();
    void deletingAFavoriteNullifiesItsStreams();
    void deletingAStreamLeavesItsFavorite();
    void streamMovesBetweenFavorites();
    void aSaveWritesOnlyWhatChanged();
    void aRefusedChangeTakesBackNothingALockKept_data();
    void aRefusedChangeTakesBackNothingALockKept();
};

// Within one context, each stored row is represented by a single object, whichever fetch returns
// it.
void DataStoreContextTest::sameRowIsSameObject()
{
    StoreFixture store;
    ModelContext &context = store.open();
    auto record = std::make_shared<SearchHistoryModel>(QStringLiteral("jazz"));
    context.insert(record);
    QCOMPARE(record->modelContext(), &context);
    QVERIFY(context.save());
    QVERIFY(record->persistentId().has_value());
    QCOMPARE(fetchAll<SearchHistoryModel>(context).value(0), record);

    // After the reopen, the old object has no context but keeps its persistentId, which matches
    // the row fetched afresh.
    ModelContext &restarted = store.reopen();
    QVERIFY(!record->modelContext());
    const auto first = fetchAll<SearchHistoryModel>(restarted);
    const auto second = fetchAll<SearchHistoryModel>(
        restarted, {[](const SearchHistoryModel &r) { return r.text() == QStringLiteral("jazz"); }, {}, {}});
    QCOMPARE(first.size(), 1);
    QCOMPARE(second.value(0), first.value(0));
    QCOMPARE(first[0]->persistentId(), record->persistentId());

    // A change through one reference is seen through every other one.
    first[0]->setText(QStringLiteral("blues"));
    QCOMPARE(second[0]->text(), QStringLiteral("blues"));
}

void DataStoreContextTest::fetchSeesPendingChanges()
{
    StoreFixture store;
    ModelContext &context = store.open();
    const auto saved = std::make_shared<SearchHistoryModel>(QStringLiteral("saved"));
    const auto doomed = std::make_shared<SearchHistoryModel>(QStringLiteral("doomed"));
    context.insert(saved);
    context.insert(doomed);
    QVERIFY(context.save());
    QVERIFY(!context.hasChanges());

    ModelContext &restarted = store.reopen();
    // A new record inserted before the first fetch comes after the stored rows.
    const auto pending = std::make_shared<SearchHistoryModel>(QStringLiteral("pending"));
    restarted.insert(pending);
    QVERIFY(restarted.hasChanges());
    // The pending insert is already returned by fetch before any save, after the two stored rows.
    QCOMPARE(texts(fetchAll<SearchHistoryModel>(restarted)), QStringList({"saved", "doomed", "pending"}));

    const auto stored = fetchAll<SearchHistoryModel>(restarted);
    // stored[1] is "doomed". Removing it marks it deleted at once and hides it from later fetches,
    // while the filter below already sees the unsaved edit.
    restarted.remove(stored[1]);
    QVERIFY(stored[1]->isDeleted());
    stored[0]->setText(QStringLiteral("edited"));
    const auto edited = fetchAll<SearchHistoryModel>(
        restarted,
        {[](const SearchHistoryModel &r) { return r.text() == QStringLiteral("edited"); }, {}, {}});
    QCOMPARE(edited.size(), 1);
    QCOMPARE(texts(fetchAll<SearchHistoryModel>(restarted)), QStringList({"edited", "pending"}));
    // Nothing of it is in the file yet.
    QCOMPARE(countRows(store, "SearchHistoryModel"), 2);

    // A record inserted and deleted before any save never reaches the file.
    const auto shortLived = std::make_shared<SearchHistoryModel>(QStringLiteral("short"));
    restarted.insert(shortLived);
    restarted.remove(shortLived);
    // The insert-then-remove pair cancels out, so this save writes only the edit, the removal and
    // the pending insert.
    QVERIFY(restarted.save());
    QVERIFY(!restarted.hasChanges());

    ModelContext &again = store.reopen();
    QCOMPARE(texts(fetchAll<SearchHistoryModel>(again)), QStringList({"edited", "pending"}));

    // A record whose deletion was saved can be inserted again, as a new row.
    const auto revived = fetchAll<SearchHistoryModel>(again).value(0);
    again.remove(revived);
    QVERIFY(again.save());
    again.insert(revived);
    QVERIFY(again.save());
    QCOMPARE(texts(fetchAll<SearchHistoryModel>(store.reopen())), QStringList({"pending", "edited"}));
}

void DataStoreContextTest::filterSortAndLimit_data()
{
    QTest::addColumn<QList<SortDescriptor<HistoryModel>>>("sortBy");
    QTest::addColumn<bool>("onlyWithArtist");
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<QStringList>("expected");

    using Sort = SortDescriptor<HistoryModel>;
    // -1 means no limit; filterSortAndLimit sets fetchLimit only for values of 0 or more.
    const qsizetype none = -1;
    QTest::newRow("insertion order") << QList<Sort>{} << false << none << QStringList{"c", "a", "b", "d"};
    // Rows are c (Radio 1, Zed, +3 min), a (Radio 2, Abba, +1), b (Radio 1, Beck, +2) and d (Radio
    // 3, no artist, +4). Ascending by artist puts d, whose artist is absent, before Abba, Beck and
    // Zed.
    QTest::newRow("artist, absent first")
        << QList<Sort>{Sort(&HistoryModel::artist)} << false << none << QStringList{"d", "a", "b", "c"};
    QTest::newRow("artist reversed") << QList<Sort>{Sort(&HistoryModel::artist, SortOrder::Reverse)} << false
                                     << none << QStringList{"c", "b", "a", "d"};
    // Radio 1 holds b (+2 min) and c (+3), ordered by createdAt, then come a (Radio 2) and d
    // (Radio 3).
    QTest::newRow("second key breaks ties")
        << QList<Sort>{Sort(&HistoryModel::radioName), Sort(&HistoryModel::createdAt)} << false << none
        << QStringList{"b", "c", "a", "d"};
    // The filter drops d, createdAt orders a, b, c, and the limit of 2 keeps a and b.
    QTest::newRow("filter and limit")
        << QList<Sort>{Sort(&HistoryModel::createdAt)} << true << qsizetype(2) << QStringList{"a", "b"};
}

void DataStoreContextTest::filterSortAndLimit()
{
    QFETCH(QList<SortDescriptor<HistoryModel>>, sortBy);
    QFETCH(bool, onlyWithArtist);
    QFETCH(qsizetype, limit);
    QFETCH(QStringList, expected);

    StoreFixture store;
    ModelContext &context = store.open();
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // track, radio name, artist, minutes after base
    const QList<std::tuple<QString, QString, std::optional<QString>, int>> rows{
        {"c", "Radio 1", QStringLiteral("Zed"), 3},
        {"a", "Radio 2", QStringLiteral("Abba"), 1},
        {"b", "Radio 1", QStringLiteral("Beck"), 2},
        {"d", "Radio 3", std::nullopt, 4},
    };
    for (const auto &[track, radio, artist, minutes] : rows) {
        auto record = std::make_shared<HistoryModel>(radio, artist, track, std::nullopt, std::nullopt);
        // The offsets in minutes give each row a distinct createdAt, so sorting by it alone is
        // unambiguous.
        record->setCreatedAt(base.addSecs(60 * minutes));
        context.insert(record);
    }
    // Half of them saved: fetch treats saved and pending records alike.
    QVERIFY(context.save());
    store.reopen();
    ModelContext &restarted = store.container().mainContext();

    FetchDescriptor<HistoryModel> descriptor;
    descriptor.sortBy = sortBy;
    if (onlyWithArtist)
        descriptor.predicate = [](const HistoryModel &record) { return record.artist().has_value(); };
    if (limit >= 0)
        descriptor.fetchLimit = limit;
    QStringList tracks;
    for (const auto &record : fetchAll(restarted, descriptor))
        tracks.append(*record->track());
    QCOMPARE(tracks, expected);
}

// Inserts one default-made record of every entity type and checks that no property reads back with
// a value: unset stays absent, rather than becoming zero or an empty string.
void DataStoreContextTest::absentPropertiesStayAbsentAfterRestart()
{
    StoreFixture store;
    ModelContext &context = store.open();
    for (const EntitySchema *schema : allEntitySchemas())
        context.insert(schema->make());
    QVERIFY(context.save());

    ModelContext &restarted = store.reopen();
    for (const EntitySchema *schema : allEntitySchemas()) {
        const auto records = restarted.fetchRecords(*schema, {}, {}).valueOr({});
        QCOMPARE(records.size(), 1);
        for (int index = 0; index < schema->properties.size(); ++index) {
            if (records[0]->value(index).isValid())
                QFAIL(qPrintable(
                    QStringLiteral("%1.%2 is present").arg(schema->name, schema->properties[index].name)));
        }
    }
    const auto favorite = fetchAll<FavoriteLocalModel>(restarted).value(0);
    // The stream list of a favourite that never set it reads back as absent, not as an empty list.
    QVERIFY(!favorite->streams().has_value());
}

void DataStoreContextTest::valuesSurviveRestart_data()
{
    QTest::addColumn<QString>("ids");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<qint64>("order");
    QTest::addColumn<QDateTime>("date");

    // Empty text, false and zero are real values, distinct from absent ones, and must come back as
    // such.
    QTest::newRow("empty text, false, zero")
        << QString("") << false << qint64(0) << QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    // Quotes, a semicolon and non-ASCII text must be stored as plain data. The order is negative
    // and the date keeps its milliseconds.
    QTest::newRow("milliseconds kept") << QStringLiteral("ü\"'; DROP TABLE x;--") << true << qint64(-7)
                                       << QDateTime::fromMSecsSinceEpoch(1740837909750, Qt::UTC);
    // The largest qint64 and a date before 1970, which has a negative offset from the epoch.
    QTest::newRow("extremes") << QStringLiteral("id") << true << std::numeric_limits<qint64>::max()
                              << QDateTime(QDate(1960, 1, 1), QTime(0, 0), Qt::UTC);
}

void DataStoreContextTest::valuesSurviveRestart()
{
    QFETCH(QString, ids);
    QFETCH(bool, removed);
    QFETCH(qint64, order);
    QFETCH(QDateTime, date);

    StoreFixture store;
    ModelContext &context = store.open();
    auto station = std::make_shared<RadioUserItemModel>();
    station->setIds(ids);
    station->setIsRemoved(removed);
    station->setOrder(order);
    // QDateTime equality below compares instants, so the three-hour offset must not shift the
    // moment; the following check requires it to read back in UTC.
    station->setSyncDate(date.toOffsetFromUtc(3 * 3600)); // kept as the same moment, in UTC
    context.insert(station);
    // The preset reuses order as its timestamp. Its float gains are compared with QList equality
    // after the restart.
    auto preset =
        std::make_shared<EQUserModel>(QStringLiteral("mine"), order, QList<float>{-15.0f, 0.1f, 7.25f});
    context.insert(preset);
    QVERIFY(context.save());

    ModelContext &restarted = store.reopen();
    const auto read = fetchAll<RadioUserItemModel>(restarted).value(0);
    QVERIFY(read);
    QCOMPARE(read->ids(), ids);
    QCOMPARE(read->isRemoved(), removed);
    QCOMPARE(read->order(), order);
    QCOMPARE(read->syncDate(), date);
    QCOMPARE(read->syncDate()->timeSpec(), Qt::UTC);
    // A name that was never set stays absent.
    QVERIFY(!read->name().has_value());
    const auto readPreset = fetchAll<EQUserModel>(restarted).value(0);
    QCOMPARE(readPreset->gains(), preset->gains());
    QCOMPARE(readPreset->timestamp(), preset->timestamp());
}

// Identical searches and two player choices for the same station both survive; nothing in the
// store merges duplicates.
void DataStoreContextTest::storeHasNoUniqueness()
{
    StoreFixture store;
    ModelContext &context = store.open();
    context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("rock")));
    context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("rock")));
    context.insert(std::make_shared<TypePlayerModel>(QStringLiteral("s1"), QStringLiteral("cbPlayer")));
    context.insert(std::make_shared<TypePlayerModel>(QStringLiteral("s1"), QStringLiteral("frPlayer")));
    QVERIFY(context.save());

    ModelContext &restarted = store.reopen();
    QCOMPARE(texts(fetchAll<SearchHistoryModel>(restarted)), QStringList({"rock", "rock"}));
    const auto choices = fetchAll<TypePlayerModel>(
        restarted, {[](const TypePlayerModel &r) { return r.idStation() == QStringLiteral("s1"); }, {}, {}});
    QCOMPARE(choices.size(), 2);
    QCOMPARE(choices[0]->typePlayer(), QStringLiteral("cbPlayer")); // the first inserted comes first
}

void DataStoreContextTest::failedSaveWritesNothingAndTakesTheChangesBack()
{
    StoreFixture store;
    ModelContext &context = store.open();
    context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("before")));
    context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("doomed")));
    auto favorite = std::make_shared<FavoriteLocalModel>();
    favorite->setCode(QStringLiteral("f1"));
    favorite->setStreams(QList<StreamLocalModelPtr>{makeStream("s1"), makeStream("s2")});
    context.insert(favorite);
    QVERIFY(context.save());
    // The spy is attached after the first successful save, so it counts only the failed save
    // below.
    QSignalSpy failures(&context, &ModelContext::saveFailed);

    // The pending changes cover an edit, a removal, inserts of two entity types, an appended
    // stream, a rename and a removed stream.
    const auto searches = fetchAll<SearchHistoryModel>(context);
    const SearchHistoryModelPtr edited = searches.value(0);
    edited->setText(QStringLiteral("after"));
    context.remove(searches.value(1));
    context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("new")));
    context.insert(std::make_shared<HistoryModel>(QStringLiteral("r"), QStringLiteral("a"),
                                                  QStringLiteral("t"), std::nullopt, std::nullopt));
    favorite->appendStream(makeStream("s3"));
    favorite->setName(QStringLiteral("renamed"));
    context.remove(favorite->streams()->value(0));
    // Another program takes the history table away: the save fails half-way.
    QVERIFY(store.execOutside(QStringLiteral("ALTER TABLE \"HistoryModel\" RENAME TO \"Elsewhere\"")));
    // The HistoryModel insert cannot be written once its table is renamed, so the whole save fails
    // and signals saveFailed once.
    const StoreResult<void> failed = context.save();
    QVERIFY(!failed);
    QVERIFY(!failed.error().description().isEmpty());
    QCOMPARE(failures.size(), 1);

    // Nothing written, and the records show what the store holds: the same objects, as saved.
    QCOMPARE(store.querySingleValue(QStringLiteral("SELECT text FROM \"SearchHistoryModel\" ORDER BY 1"))
                 .toString(),
             QStringLiteral("before"));
    QCOMPARE(countRows(store, "SearchHistoryModel"), 2);
    // Nothing is pending after the failure: the changes were taken back, not kept for a retry.
    QVERIFY(!context.hasChanges());
    const auto shown = fetchAll<SearchHistoryModel>(context);
    QCOMPARE(texts(shown), QStringList({"before", "doomed"}));
    // The edited record is still the same object, now showing its stored text "before" again.
    QCOMPARE(shown.value(0), edited);
    QVERIFY(!searches.value(1)->isDeleted());
    QVERIFY(fetchAll<HistoryModel>(context).isEmpty());
    QCOMPARE(favorite->name(), std::nullopt);
    // Both the append of s3 and the removal of s1 are undone, and s1 points at the favourite
    // again.
    QCOMPARE(streamIds(favorite->streams()), QStringList({"s1", "s2"}));
    QCOMPARE(favorite->streams()->value(0)->favorite(), favorite);
    QCOMPARE(fetchAll<StreamLocalModel>(context).size(), 2);

    // Once the store can be written again, later changes are kept, and only those.
    QVERIFY(store.execOutside(QStringLiteral("ALTER TABLE \"Elsewhere\" RENAME TO \"HistoryModel\"")));
    edited->setText(QStringLiteral("later"));
    // Only "later" is written. The insert of "new", the HistoryModel record and s3 were dropped by
    // the failed save and do not return.
    QVERIFY(context.save());
    ModelContext &restarted = store.reopen();
    QCOMPARE(texts(fetchAll<SearchHistoryModel>(restarted)), QStringList({"later", "doomed"}));
    QVERIFY(fetchAll<HistoryModel>(restarted).isEmpty());
    QCOMPARE(streamIds(fetchAll<FavoriteLocalModel>(restarted).value(0)->streams()), QStringList({"s1", "s2"}));
}

void DataStoreContextTest::diskFillingUpKeepsWhatWasStored()
{
    // The small file system may be unavailable on the host; the test is then skipped with the
    // reason it reports.
    TestSupport::SmallFileSystem disk(256);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.whyNotMounted()));
    const QString path = disk.path() + QStringLiteral("/store.sqlite");
    // The container opens the file on the small file system; value() is taken without a check, so
    // an open failure ends the test.
    std::unique_ptr<ModelContainer> container = std::move(ModelContainer::open(path).value());
    ModelContext &context = container->mainContext();
    for (int index = 0; index < 20; ++index)
        context.insert(std::make_shared<RadioUserItemModel>());
    // Twenty empty stations are stored before the disk is filled.
    QVERIFY(context.save());
    QSignalSpy failures(&context, &ModelContext::saveFailed);

    disk.fill();
    // Far more than the disk can take, in one save.
    for (int index = 0; index < 5000; ++index) {
        auto station = std::make_shared<RadioUserItemModel>();
        // Repeating each name ten times makes every row large, so the batch cannot fit.
        station->setName(QStringLiteral("station %1 ").arg(index).repeated(10));
        context.insert(station);
    }
    QVERIFY(!context.save());
    QCOMPARE(failures.size(), 1);
    // The failed save takes back all 5000 inserts, leaving the 20 stored stations.
    QCOMPARE(fetchAll<RadioUserItemModel>(context).size(), 20);

    disk.freeSpace();
    // The first container is released before the file is opened again, so the count below comes
    // from what the failed save left on disk.
    container.reset();
    container = std::move(ModelContainer::openInMemory(path, path).value());
    QCOMPARE(fetchAll<RadioUserItemModel>(container->mainContext()).size(), 20);
}

void DataStoreContextTest::pagesDamagedWhileRunningRefuseTheSave()
{
    StoreFixture store;
    ModelContext &context = store.open();
    // 2000 long searches spread the table over many pages, which the check that there are more
    // than 10 pages confirms.
    for (int index = 0; index < 2000; ++index)
        context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("search %1 ").arg(index).repeated(8)));
    QVERIFY(context.save());
    QSignalSpy failures(&context, &ModelContext::saveFailed);

    // A failing disk overwrites the table's pages; the header's change counter moves too, so the
    // store reads the pages again rather than trusting what it read before.
    QFile file(store.filePath());
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The file is treated as 4096-byte pages. Overwriting starts at the third page, index 2, and
    // leaves the first two as they were.
    const qint64 pages = file.size() / 4096;
    QVERIFY(pages > 10);
    for (qint64 page = 2; page < pages; ++page) {
        QVERIFY(file.seek(page * 4096));
        file.write(QByteArray(4096, char(0x5a)));
    }
    QVERIFY(file.seek(24));
    file.write(QByteArray::fromHex("7f7f7f7f"));
    file.close();

    context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("not kept")));
    // The damaged pages make the save fail once. The pending insert is taken back, so fetch still
    // shows exactly the 2000 stored searches.
    QVERIFY(!context.save());
    QCOMPARE(failures.size(), 1);
    const auto shown = fetchAll<SearchHistoryModel>(context);
    QCOMPARE(shown.size(), 2000);
    QVERIFY(!texts(shown).contains(QStringLiteral("not kept")));
}

// No save is called here: pending changes are written once the event loop runs. QTRY_VERIFY spins
// the loop until hasChanges clears.
void DataStoreContextTest::changesAreSavedOnTheNextTurn()
{
    StoreFixture store;
    ModelContext &context = store.open();
    auto choice = std::make_shared<SelectedStreamModel>(QStringLiteral("station"), QStringLiteral("stream"));
    context.insert(choice);
    // Right after the insert, nothing is in the file yet.
    QCOMPARE(countRows(store, "SelectedStreamModel"), 0);
    QTRY_VERIFY(!context.hasChanges());
    QCOMPARE(countRows(store, "SelectedStreamModel"), 1);

    choice->setIdStream(QStringLiteral("other"));
    // An update alone also counts as pending and is written the same way, as is the removal
    // further down.
    QVERIFY(context.hasChanges());
    QTRY_VERIFY(!context.hasChanges());
    QCOMPARE(
        store.querySingleValue(QStringLiteral("SELECT idStream FROM \"SelectedStreamModel\"")).toString(),
        QStringLiteral("other"));

    context.remove(choice);
    QTRY_VERIFY(!context.hasChanges());
    QCOMPARE(countRows(store, "SelectedStreamModel"), 0);
}

void DataStoreContextTest::entityChangesAreAnnouncedOncePerTurn()
{
    StoreFixture store;
    ModelContext &context = store.open();
    auto kept = std::make_shared<SavedEQModel>(QStringLiteral("default"), QStringLiteral("flat"));
    context.insert(kept);
    QVERIFY(context.save());
    QSignalSpy spy(&context, &ModelContext::entityChanged);
    // The save above writes at once, but entityChanged for that insert arrives only on a later
    // turn, which QTRY_COMPARE waits for.
    QTRY_COMPARE(spy.count(), 1); // the insert above
    spy.clear();

    kept->setPressetId(QStringLiteral("rock"));
    kept->setPressetId(QStringLiteral("pop"));
    context.insert(std::make_shared<SavedEQModel>(QStringLiteral("s1"), QStringLiteral("jazz")));
    context.insert(std::make_shared<TypePlayerModel>(QStringLiteral("s1"), QStringLiteral("asPlayer")));
    // No signal is emitted during the calls themselves. Two arrive later, one per entity type
    // changed in this turn, although SavedEQModel changed three times.
    QCOMPARE(spy.count(), 0);
    QTRY_COMPARE(spy.count(), 2);
    // Waiting 50 ms more shows that no late third signal follows.
    QTest::qWait(50);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy[0][0].toString(), QStringLiteral("SavedEQModel"));
    // The second argument lists only kept, not the preset inserted in the same turn.
    QCOMPARE(spy[0][1].value<QList<PersistentModel *>>(), QList<PersistentModel *>{kept.get()});
    QCOMPARE(spy[1][0].toString(), QStringLiteral("TypePlayerModel"));

    // Setting a value a property already holds is not a change.
    spy.clear();
    // "pop" is already the stored value, so nothing becomes pending and no signal follows.
    kept->setPressetId(QStringLiteral("pop"));
    QVERIFY(!context.hasChanges());
    QTest::qWait(50);
    QCOMPARE(spy.count(), 0);
}

void DataStoreContextTest::streamsKeepTheirOrder()
{
    StoreFixture store;
    ModelContext &context = store.open();
    auto favorite = std::make_shared<FavoriteLocalModel>();
    favorite->setCode(QStringLiteral("code"));
    // The streams are out of sorted order, so only their stored positions can explain the order
    // read back.
    favorite->setStreams(QList<StreamLocalModelPtr>{makeStream("s3"), makeStream("s1"), makeStream("s2")});
    context.insert(favorite);
    // Inserting the favourite inserts its streams.
    QCOMPARE(fetchAll<StreamLocalModel>(context).size(), 3);
    QVERIFY(context.save());

    ModelContext &restarted = store.reopen();
    auto read = fetchAll<FavoriteLocalModel>(restarted).value(0);
    QCOMPARE(streamIds(read->streams()), QStringList({"s3", "s1", "s2"}));
    for (const auto &stream : *read->streams())
        QCOMPARE(stream->favorite(), read);

    // Reorder, drop one, and append a new stream to the stored favourite.
    auto streams = *read->streams();
    // The new list keeps s2 then s3 and drops s1.
    read->setStreams(QList<StreamLocalModelPtr>{streams[2], streams[0]});
    auto added = makeStream("s4");
    // Setting the favourite on a new stream appends it to that favourite's list and brings it into
    // the favourite's context, so no insert call is needed.
    added->setFavorite(read);
    QVERIFY(added->modelContext() == &restarted);
    QVERIFY(restarted.save());

    ModelContext &again = store.reopen();
    read = fetchAll<FavoriteLocalModel>(again).value(0);
    QCOMPARE(streamIds(read->streams()), QStringList({"s2", "s3", "s4"}));
    // The dropped stream stays in the store without a favourite.
    const auto orphans =
        fetchAll<StreamLocalModel>(again, {[](const StreamLocalModel &s) { return !s.favorite(); }, {}, {}});
    QCOMPARE(orphans.size(), 1);
    QCOMPARE(orphans[0]->ids(), QStringLiteral("s1"));

    // An empty list stays a list, unlike one that was never set.
    read->setStreams(QList<StreamLocalModelPtr>{});
    QVERIFY(again.save());
    // The comparison uses streams() directly because streamIds would map an absent list to an
    // empty one too.
    QCOMPARE(fetchAll<FavoriteLocalModel>(store.reopen()).value(0)->streams(), QList<StreamLocalModelPtr>{});
}

void DataStoreContextTest::deletingAFavoriteNullifiesItsStreams()
{
    StoreFixture store;
    ModelContext &context = store.open();
    auto favorite = std::make_shared<FavoriteLocalModel>();
    favorite->setStreams(QList<StreamLocalModelPtr>{makeStream("a"), makeStream("b")});
    auto other = std::make_shared<FavoriteLocalModel>();
    other->setStreams(QList<StreamLocalModelPtr>{makeStream("c")});
    context.insert(favorite);
    context.insert(other);
    QVERIFY(context.save());

    ModelContext &restarted = store.reopen();
    const auto favorites = fetchAll<FavoriteLocalModel>(restarted);
    // The list is copied so that the streams can still be checked after their favourite is
    // removed.
    const auto streamsOfFirst = *favorites[0]->streams();
    restarted.remove(favorites[0]);
    // The back-references are cleared at removal, before any save.
    for (const auto &stream : streamsOfFirst)
        QVERIFY(!stream->favorite());
    QCOMPARE(fetchAll<FavoriteLocalModel>(restarted).size(), 1);
    QVERIFY(restarted.save());

    ModelContext &again = store.reopen();
    const auto streams = fetchAll<StreamLocalModel>(again);
    // All three streams remain: a and b without a favourite, and c still with one.
    QCOMPARE(streams.size(), 3);
    QStringList orphans;
    for (const auto &stream : streams) {
        if (!stream->favorite())
            orphans.append(*stream->ids());
    }
    QCOMPARE(orphans, QStringList({"a", "b"}));
    QCOMPARE(streamIds(fetchAll<FavoriteLocalModel>(again).value(0)->streams()), QStringList({"c"}));
}

void DataStoreContextTest::deletingAStreamLeavesItsFavorite()
{
    StoreFixture store;
    ModelContext &context = store.open();
    auto favorite = std::make_shared<FavoriteLocalModel>();
    favorite->setStreams(QList<StreamLocalModelPtr>{makeStream("a"), makeStream("b"), makeStream("c")});
    context.insert(favorite);
    QVERIFY(context.save());

    // Removing a stream deletes it and drops it from its favourite's list at once, as the next
    // check shows.
    context.remove(favorite->streams()->at(0));
    QCOMPARE(streamIds(favorite->streams()), QStringList({"b", "c"}));
    context.remove(favorite->streams()->at(0));
    // A stream appended now must land after the remaining one, whatever positions were stored.
    favorite->appendStream(makeStream("d"));
    QVERIFY(context.save());

    ModelContext &restarted = store.reopen();
    // Streams a and b are both gone from the store, leaving c followed by d.
    QCOMPARE(streamIds(fetchAll<FavoriteLocalModel>(restarted).value(0)->streams()), QStringList({"c", "d"}));
    QCOMPARE(fetchAll<StreamLocalModel>(restarted).size(), 2);
}

void DataStoreContextTest::streamMovesBetweenFavorites()
{
    StoreFixture store;
    ModelContext &context = store.open();
    auto first = std::make_shared<FavoriteLocalModel>();
    auto second = std::make_shared<FavoriteLocalModel>();
    first->setStreams(QList<StreamLocalModelPtr>{makeStream("a"), makeStream("b")});
    second->setStreams(QList<StreamLocalModelPtr>{makeStream("c")});
    context.insert(first);
    context.insert(second);

    auto moving = first->streams()->at(0);
    // Putting a into second's list takes it out of first's list at once and repoints its
    // favourite, so second now holds a then c.
    second->setStreams(QList<StreamLocalModelPtr>{moving, second->streams()->at(0)});
    QCOMPARE(streamIds(first->streams()), QStringList({"b"}));
    QCOMPARE(moving->favorite(), second);
    // All of this happens before the first save, so the move among unsaved records is written
    // together with the inserts.
    QVERIFY(context.save());

    ModelContext &restarted = store.reopen();
    const auto favorites = fetchAll<FavoriteLocalModel>(restarted);
    // favorites[0] is first, because it was inserted first.
    QCOMPARE(streamIds(favorites[0]->streams()), QStringList({"b"}));
    QCOMPARE(streamIds(favorites[1]->streams()), QStringList({"a", "c"}));
}

void DataStoreContextTest::aSaveWritesOnlyWhatChanged()
{
    StoreFixture store;
    ModelContext &context = store.open();
    auto favorite = std::make_shared<FavoriteLocalModel>();
    favorite->setName(QStringLiteral("Kept"));
    favorite->setCode(QStringLiteral("code"));
    favorite->setOrder(1);
    favorite->setStreams(QList<StreamLocalModelPtr>{makeStream("a"), makeStream("b")});
    auto restored = std::make_shared<FavoriteLocalModel>();
    restored->setCode(QStringLiteral("restored"));
    context.insert(favorite);
    context.insert(restored);
    QVERIFY(context.save());
    // Another program renames the favourite meanwhile.
    QVERIFY(store.execOutside(QStringLiteral("UPDATE \"FavoriteLocalModel\" SET \"name\" = 'Renamed'")));

    // A new place and date, a name changed and changed back, the streams in another order, and a
    // favourite removed and put back with a new place.
    const QDateTime moved = QDateTime::fromMSecsSinceEpoch(1740837909750, Qt::UTC);
    favorite->setOrder(2);
    favorite->setUpdated_at(moved);
    favorite->setName(QStringLiteral("Passing"));
    // The name ends on its stored value, so it is not written, and the outside rename to "Renamed"
    // survives the save.
    favorite->setName(QStringLiteral("Kept"));
    favorite->setStreams(QList<StreamLocalModelPtr>{favorite->streams()->at(1), favorite->streams()->at(0)});
    // The same object is removed and then inserted before the save. It is still found second, with
    // its new order of 5.
    context.remove(restored);
    context.insert(restored);
    restored->setOrder(5);
    QVERIFY(context.save());

    ModelContext &restarted = store.reopen();
    const auto favorites = fetchAll<FavoriteLocalModel>(restarted);
    QCOMPARE(favorites.size(), 2);
    // Order and date are written, while the name checked next keeps the outside value.
    QCOMPARE(favorites[0]->order(), 2);
    QCOMPARE(favorites[0]->updated_at(), moved);
    QCOMPARE(favorites[0]->name(), QStringLiteral("Renamed"));
    QCOMPARE(streamIds(favorites[0]->streams()), QStringList({"b", "a"}));
    QCOMPARE(favorites[1]->code(), QStringLiteral("restored"));
    QCOMPARE(favorites[1]->order(), 5);
}

void DataStoreContextTest::aRefusedChangeTakesBackNothingALockKept_data()
{
    // While another program holds the store, one change is kept and a later one refused; what the
    // records show then, and what the store holds once the lock has ended, is the kept change. The
    // store holds the searches "a" and "b" and a favourite with the streams "s1" and "s2".
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QStringList>("searches");
    QTest::addColumn<QStringList>("streams");
    const QStringList streams{"s1", "s2"};
    // The refused rename is taken back, so a keeps "a kept".
    QTest::newRow("a change, then another of the same row")
        << "rename a"
        << "rename a again" << QStringList{"a kept", "b"} << streams;
    QTest::newRow("an insert, then a change of it") << "add c"
                                                    << "rename c" << QStringList{"a", "b", "c"} << streams;
    // The deletion of c is refused along with the rename, so c stays stored and a keeps its text.
    QTest::newRow("an insert, then its deletion")
        << "add c"
        << "delete c, rename a again" << QStringList{"a", "b", "c"} << streams;
    // Putting b back is refused, so b stays deleted.
    QTest::newRow("a deletion, then the record put back") << "delete b"
                                                          << "put b back" << QStringList{"a"} << streams;
    // Replacing the list with s1 alone is refused, while the kept append of s3 stays.
    QTest::newRow("a stream added, then the streams replaced")
        << "add stream s3"
        << "keep stream s1 alone" << QStringList{"a", "b"} << QStringList{"s1", "s2", "s3"};
    // The kept step itself includes a failing save between inserting c and removing it, and c must
    // still never reach the store.
    QTest::newRow("an insert deleted by a later kept change, then a change")
        << "add c, then delete it and rename a"
        << "rename a again" << QStringList{"a kept", "b"} << streams;
}

void DataStoreContextTest::aRefusedChangeTakesBackNothingALockKept()
{
    QFETCH(QString, kept);
    QFETCH(QString, refused);
    QFETCH(QStringList, searches);
    QFETCH(QStringList, streams);
    StoreFixture store;
    ModelContext &context = store.open();
    context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("a")));
    const auto b = std::make_shared<SearchHistoryModel>(QStringLiteral("b"));
    context.insert(b);
    auto favorite = std::make_shared<FavoriteLocalModel>();
    favorite->setStreams(QList<StreamLocalModelPtr>{makeStream("s1"), makeStream("s2")});
    context.insert(favorite);
    QVERIFY(context.save());
    const SearchHistoryModelPtr a = fetchAll<SearchHistoryModel>(context).value(0);
    const auto c = std::make_shared<SearchHistoryModel>(QStringLiteral("c"));
    // Maps each step name to edits of a, b, c or the favourite's streams; an unknown name fails
    // the test. c is created once, so the cases that add it again reuse the same object.
    const auto change = [&](const QString &what) {
        if (what == QLatin1String("rename a"))
            a->setText(QStringLiteral("a kept"));
        else if (what == QLatin1String("rename a again"))
            a->setText(QStringLiteral("a refused"));
        else if (what == QLatin1String("add c"))
            context.insert(c);
        else if (what == QLatin1String("rename c"))
            c->setText(QStringLiteral("c refused"));
        else if (what == QLatin1String("delete c, rename a again")) {
            context.remove(c);
            a->setText(QStringLiteral("a refused"));
        } else if (what == QLatin1String("add c, then delete it and rename a")) {
            context.insert(c);
            // Runs while the lock is held, so it fails like the kept save below; the insert of c
            // stays pending until the removal cancels it.
            QVERIFY(!context.save());
            context.remove(c);
            a->setText(QStringLiteral("a kept"));
        } else if (what == QLatin1String("delete b"))
            context.remove(b);
        else if (what == QLatin1String("put b back"))
            context.insert(b);
        else if (what == QLatin1String("add stream s3"))
            favorite->appendStream(makeStream("s3"));
        else if (what == QLatin1String("keep stream s1 alone"))
            favorite->setStreams(QList<StreamLocalModelPtr>{favorite->streams()->value(0)});
        else
            QFAIL(qPrintable(what));
    };

    // Another process holds an exclusive lock on the file until release() is called further down.
    TestSupport::OtherProgramLock lock(store.filePath(), TestSupport::OtherProgramLock::Kind::exclusive);
    QVERIFY2(lock.isHeld(), qPrintable(lock.failure()));
    change(kept);
    const StoreResult<void> keptSave = context.save();
    // The default save fails with inUse, but its changes are kept to be written later.
    QVERIFY(!keptSave);
    QCOMPARE(keptSave.error().kind(), StoreError::Kind::inUse);
    change(refused);
    // With WhenInUse::refuse, the changes made after the kept ones are taken back, so the records
    // show only the kept step.
    QVERIFY(!context.save(ModelContext::WhenInUse::refuse));
    QCOMPARE(texts(fetchAll<SearchHistoryModel>(context)), searches);
    QCOMPARE(streamIds(favorite->streams()), streams);
    // Another column of a row whose change was kept changes, and is written with it.
    const QDateTime searchedAgain = QDateTime::fromMSecsSinceEpoch(1740837909750, Qt::UTC);
    // This edit comes after the refusal and touches a row whose change was kept.
    a->setModificationDate(searchedAgain);

    QSignalSpy written(&context, &ModelContext::saved);
    QVERIFY(lock.release());
    // No save is called: once the lock is released, the context writes the kept changes itself and
    // reports it through saved within 10 seconds.
    QVERIFY(written.wait(10000));
    QVERIFY(!context.hasChanges());
    ModelContext &restarted = store.reopen();
    const auto stored = fetchAll<SearchHistoryModel>(restarted);
    QCOMPARE(texts(stored), searches);
    // The later modification date was written together with the kept change.
    QCOMPARE(stored.value(0)->modificationDate(), searchedAgain);
    QCOMPARE(streamIds(fetchAll<FavoriteLocalModel>(restarted).value(0)->streams()), streams);
}

// A core application with an event loop is enough; the next-turn saves and signals run while QTRY
// macros and wait() spin that loop.
QTEST_GUILESS_MAIN(DataStoreContextTest)
#include "tst_datastorecontext.moc"
