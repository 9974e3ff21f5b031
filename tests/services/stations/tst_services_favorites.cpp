/*
 * Tests FavoriteManager, which keeps the listener's favourite stations in a local store and keeps
 * them ordered. When an account token is set, it also syncs with the backend: it downloads the
 * favourite list, merges it into the stored records and uploads single changes. init starts fresh
 * FavoritesServices (store, session against a fake server, account, settings) and picks a new
 * group name, so hand-over files from one test never reach the next. Managers come from
 * makeManager with a fixed clock, which makes stamped dates predictable, and with an adjustable
 * change debounce and favourites limit. Loads, merges and uploads finish on the event loop, so
 * most checks wait with QTRY or signal spies.
 */
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "data/store/favoritelocalmodel.h"
#include "data/util/filemanagerhelper.h"
#include "data/util/notificationcenter.h"
#include "services/favorites/favoritemanager.h"
#include "stationstestkit.h"
#include "tests/support/jsonfixtures.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

// These registrations let FakeResponse and the optional types be used as QTest data columns.
Q_DECLARE_METATYPE(TestSupport::FakeResponse)
Q_DECLARE_METATYPE(std::optional<QDateTime>)
Q_DECLARE_METATYPE(std::optional<qint64>)

using namespace StationsTestKit;
using TestSupport::FakeHttpServer;
using TestSupport::FakeResponse;
using TestSupport::RecordedRequest;

namespace {

// The manager stamps every date it writes from this value, through the injected now function, so
// tests can compare against it directly.
const QDateTime fixedNow = QDateTime(QDate(2025, 3, 1), QTime(18, 5, 9), Qt::UTC);

QStringList idsOf(const QList<RadioItemPtr> &stations)
{
    QStringList ids;
    for (const RadioItemPtr &station : stations)
        ids.append(station->id());
    return ids;
}

// An empty optional leaves its key out of the JSON altogether rather than sending null, which lets
// tests cover missing keys.
QJsonObject remoteFavorite(const QString &id, std::optional<qint64> order, std::optional<QDateTime> date,
                           std::optional<bool> isremoved)
{
    QJsonObject json = stationJson(id, QStringLiteral("code-") + id);
    if (order)
        json.insert("order", *order);
    if (date)
        json.insert("modificationdate", date->toString(Qt::ISODate));
    if (isremoved)
        json.insert("isremoved", *isremoved);
    return json;
}

} // namespace

class TestFavoriteManager : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    FavoritesServices m_services;
    QString m_group;
    // Incremented by every init, so each test gets a group name of its own.
    int m_groupNumber = 0;

    // The defaults match the manager's own: a two-second debounce and the default favourites
    // limit.
    std::unique_ptr<FavoriteManager> makeManager(std::chrono::milliseconds debounce = std::chrono::seconds(2),
                                                 qsizetype limit = FavoriteManager::defaultFavoritesLimit)
    {
        FavoriteManager::Dependencies dependencies{&m_services.store->context(), m_services.session.get(),
                                                   m_services.account.get(), m_services.settings.get(),
                                                   m_group};
        // Each date the manager stamps during a test comes from here, which keeps expected strings
        // and comparisons fixed.
        dependencies.now = [] { return fixedNow; };
        dependencies.changeDebounce = debounce;
        dependencies.favoritesLimit = limit;
        return std::make_unique<FavoriteManager>(std::move(dependencies));
    }

    // A stored favourite of station `id` (code "code-<id>").
    FavoriteLocalModelPtr storeFavorite(const QString &id, std::optional<qint64> order,
                                        std::optional<QDateTime> modificationdate = std::nullopt,
                                        const QString &code = {})
    {
        // Each record gets an old updated_at, so tests can tell which records the manager
        // restamped with fixedNow.
        auto record = FavoriteLocalModel::fromStation(
            *station(stationJson(id, code.isEmpty() ? QStringLiteral("code-") + id : code)));
        record->setOrder(order);
        record->setModificationdate(modificationdate);
        record->setUpdated_at(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
        // Inserted straight into the store context, bypassing the manager, as if saved by an
        // earlier run.
        m_services.store->context().insert(record);
        return record;
    }

    QList<QJsonObject> uploads() const
    {
        QList<QJsonObject> bodies;
        // Only POSTs to the favourite endpoint count as uploads; bodies are parsed, so tests check
        // fields rather than byte layout.
        for (const RecordedRequest &request : m_services.server->requests("POST", "/stations/favorite"))
            bodies.append(QJsonDocument::fromJson(request.body).object());
        return bodies;
    }

    // Setting a token is what makes the manager act as signed in, both to sync and to send a
    // bearer header.
    void signIn() { m_services.account->setToken("secret-token"); }

private slots:
    // One isolated home for the whole run, created before the first test.
    void initTestCase() { m_home = std::make_unique<TestSupport::IsolatedHome>(); }

    void init()
    {
        QVERIFY(m_services.start());
        // The counter is incremented before formatting, so the first test uses group 1.
        m_group = QStringLiteral("group.test.%1").arg(++m_groupNumber);
    }

    void cleanup()
    {
        // The message lists the unexpected requests, so a failure names the routes that were hit.
        QVERIFY2(m_services.server->unexpectedRequests().isEmpty(),
                 qPrintable(m_services.server->unexpectedRequests().join(", ")));
    }

    void sortRule()
    {
        QList<RadioItemPtr> stations{station("two", "a", 2),     station("none1", "b"),
                                     station("zero", "c", 0),    station("1000", "d", 1000),
                                     station("1001", "e", 1001), station("none2", "f")};
        FavoriteManager::sortByOrder(stations);
        // The expected order treats a missing order as 1000 and keeps ties in input order: none1,
        // "1000" and none2 stay as given, between "two" and "1001".
        QCOMPARE(idsOf(stations), (QStringList{"zero", "two", "none1", "1000", "none2", "1001"}));
    }

    void uploadRecordJson()
    {
        // The fields are id, isfavorite, order and modification date. The id contains quotes to
        // check JSON escaping, and the time has milliseconds to check they are dropped.
        FavoriteManager::Model model{"id \"1\"", true, 3,
                                     QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 500), Qt::UTC)};
        QCOMPARE(model.toJson(fixedNow),
                 QByteArray("{\"id\":\"id \\\"1\\\"\",\"order\":3,\"isfavorite\":true,"
                            "\"modificationdate\":\"2024-05-06T07:08:09Z\"}"));
        // A missing order is written as null, and a missing date is replaced by the clock's now.
        FavoriteManager::Model removed{"x", false, std::nullopt, std::nullopt};
        QCOMPARE(removed.toJson(fixedNow), QByteArray("{\"id\":\"x\",\"order\":null,\"isfavorite\":false,"
                                                      "\"modificationdate\":\"2025-03-01T18:05:09Z\"}"));
    }

    void loadingRenumbersSharedOrders_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("signed in") << true;
    }

    void loadingRenumbersSharedOrders()
    {
        QFETCH(bool, signedIn);
        // The stored records have orders 0, 1, 1 (a clash), none, and 5 for a second record
        // sharing a's code.
        const auto a = storeFavorite("a", 0);
        const auto b = storeFavorite("b", 1);
        const auto c = storeFavorite("c", 1);
        const auto unordered = storeFavorite("u", std::nullopt);
        const auto duplicate = storeFavorite("a-again", 5, std::nullopt, "code-a");
        if (signedIn)
            signIn();
        auto manager = makeManager();
        QTRY_COMPARE(manager->state(), FavoriteManager::StateData::success);
        // One entry is listed per code; "a-again" stays hidden behind "a", which sorts first.
        QCOMPARE(idsOf(manager->list()), (QStringList{"a", "b", "c", "u"}));
        // The clash is resolved by position: c becomes 2, and the unordered u becomes 3.
        QCOMPARE(c->order(), 2);
        QCOMPARE(unordered->order(), 3);
        QCOMPARE(duplicate->order(), 0); // every stored favourite of the code takes the position
        // Only records whose order changed get a new stamp: a and b keep the old one, and c takes
        // fixedNow.
        QCOMPARE(a->updated_at()->date().year(), 2020);
        QCOMPARE(b->updated_at()->date().year(), 2020);
        QCOMPARE(*c->updated_at(), fixedNow);
        if (!signedIn) {
            // Signed out, only the catalogue is asked (to refresh the stored favourites).
            QTRY_COMPARE(m_services.server->requests("GET", "/stations/en/getid").size(), 4);
            // No other request goes out: no favourites download and no upload.
            QCOMPARE(m_services.server->requests().size(), 4);
            return;
        }
        // Signed in, the state of each listed favourite is uploaded. More uploads may follow, so
        // only the first four are examined.
        QTRY_VERIFY(uploads().size() >= 4);
        // The four state uploads go out together and may arrive in any order.
        QStringList sent;
        for (const QJsonObject &upload : uploads().mid(0, 4)) {
            QVERIFY(upload.value("isfavorite").toBool());
            sent.append(QStringLiteral("%1=%2")
                            .arg(upload.value("id").toString())
                            .arg(upload.value("order").toInteger()));
        }
        // Sorted because the four uploads may arrive in any order.
        sent.sort();
        QCOMPARE(sent, (QStringList{"a=0", "b=1", "c=2", "u=3"}));
        // Uploads carry the account token as a bearer authorization header.
        QCOMPARE(m_services.server->requests("POST", "/stations/favorite").first().header("Authorization"),
                 QByteArray("Bearer secret-token"));
    }

    void toggleAddsAndRemovesByCode()
    {
        const auto first = storeFavorite("a", 0);
        storeFavorite("a2", 1, std::nullopt, "code-a");
        auto manager = makeManager();
        QTRY_COMPARE(manager->state(), FavoriteManager::StateData::success);
        QCOMPARE(idsOf(manager->list()), QStringList{"a"});

        // toggleFavorite returns the resulting favourite state; a null station is neither toggled
        // nor counted as a favourite.
        QVERIFY(!manager->toggleFavorite(nullptr));
        QVERIFY(!manager->isFavorite(nullptr));
        // Same code, other id: it is the listed favourite.
        const RadioItemPtr sameCode = station("other-id", "code-a");
        QVERIFY(manager->isFavorite(sameCode));
        // Toggling off returns false and removes only the listed record; the other stored record
        // with the same code stays.
        QVERIFY(!manager->toggleFavorite(sameCode));
        QVERIFY(manager->list().isEmpty());
        QCOMPARE(m_services.store->context().fetch<FavoriteLocalModel>().value().size(), 1);

        // Reloading from the store brings up the remaining record of that code, "a2".
        manager->loadLocalFavorites();
        QCOMPARE(idsOf(manager->list()), QStringList{"a2"});

        const RadioItemPtr added = station("n", "code-n", 7);
        // A station with an unknown code is added, listed after a2 and stored as a second record.
        QVERIFY(manager->toggleFavorite(added));
        QCOMPARE(idsOf(manager->list()), (QStringList{"a2", "n"}));
        QCOMPARE(m_services.store->context().fetch<FavoriteLocalModel>().value().size(), 2);
        // `first` only holds the record; it is not checked.
        Q_UNUSED(first);
    }

    void togglingTheListedEntryItself()
    {
        // The station passed is the list's own entry, which the toggle replaces.
        storeFavorite("a", 0);
        signIn();
        auto manager = makeManager();
        QSignalSpy merged(manager.get(), &FavoriteManager::mergeFinished);
        // The spy waits for the first merge after the signed-in load.
        QVERIFY(merged.wait(5000));
        // Toggling off the list's own shared entry must work even though the toggle replaces that
        // entry.
        QVERIFY(!manager->toggleFavorite(manager->list().first()));
        QVERIFY(manager->list().isEmpty());
        // The store ends up empty, since "a" was the only record of its code.
        QVERIFY(m_services.store->context().fetch<FavoriteLocalModel>().value().isEmpty());
        // Collects the ids of uploads that report the station as no longer a favourite.
        auto removals = [this] {
            QStringList ids;
            for (const QJsonObject &upload : uploads()) {
                if (!upload.value("isfavorite").toBool())
                    ids.append(upload.value("id").toString());
            }
            return ids;
        };
        QTRY_COMPARE(removals(), QStringList{"a"});
        // The removal starts a second sync pass, which ends in a second mergeFinished.
        QTRY_COMPARE(merged.count(), 2);
    }

    void addFavoriteMatchesById()
    {
        storeFavorite("a", 0);
        auto manager = makeManager();
        QTRY_COMPARE(manager->state(), FavoriteManager::StateData::success);
        // addFavorite matches by id: the same id with another code counts as already present, so
        // neither the list nor the store grows.
        manager->addFavorite(station("a", "another-code"));
        QCOMPARE(manager->list().size(), 1);
        QCOMPARE(m_services.store->context().fetch<FavoriteLocalModel>().value().size(), 1);
        manager->addFavorite(station("b", "code-b"));
        QCOMPARE(idsOf(manager->list()), (QStringList{"a", "b"}));
    }

    void moveStampsOnlyChangedOrders()
    {
        QList<FavoriteLocalModelPtr> records;
        // The records get orders 0 to 3, taken from their list positions as they are appended.
        for (const char *id : {"a", "b", "c", "d"})
            records.append(storeFavorite(id, records.size()));
        auto manager = makeManager();
        QTRY_COMPARE(manager->state(), FavoriteManager::StateData::success);
        // The destination is an insertion index counted before the move: b leaves [a,b,c,d] and is
        // placed before d, giving a,c,b,d.
        manager->moveFavorites({1}, 3);
        QCOMPARE(idsOf(manager->list()), (QStringList{"a", "c", "b", "d"}));
        // Only b and c changed orders, so only they are restamped with fixedNow; a and d keep the
        // old year.
        QCOMPARE(records.at(1)->order(), 2);
        QCOMPARE(records.at(2)->order(), 1);
        QCOMPARE(*records.at(1)->updated_at(), fixedNow);
        QCOMPARE(*records.at(2)->updated_at(), fixedNow);
        QCOMPARE(records.at(0)->updated_at()->date().year(), 2020);
        QCOMPARE(records.at(3)->updated_at()->date().year(), 2020);

        // Moving index 3 to 0 puts d first and shifts the others down.
        manager->moveFavorites({3}, 0);
        QCOMPARE(idsOf(manager->list()), (QStringList{"d", "a", "c", "b"}));
        QVERIFY(m_services.server->requests().isEmpty()); // moving sends nothing
    }

    // Which side's order and date a stored favourite keeps when both sides list it.
    void mergeDateRules_data()
    {
        QTest::addColumn<std::optional<QDateTime>>("localDate");
        QTest::addColumn<std::optional<QDateTime>>("remoteDate");
        QTest::addColumn<std::optional<qint64>>("remoteOrder");
        QTest::addColumn<qint64>("storedOrder");
        // The stored record always has order 9, so a stored order of 4 (or 0) means the remote
        // side won and 9 means the local side kept its values.
        const std::optional<QDateTime> none;
        const QDateTime recent = fixedNow.addDays(-30);
        // A local record without a date loses to a recent remote date, and also to a remote entry
        // with no date.
        QTest::newRow("no local date loses to a date within the year")
            << none << std::optional(recent) << std::optional<qint64>(4) << qint64(4);
        QTest::newRow("no local date loses to no remote date")
            << none << none << std::optional<qint64>(4) << qint64(4);
        // A remote date more than a year old loses even to a missing local date.
        QTest::newRow("no local date wins against a date over a year ago")
            << none << std::optional(fixedNow.addYears(-2)) << std::optional<qint64>(4) << qint64(9);
        QTest::newRow("equal dates change nothing")
            << std::optional(recent) << std::optional(recent) << std::optional<qint64>(4) << qint64(9);
        QTest::newRow("newer local date wins") << std::optional(recent) << std::optional(recent.addSecs(-1))
                                               << std::optional<qint64>(4) << qint64(9);
        // A newer remote entry without an order stores order 0.
        QTest::newRow("newer remote without order gives 0")
            << std::optional(recent) << std::optional(recent.addSecs(1)) << std::optional<qint64>()
            << qint64(0);
    }

    void mergeDateRules()
    {
        QFETCH(std::optional<QDateTime>, localDate);
        QFETCH(std::optional<QDateTime>, remoteDate);
        QFETCH(std::optional<qint64>, remoteOrder);
        QFETCH(qint64, storedOrder);
        const auto record = storeFavorite("a", 9, localDate);
        auto manager = makeManager();
        QTRY_COMPARE(manager->state(), FavoriteManager::StateData::success);
        const QList<RadioItemPtr> working = manager->list();
        // The merge is called directly with the working list and a single remote entry marked not
        // removed.
        manager->mergeRemoteFavorites(working,
                                      {station(remoteFavorite("a", remoteOrder, remoteDate, false))});
        QCOMPARE(record->order(), storedOrder);
        // When the remote side won, the local date becomes the remote one, or the clock's now if
        // the remote had none; otherwise the local date stays as it was, even when empty.
        if (storedOrder != 9)
            QCOMPARE(*record->modificationdate(), remoteDate.value_or(fixedNow));
        else
            QCOMPARE(record->modificationdate(), localDate);
        // The published list keeps the order the station had before the merge.
        QCOMPARE(manager->list().first()->order(), 9);
        // The manager is signed out, so the merge uploads nothing.
        QTRY_COMPARE(uploads().size(), 0);
    }

    void downloadAppliesAddsAndRemovals()
    {
        storeFavorite("a", 0);
        storeFavorite("b", 1);
        storeFavorite("local-only", 2);
        // The reply lists a as kept, c twice, d with no removal flag, and e and b marked removed.
        m_services.server->on("GET", "/stations/en/favoriteall",
                              FakeResponse::json(jsonText(QJsonArray{
                                  remoteFavorite("a", 3, fixedNow.addDays(-1), false),
                                  remoteFavorite("c", 5, fixedNow.addDays(-1), false),
                                  remoteFavorite("c", 6, fixedNow.addDays(-1), false), // appended once only
                                  remoteFavorite("d", 1, fixedNow.addDays(-1), std::nullopt),
                                  remoteFavorite("e", 1, fixedNow.addDays(-1), true),
                                  remoteFavorite("b", 1, fixedNow.addDays(-1), true),
                              })));
        signIn();
        auto manager = makeManager();
        QSignalSpy merged(manager.get(), &FavoriteManager::mergeFinished);
        // The spy waits for the merge that follows the signed-in download.
        QVERIFY(merged.wait(5000));
        QCOMPARE(manager->state(), FavoriteManager::StateData::success);
        // "a" keeps the order it had in the list; the backend's order is stored for the next load.
        QCOMPARE(idsOf(manager->list()), (QStringList{"a", "local-only", "c"}));
        QStringList storedCodes;
        const auto stored = m_services.store->context().fetch<FavoriteLocalModel>();
        for (const auto &record : stored.value())
            storedCodes.append(record->code().value_or(QString()));
        storedCodes.sort();
        // b is deleted because the backend marked it removed; d (no removal flag) and e (removed,
        // never stored) are not stored.
        QCOMPARE(storedCodes, (QStringList{"code-a", "code-c", "code-local-only"}));
        // Only local-only, which the backend does not list, is uploaded, with its local order 2.
        QTRY_COMPARE(uploads().size(), 1);
        QCOMPARE(uploads().first().value("id").toString(), QStringLiteral("local-only"));
        QCOMPARE(uploads().first().value("order").toInteger(), 2);
        QCOMPARE(
            m_services.server->requests("GET", "/stations/en/favoriteall").first().header("Authorization"),
            QByteArray("Bearer secret-token"));

        manager->loadLocalFavorites();
        // After reloading from the store, a's stored backend order 3 applies and places it after
        // local-only (order 2).
        QCOMPARE(idsOf(manager->list()), (QStringList{"local-only", "a", "c"}));
        QCOMPARE(manager->list().at(1)->order(), 3);
    }

    void emptyBackendUploadsEveryLocalFavorite()
    {
        storeFavorite("a", 0);
        storeFavorite("b", 1);
        signIn();
        auto manager = makeManager();
        QSignalSpy merged(manager.get(), &FavoriteManager::mergeFinished);
        QVERIFY(merged.wait(5000));
        // With no route registered for the download, the merge uploads each local favourite.
        QTRY_COMPARE(uploads().size(), 2);
        const QList<QJsonObject> sent = uploads();
        // Picks b's upload whichever order the two uploads arrived in.
        const QJsonObject b = sent.at(0).value("id") == "b" ? sent.at(0) : sent.at(1);
        QCOMPARE(b.value("id").toString(), QStringLiteral("b"));
        QCOMPARE(b.value("order").toInteger(), 1);
        QVERIFY(b.value("isfavorite").toBool());
        // The record has no modification date, so the upload's date equals the record's updated_at
        // stamp, not the clock.
        QCOMPARE(b.value("modificationdate").toString(), QStringLiteral("2020-01-01T00:00:00Z"));
        QCOMPARE(idsOf(manager->list()), (QStringList{"a", "b"}));
    }

    void failedDownload_data()
    {
        QTest::addColumn<bool>("withFavorites");
        QTest::addColumn<FakeResponse>("reply");
        QTest::newRow("empty list, 500") << false << FakeResponse::json("[]", 500);
        QTest::newRow("empty list, malformed") << false << FakeResponse::json("[{");
        QTest::newRow("empty list, missing required key")
            << false
            << FakeResponse::json(jsonText(QJsonArray{
                   TestSupport::changed(stationJson("x", "y"), "code", QJsonValue(QJsonValue::Undefined))}));
        // A 304 reply with no favourites stored also ends in failure.
        QTest::newRow("empty list, not modified") << false << FakeResponse::empty(304);
        QTest::newRow("with favourites, 500") << true << FakeResponse::json("[]", 500);
    }

    void failedDownload()
    {
        QFETCH(bool, withFavorites);
        QFETCH(FakeResponse, reply);
        if (withFavorites)
            storeFavorite("a", 0);
        m_services.server->on("GET", "/stations/en/favoriteall", reply);
        signIn();
        auto manager = makeManager();
        QTRY_COMPARE(m_services.server->requests("GET", "/stations/en/favoriteall").size(), 1);
        if (withFavorites) {
            // The wait gives a failure state time to appear: with stored favourites a failed
            // download keeps success and the local list; only an empty list turns into failure.
            QTest::qWait(100);
            QCOMPARE(manager->state(), FavoriteManager::StateData::success);
            QCOMPARE(manager->list().size(), 1);
        } else {
            QTRY_COMPARE(manager->state(), FavoriteManager::StateData::failure);
        }
    }

    void signedOutUploads()
    {
        auto manager = makeManager();
        QTRY_COMPARE(manager->state(), FavoriteManager::StateData::success);
        // Signed out, toggling on and uploadFavoriteState both send nothing.
        QVERIFY(manager->toggleFavorite(station("a", "code-a")));
        manager->uploadFavoriteState(station("a", "code-a"), true);
        QTest::qWait(50);
        QVERIFY(m_services.server->requests().isEmpty());
        // uploadFavorite sends even when signed out, with an authorization header holding only
        // "Bearer".
        manager->uploadFavorite(station("a", "code-a"));
        QTRY_COMPARE(uploads().size(), 1);
        QCOMPARE(m_services.server->requests().first().header("Authorization"), QByteArray("Bearer"));
    }

    void signedInToggleUploadsThenDownloads()
    {
        signIn();
        auto manager = makeManager();
        QSignalSpy merged(manager.get(), &FavoriteManager::mergeFinished);
        QVERIFY(merged.wait(5000));
        // Counted after the first merge, so the checks below measure only downloads caused by the
        // toggles.
        const int downloadsBefore = m_services.server->requests("GET", "/stations/en/favoriteall").size();
        const RadioItemPtr added = station("a", "code-a");
        // Toggling on while signed in uploads the state and then starts a download-and-merge pass.
        QVERIFY(manager->toggleFavorite(added));
        QTRY_COMPARE(merged.count(), 2);
        QCOMPARE(m_services.server->requests("GET", "/stations/en/favoriteall").size(), downloadsBefore + 1);
        // The state, then the pass finds the station missing on the backend and sends it.
        QTRY_COMPARE(uploads().size(), 2);
        QVERIFY(uploads().first().value("isfavorite").toBool());

        // Toggling off starts one more download.
        QVERIFY(!manager->toggleFavorite(added));
        QTRY_COMPARE(m_services.server->requests("GET", "/stations/en/favoriteall").size(),
                     downloadsBefore + 2);
        // The third upload is the removal: not a favourite, order 1000, dated with the clock.
        const QJsonObject removal = uploads().at(2);
        QVERIFY(!removal.value("isfavorite").toBool());
        QCOMPARE(removal.value("order").toInteger(), 1000);
        QCOMPARE(removal.value("modificationdate").toString(), QStringLiteral("2025-03-01T18:05:09Z"));
    }

    void aDownloadSentBeforeAnAcknowledgementDoesNotUndoIt()
    {
        // Stored and remote entries agree on order and date, so the merges change nothing by
        // themselves.
        storeFavorite("a", 0, fixedNow.addDays(-10));
        storeFavorite("b", 1, fixedNow.addDays(-10));
        // The backend keeps listing both; every download answers late.
        m_services.server->on(
            "GET", "/stations/en/favoriteall",
            FakeResponse::json(jsonText(QJsonArray{remoteFavorite("a", 0, fixedNow.addDays(-10), false),
                                                   remoteFavorite("b", 1, fixedNow.addDays(-10), false)}))
                .withDelay(std::chrono::milliseconds(300)));
        signIn();
        auto manager = makeManager();
        QSignalSpy merged(manager.get(), &FavoriteManager::mergeFinished);
        QVERIFY(merged.wait(5000));

        // The removal's upload is refused; the pass after it sends it again, which is acknowledged
        // while a download asked for meanwhile is still on its way.
        auto uploadsSeen = std::make_shared<int>(0);
        // The first upload is refused with 400 and later ones succeed; the counter is shared so
        // the handler and the test read the same count.
        m_services.server->on("POST", "/stations/favorite", [uploadsSeen](const RecordedRequest &) {
            return ++*uploadsSeen == 1 ? FakeResponse::json("{}", 400) : FakeResponse::json("{}");
        });
        QVERIFY(!manager->toggleFavorite(manager->list().first()));
        // The refused upload has reached the server, and its answer the manager, before the reload.
        QTRY_COMPARE(*uploadsSeen, 1);
        QTest::qWait(100);
        // The reload's download answers 300 ms late. The resent removal is acknowledged while that
        // download is in flight, and merging its stale listing of "a" must not bring "a" back.
        manager->reloadFavorites();
        // Three merges: the initial one, the pass after the removal, and the reload; the timeout
        // is generous because the delayed replies come one after another.
        QTRY_COMPARE_WITH_TIMEOUT(merged.count(), 3, 30000);
        // The refused removal was sent exactly once more.
        QCOMPARE(*uploadsSeen, 2);
        QCOMPARE(idsOf(manager->list()), QStringList{"b"});
        // Once acknowledged, no pending change is left for the code.
        QVERIFY(!manager->pendingChange("code-a"));
    }

    void catalogueRefreshesStoredFavorites()
    {
        const auto record = storeFavorite("a", 0);
        record->streams()->first()->setUrl("http://127.0.0.1:9/old");
        const auto withoutStreams = storeFavorite("b", 1);
        // The second record has no streams at all, unlike the first.
        withoutStreams->setStreams(std::nullopt);
        QJsonObject catalogueA = stationJson("a", "code-a", "New name", {"s1", "s2"});
        catalogueA.insert("metadata", "http://127.0.0.1:9/meta");
        // Catalogue replies are told apart by the code query item.
        m_services.server->on("GET", "/stations/en/getid", QUrlQuery{{"code", "code-a"}},
                              FakeResponse::json(jsonText(catalogueA)));
        m_services.server->on("GET", "/stations/en/getid", QUrlQuery{{"code", "code-b"}},
                              FakeResponse::json(jsonText(stationJson("b", "code-b", "B", {"s1", "s9"}))));
        auto manager = makeManager();
        QTRY_COMPARE(m_services.server->requests("GET", "/stations/en/getid").size(),
                     0); // nothing listed yet
        manager->loadLocalFavorites();
        bool done = false;
        // The callback runs when the refresh pass has finished.
        manager->refreshStoredFavorites([&done] { done = true; });
        QTRY_VERIFY(done);
        // The catalogue replaces the stored name, metadata and streams, and the listed station
        // shows the new name too.
        QCOMPARE(record->name(), QStringLiteral("New name"));
        QCOMPARE(record->metadata(), QStringLiteral("http://127.0.0.1:9/meta"));
        QCOMPARE(manager->list().first()->name(), QStringLiteral("New name"));
        QCOMPARE(record->streams()->size(), 2);
        QCOMPARE(record->streams()->first()->url(), QStringLiteral("http://127.0.0.1:9/s1"));
        // A record without streams stays without, even though the catalogue offers some.
        QVERIFY(!withoutStreams->streams());
    }

    void favoritesStopAtTheLimit()
    {
        storeFavorite("a", 0);
        storeFavorite("b", 1);
        // The limit is 3 with two favourites already stored.
        auto manager = makeManager(std::chrono::seconds(2), 3);
        QTRY_COMPARE(manager->state(), FavoriteManager::StateData::success);
        QSignalSpy limitReached(manager.get(), &FavoriteManager::limitReached);
        const auto stored = [this] { return m_services.store->context().fetch<FavoriteLocalModel>().value().size(); };

        // The third toggle fits; the fourth toggle and the addFavorite each emit limitReached and
        // change nothing.
        QVERIFY(manager->toggleFavorite(station("c", "code-c")));
        QVERIFY(!manager->toggleFavorite(station("d", "code-d")));
        manager->addFavorite(station("e", "code-e"));
        QCOMPARE(limitReached.size(), 2);
        QCOMPARE(idsOf(manager->list()), (QStringList{"a", "b", "c"}));
        QCOMPARE(stored(), 3);

        // A removal still works at the limit. The place it frees stays the listener's: after sign-in
        // the backend's favourites come only when every one of them fits.
        QVERIFY(!manager->toggleFavorite(manager->list().first()));
        const RadioItemPtr x = station(remoteFavorite("x", 0, std::nullopt, false));
        const RadioItemPtr y = station(remoteFavorite("y", 1, std::nullopt, false));
        // Two remote favourites but only one free place: the merge takes neither and emits
        // limitReached.
        manager->mergeRemoteFavorites(manager->list(), {x, y});
        QTRY_COMPARE(limitReached.size(), 3);
        QCOMPARE(manager->list().size(), 2);
        QVERIFY(!manager->isFavorite(x));
        QVERIFY(!manager->isFavorite(y));
        QCOMPARE(stored(), 2);
        // A single remote favourite fits, and it is added without another signal.
        manager->mergeRemoteFavorites(manager->list(), {x});
        QTRY_VERIFY(manager->isFavorite(x));
        QCOMPARE(limitReached.size(), 3);
        QCOMPARE(stored(), 3);
    }

    void aDownloadBeyondTheLimitKeepsWhatIsKnownAndTheFirstOthers()
    {
        storeFavorite("a", 0);
        // The stored favourite comes last in the answer; the others fill the room the limit leaves.
        m_services.server->on("GET", "/stations/en/favoriteall",
                              FakeResponse::json(jsonText(QJsonArray{
                                  remoteFavorite("gone", 0, std::nullopt, true),
                                  remoteFavorite("x", 1, std::nullopt, false),
                                  remoteFavorite("y", 2, std::nullopt, false),
                                  remoteFavorite("a", 3, std::nullopt, false)})));
        signIn();
        // The limit is 2 with one stored favourite, while the backend offers three not removed.
        auto manager = makeManager(std::chrono::seconds(2), 2);
        QSignalSpy limitReached(manager.get(), &FavoriteManager::limitReached);
        QSignalSpy merged(manager.get(), &FavoriteManager::mergeFinished);
        QVERIFY(merged.wait(5000));
        QStringList kept = idsOf(manager->list());
        kept.sort();
        // "a", already stored, is kept with the first new entry in reply order, "x"; "gone" is
        // marked removed, and "y" is dropped for lack of room.
        QCOMPARE(kept, (QStringList{"a", "x"}));
        // The whole download emits one limit signal, not one per dropped entry.
        QCOMPARE(limitReached.size(), 1);
        QCOMPARE(m_services.store->context().fetch<FavoriteLocalModel>().value().size(), 2);
    }

    void aNewRefreshTakesOverFromOneRunning()
    {
        // Five favourites a to e with orders 0 to 4.
        for (int position = 0; position < 5; ++position)
            storeFavorite(QString(QChar(u'a' + position)), position);
        auto manager = makeManager();
        // The pass that follows the first load has ended once every code was asked for.
        QTRY_COMPARE(m_services.server->requests("GET", "/stations/en/getid").size(), 5);
        // Lets the automatic pass finish its last reply before new passes start.
        QTest::qWait(50);

        int passesEnded = 0;
        // The second call takes over from the first, yet both callbacks run.
        manager->refreshStoredFavorites([&passesEnded] { ++passesEnded; });
        manager->refreshStoredFavorites([&passesEnded] { ++passesEnded; });
        QTRY_COMPARE(passesEnded, 2);
        // The first pass stopped after the request it had out: five codes once, one of them twice.
        QCOMPARE(m_services.server->requests("GET", "/stations/en/getid").size(), 5 + 6);
    }

    void handOverOffer_data()
    {
        QTest::addColumn<RadioUserDefaults::MigrationStatus>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("offered");
        // With status none, the six-character text is offered and the five-character one is not; a
        // completed status suppresses the offer.
        QTest::newRow("six characters") << RadioUserDefaults::MigrationStatus::none << "abc,de" << true;
        QTest::newRow("five characters") << RadioUserDefaults::MigrationStatus::none << "abcde" << false;
        QTest::newRow("completed before")
            << RadioUserDefaults::MigrationStatus::complete << "abc,def" << false;
    }

    void handOverOffer()
    {
        QFETCH(RadioUserDefaults::MigrationStatus, status);
        QFETCH(QString, text);
        QFETCH(bool, offered);
        m_services.settings->setMigration_status(status);
        // The files go into the group folder named by this test's m_group.
        const FileManagerHelper group(m_group);
        group.write(text, "migration.txt");
        group.write("old", "quenby.quenby");
        auto manager = makeManager();
        QCOMPARE(manager->migrationIsAvailable(), offered);
        // Whatever the offer, creating the manager leaves this file holding "quenby".
        QCOMPARE(group.read("quenby.quenby"), std::optional<QString>("quenby"));
        // Checking availability does not change the stored status.
        QCOMPARE(m_services.settings->migration_status(), status);
        QTest::qWait(50);
        // Nothing is imported before startMigration, so no catalogue request goes out.
        QVERIFY(m_services.server->requests("GET", "/stations/en/getid").isEmpty());
    }

    void handOverImport()
    {
        const FileManagerHelper group(m_group);
        // Comma-separated codes, including an empty one, with a newline that stays on the last
        // code.
        group.write("A1,,B2,C3\n", "migration.txt");
        m_services.server->on("GET", "/stations/en/getid", QUrlQuery{{"code", "A1"}},
                              FakeResponse::json(jsonText(stationJson("a", "A1"))));
        m_services.server->on("GET", "/stations/en/getid", QUrlQuery{{"code", "B2"}},
                              FakeResponse::json(jsonText(stationJson("b", "B2"))));
        // The reply is keyed on "C3\n" because the newline remains part of the code that is asked
        // for.
        m_services.server->on("GET", "/stations/en/getid", QUrlQuery{{"code", "C3\n"}},
                              FakeResponse::json(jsonText(stationJson("c", "C3"))));
        auto manager = makeManager();
        QVERIFY(manager->migrationIsAvailable());
        QSignalSpy finished(manager.get(), &FavoriteManager::migrationFinished);
        // startMigration withdraws the offer and sets the status to migration at once, before any
        // reply.
        manager->startMigration();
        QVERIFY(!manager->migrationIsAvailable());
        QCOMPARE(m_services.settings->migration_status(), RadioUserDefaults::MigrationStatus::migration);
        QVERIFY(finished.wait(5000));
        QStringList asked;
        for (const RecordedRequest &request : m_services.server->requests("GET", "/stations/en/getid"))
            asked.append(request.queryItems().queryItemValue("code", QUrl::FullyDecoded));
        // Every comma-separated piece is requested in file order, even the empty one.
        QCOMPARE(asked, (QStringList{"A1", "", "B2", "C3\n"}));
        QCOMPARE(m_services.settings->migration_status(), RadioUserDefaults::MigrationStatus::complete);
        // The empty code yields no favourite; the imported stations get orders 0, 1, 2 in file
        // order.
        QCOMPARE(idsOf(manager->list()), (QStringList{"a", "b", "c"}));
        for (qsizetype i = 0; i < 3; ++i)
            QCOMPARE(manager->list().at(i)->order(), i);

        // An interrupted import starts over at the next creation, without storing anything twice.
        m_services.settings->setMigration_status(RadioUserDefaults::MigrationStatus::migration);
        // With the status left at migration, a new manager resumes the import by itself without
        // offering it.
        auto restarted = makeManager();
        QVERIFY(!restarted->migrationIsAvailable());
        QSignalSpy finishedAgain(restarted.get(), &FavoriteManager::migrationFinished);
        QVERIFY(finishedAgain.wait(5000));
        // The repeated import leaves three records, so codes already stored are not stored again.
        QCOMPARE(m_services.store->context().fetch<FavoriteLocalModel>().value().size(), 3);
    }

    void changesAreAnnouncedOncePerBurst()
    {
        // Listens to the shared notification center, which reports the manager's change
        // announcements.
        QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
        auto manager = makeManager(std::chrono::milliseconds(200));
        QTRY_COMPARE(posted.count(), 1); // the empty list at creation
        const RadioItemPtr added = station("a", "code-a");
        // Toggling on and then off within the debounce window, plus a sort that keeps the same
        // ids, gives only one more notification.
        manager->toggleFavorite(added);
        manager->toggleFavorite(added);
        manager->sortFavorites(); // same ids: not a change
        QTRY_COMPARE(posted.count(), 2);
        // Waiting beyond the debounce shows that no late second post follows.
        QTest::qWait(400);
        QCOMPARE(posted.count(), 2);
        // The first argument of the posted signal is the notification name.
        QCOMPARE(posted.last().first().toString(), QStringLiteral("FavoriteManagerDidChange"));
    }
};

QTEST_MAIN(TestFavoriteManager)
#include "moc_stationstestkit.cpp"
#include "tst_services_favorites.moc"
