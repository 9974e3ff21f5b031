// The whole order sent when the favourites screen closes: thousands of favourites go out a few at a
// time with one read of the store, what the backend holds in its place already is not sent again,
// and the program may quit at any moment of it. A backend that fails the uploads gets no more until
// the wait before the next try has passed, and every moved place waits for it, across a restart.
#include "data/store/favoritelocalmodel.h"
#include "data/store/modelcontext.h"
#include "services/favorites/favoritemanager.h"
#include "services/favorites/storedfavorites.h"
#include "stationstestkit.h"
#include "tests/support/testenvironment.h"

#include <QSignalSpy>
#include <QTest>

using namespace StationsTestKit;
using TestSupport::FakeResponse;
using TestSupport::RecordedRequest;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(TestSupport::FakeResponse)

namespace {

constexpr int favoriteCount = 3000;

QString idAt(int index)
{
    return QStringLiteral("id%1").arg(index);
}

} // namespace

class TestFavoritesOrder : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    FavoritesServices m_services;
    std::unique_ptr<HeldAnswers> m_held;
    int m_groupNumber = 0;

    // Its waits before another try at a failing backend are an hour long: the test ends them.
    std::unique_ptr<FavoriteManager> makeManager()
    {
        FavoriteManager::Dependencies dependencies{&m_services.store->context(), m_services.session.get(),
                                                   m_services.account.get(), m_services.settings.get(),
                                                   QStringLiteral("group.order.%1").arg(++m_groupNumber)};
        dependencies.uploadsInFlight = 2;
        dependencies.uploadRetry = {1h, 4h};
        return std::make_unique<FavoriteManager>(std::move(dependencies));
    }

    qsizetype storedChanges()
    {
        return m_services.store->context().fetch<PendingFavoriteModel>().value().size();
    }

    void storeFavorites()
    {
        ModelContext &context = m_services.store->context();
        for (int index = 0; index < favoriteCount; ++index) {
            const auto record =
                FavoriteLocalModel::fromStation(*station(idAt(index), QStringLiteral("code-") + idAt(index)));
            record->setOrder(index);
            record->setUpdated_at(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
            context.insert(record);
        }
        QVERIFY(context.save());
    }

    // The backend's favourites: the stored ones in the same order.
    QByteArray backendFavorites() const
    {
        QJsonArray remote;
        for (int index = 0; index < favoriteCount; ++index) {
            QJsonObject json = stationJson(idAt(index), QStringLiteral("code-") + idAt(index));
            json.insert("order", index);
            json.insert("isremoved", false);
            json.insert("modificationdate", "2020-01-01T00:00:00Z");
            remote.append(json);
        }
        return jsonText(remote);
    }

    // The order of each id as the uploads sent it.
    QHash<QString, qint64> uploadedOrders() const
    {
        QHash<QString, qint64> orders;
        for (const RecordedRequest &request : m_services.server->requests("POST", "/stations/favorite")) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            orders.insert(body.value("id").toString(), body.value("order").toInteger());
        }
        return orders;
    }

    qsizetype uploadCount() const { return m_services.server->requests("POST", "/stations/favorite").size(); }

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::IsolatedHome>(); }

    void init()
    {
        QVERIFY(m_services.start());
        m_held = std::make_unique<HeldAnswers>();
        storeFavorites();
    }

    void cleanup()
    {
        m_held.reset();
        m_services.settings.reset();
        QVERIFY2(m_services.server->unexpectedRequests().isEmpty(),
                 qPrintable(m_services.server->unexpectedRequests().join(", ")));
    }

    void closingTheScreenSendsEveryPlaceAFewAtATime()
    {
        m_services.server->on("GET", "/stations/en/getid", FakeResponse::neverAnswer());
        auto manager = makeManager();
        QTRY_COMPARE(manager->list().size(), favoriteCount);
        const quint64 readsBefore = manager->storedFavorites().storeReads();

        m_services.server->on("POST", "/stations/favorite", m_held->hold("{}"));
        manager->uploadFavoritesOrder();
        QTRY_COMPARE(m_held->count(), 2);
        QTest::qWait(200);
        QCOMPARE(m_held->count(), 2);

        QSignalSpy done(manager.get(), &FavoriteManager::uploadsDone);
        m_services.server->on("POST", "/stations/favorite", FakeResponse::json("{}"));
        m_held->release();
        QVERIFY(done.wait(60000));
        QCOMPARE(m_held->most(), 2);
        const QHash<QString, qint64> orders = uploadedOrders();
        QCOMPARE(orders.size(), favoriteCount);
        QCOMPARE(uploadCount(), favoriteCount);
        for (const int index : {0, 1, favoriteCount / 2, favoriteCount - 1})
            QCOMPARE(orders.value(idAt(index), -1), index);
        // Every record found by code without reading the store again: the favourites and the
        // changes waiting for the backend are read once each.
        QVERIFY(manager->storedFavorites().storeReads() <= readsBefore + 2);
    }

    void placesTheBackendHoldsAreNotSentAgain()
    {
        m_services.server->on("GET", "/stations/en/favoriteall", FakeResponse::json(backendFavorites()));
        m_services.account->setToken("secret-token");
        auto manager = makeManager();
        QSignalSpy merged(manager.get(), &FavoriteManager::mergeFinished);
        QVERIFY(merged.wait(60000));
        QCOMPARE(manager->list().size(), favoriteCount);

        // Unchanged, the order has nothing to send; with the last moved to the third place, every
        // place from there on has moved, and only those are sent.
        QSignalSpy done(manager.get(), &FavoriteManager::uploadsDone);
        manager->uploadFavoritesOrder();
        QTest::qWait(100);
        QCOMPARE(uploadCount(), 0);

        manager->moveFavorites({favoriteCount - 1}, 2);
        manager->uploadFavoritesOrder();
        QVERIFY(done.wait(60000));
        const QHash<QString, qint64> orders = uploadedOrders();
        QCOMPARE(orders.size(), favoriteCount - 2);
        QVERIFY(!orders.contains(idAt(0)));
        QVERIFY(!orders.contains(idAt(1)));
        QCOMPARE(orders.value(idAt(favoriteCount - 1)), 2);
        QCOMPARE(orders.value(idAt(2)), 3);
        QCOMPARE(orders.value(idAt(favoriteCount - 2)), favoriteCount - 1);

        // What was sent is held by the backend now: closing again sends nothing.
        const qsizetype sent = uploadCount();
        manager->uploadFavoritesOrder();
        QTest::qWait(100);
        QCOMPARE(uploadCount(), sent);
    }

    void renumberingSendsEveryPlaceWithOnePassAfter()
    {
        // The last two stored favourites share a place: loading renumbers them all.
        m_services.store->context().fetch<FavoriteLocalModel>().value().last()->setOrder(favoriteCount - 2);
        QVERIFY(m_services.store->context().save());
        m_services.server->on("GET", "/stations/en/favoriteall", FakeResponse::json(backendFavorites()));
        m_services.server->on("GET", "/stations/en/getid", FakeResponse::neverAnswer());
        m_services.account->setToken("secret-token");
        auto manager = makeManager();
        QSignalSpy listed(manager.get(), &FavoriteManager::listChanged);
        QSignalSpy done(manager.get(), &FavoriteManager::uploadsDone);
        QVERIFY(done.wait(60000));
        QTRY_VERIFY(!manager->passUnderWay());
        const QHash<QString, qint64> orders = uploadedOrders();
        QCOMPARE(uploadCount(), favoriteCount);
        for (const int index : {0, favoriteCount / 2, favoriteCount - 2, favoriteCount - 1})
            QCOMPARE(orders.value(idAt(index), -1), index);
        // The pass of the token and one after the last answer, not one per answer.
        QVERIFY(m_services.server->requests("GET", "/stations/en/favoriteall").size() <= 2);
        QVERIFY(listed.size() < 20);
    }

    void aFailingBackendGetsNoMoreUntilTheWaitHasPassed_data()
    {
        QTest::addColumn<FakeResponse>("failure");
        QTest::addColumn<bool>("signOut");
        const FakeResponse dropped = FakeResponse::json("{}").withBehaviour(FakeResponse::Behaviour::CloseMidBody);
        QTest::newRow("connections dropped, then a restart") << dropped << false;
        QTest::newRow("500, then a restart") << FakeResponse::json("{}", 500) << false;
        QTest::newRow("500, then a sign-out") << FakeResponse::json("{}", 500) << true;
    }

    void aFailingBackendGetsNoMoreUntilTheWaitHasPassed()
    {
        QFETCH(FakeResponse, failure);
        QFETCH(bool, signOut);
        m_services.server->on("GET", "/stations/en/favoriteall", FakeResponse::json(backendFavorites()));
        m_services.server->on("GET", "/stations/en/getid", FakeResponse::neverAnswer());
        m_services.account->setToken("secret-token");
        auto manager = makeManager();
        QSignalSpy merged(manager.get(), &FavoriteManager::mergeFinished);
        QVERIFY(merged.wait(60000));

        // Every place moves; the screen closes, and a pass comes while the backend fails.
        m_services.server->on("POST", "/stations/favorite", failure);
        manager->moveFavorites({favoriteCount - 1}, 0);
        manager->uploadFavoritesOrder();
        QTRY_COMPARE(uploadCount(), 2);
        QTRY_VERIFY(manager->transport().uploadRetryWait());
        manager->reloadFavorites();
        QTRY_COMPARE(merged.size(), 2);
        QTest::qWait(200);
        QCOMPARE(uploadCount(), 2);
        QCOMPARE(manager->transport().uploadRetryWait(), std::optional(1h));
        // Every moved place waits for the backend.
        QCOMPARE(storedChanges(), favoriteCount);

        // The wait passes: one try, which fails and doubles the wait.
        manager->transport().retryUploadsNow();
        QTRY_COMPARE(uploadCount(), 3);
        QTRY_COMPARE(manager->transport().uploadRetryWait(), std::optional(2h));
        QTest::qWait(100);
        QCOMPARE(uploadCount(), 3);

        if (signOut) {
            // The account's passes end: nothing more goes, and the moved places wait for the next sign-in.
            m_services.account->setToken(QString());
            QTRY_VERIFY(manager->uploadsSettled());
            QVERIFY(!manager->transport().uploadRetryWait());
            manager->transport().retryUploadsNow();
            QTest::qWait(200);
            QCOMPARE(uploadCount(), 3);
            QCOMPARE(storedChanges(), favoriteCount);
            return;
        }

        // The program quits; started again with the backend answering, it sends every moved place.
        manager.reset();
        QCOMPARE(storedChanges(), favoriteCount);
        m_services.server->on("POST", "/stations/favorite", FakeResponse::json("{}"));
        auto restarted = makeManager();
        QSignalSpy done(restarted.get(), &FavoriteManager::uploadsDone);
        QVERIFY(done.wait(60000));
        QTRY_COMPARE(storedChanges(), 0);
        const QHash<QString, qint64> orders = uploadedOrders();
        QCOMPARE(orders.size(), favoriteCount);
        for (const int index : {0, 1, favoriteCount / 2, favoriteCount - 2})
            QCOMPARE(orders.value(idAt(index), -1), index + 1);
        QCOMPARE(orders.value(idAt(favoriteCount - 1), -1), 0);
    }

    void quittingWhileTheOrderIsSentSendsNothingMore_data()
    {
        QTest::addColumn<bool>("uploadsOnTheirWay");
        QTest::newRow("at once") << false;
        QTest::newRow("with uploads on their way") << true;
    }

    void quittingWhileTheOrderIsSentSendsNothingMore()
    {
        QFETCH(bool, uploadsOnTheirWay);
        m_services.server->on("GET", "/stations/en/getid", FakeResponse::neverAnswer());
        auto manager = makeManager();
        QTRY_COMPARE(manager->list().size(), favoriteCount);
        m_services.server->on("POST", "/stations/favorite", m_held->hold("{}"));
        manager->uploadFavoritesOrder();
        if (uploadsOnTheirWay)
            QTRY_COMPARE(m_held->count(), 2);
        manager.reset();
        m_held->release();
        QTest::qWait(200);
        // At most the two that had left already.
        QVERIFY(uploadCount() <= 2);
        // The store is as it was.
        QCOMPARE(m_services.store->context().fetch<FavoriteLocalModel>().value().size(), favoriteCount);
    }
};

QTEST_GUILESS_MAIN(TestFavoritesOrder)
#include "moc_stationstestkit.cpp"
#include "tst_services_favoritesorder.moc"
