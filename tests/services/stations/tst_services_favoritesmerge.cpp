// The merge of the backend's favourites, where it meets the limit and the account: the download at
// sign-in fills the room the limit leaves, a place the listener frees later stays the listener's,
// a sign-out ends the account's passes, and passes asked for while a download is on its way are made
// once after it.
#include "data/store/favoritelocalmodel.h"
#include "data/store/modelcontext.h"
#include "services/favorites/favoritemanager.h"
#include "stationstestkit.h"
#include "tests/support/testenvironment.h"

#include <QSignalSpy>
#include <QTest>

using namespace StationsTestKit;
using TestSupport::FakeResponse;

namespace {

// A backend favourite with code "code-" plus the id, not removed, at the given order, with a fixed
// modification date.
QJsonObject remoteFavorite(const QString &id, qint64 order)
{
    QJsonObject json = stationJson(id, QStringLiteral("code-") + id);
    json.insert("order", order);
    json.insert("isremoved", false);
    json.insert("modificationdate", "2020-01-01T00:00:00Z");
    return json;
}

// Matches the entry remoteFavorites("x", n) sends at that index, so a local record built from it
// agrees with the backend's copy.
QJsonObject remoteFavoriteStation(int index)
{
    return remoteFavorite(QStringLiteral("x%1").arg(index), index);
}

// Entries prefix0 to prefix(count-1), each with order equal to its index.
QByteArray remoteFavorites(const QString &prefix, int count)
{
    QJsonArray remote;
    for (int index = 0; index < count; ++index)
        remote.append(remoteFavorite(prefix + QString::number(index), index));
    return jsonText(remote);
}

} // namespace

class TestFavoritesMerge : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    FavoritesServices m_services;
    std::unique_ptr<HeldAnswers> m_held;
    int m_groupNumber = 0;

    // Each manager gets its own numbered settings group, so state stored by one test's manager is
    // never picked up by a later one.
    std::unique_ptr<FavoriteManager> makeManager(qsizetype limit = FavoriteManager::defaultFavoritesLimit)
    {
        FavoriteManager::Dependencies dependencies{&m_services.store->context(), m_services.session.get(),
                                                   m_services.account.get(), m_services.settings.get(),
                                                   QStringLiteral("group.merge.%1").arg(++m_groupNumber)};
        dependencies.favoritesLimit = limit;
        return std::make_unique<FavoriteManager>(std::move(dependencies));
    }

    // Counts the favourite records in the store, which can differ from what the manager lists.
    qsizetype storedCount() { return m_services.store->context().fetch<FavoriteLocalModel>().value().size(); }
    qsizetype downloads() const
    {
        // Counts the full-list downloads the fake server has received, to tell passes that made a
        // download from those that did not.
        return m_services.server->requests("GET", "/stations/en/favoriteall").size();
    }

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::IsolatedHome>(); }

    void init()
    {
        QVERIFY(m_services.start());
        m_held = std::make_unique<HeldAnswers>();
    }

    void cleanup()
    {
        m_held.reset();
        m_services.settings.reset();
        // Any request without a route fails the test here, so passes that send more than expected
        // are caught.
        QVERIFY2(m_services.server->unexpectedRequests().isEmpty(),
                 qPrintable(m_services.server->unexpectedRequests().join(", ")));
    }

    void aPlaceFreedAtTheLimitStaysTheListeners()
    {
        // The account holds six favourites; three are kept.
        m_services.server->on("GET", "/stations/en/favoriteall", FakeResponse::json(remoteFavorites("x", 6)));
        m_services.account->setToken("secret-token");
        auto manager = makeManager(3);
        QSignalSpy merged(manager.get(), &FavoriteManager::mergeFinished);
        QSignalSpy notice(manager.get(), &FavoriteManager::limitNoticeChanged);
        // The download at sign-in is merged only up to the limit of three, and the notice says
        // favourites were left out.
        QVERIFY(merged.wait(10000));
        QCOMPARE(manager->list().size(), 3);
        QVERIFY(manager->limitNotice());

        // An unstar frees a place: the pass that follows it leaves it free.
        const RadioItemPtr removed = manager->list().first();
        // toggleFavorite returns whether the station is starred afterwards: false after this
        // unstar, true when it is starred again, false on a refusal.
        QVERIFY(!manager->toggleFavorite(removed));
        QVERIFY(!manager->limitNotice());
        // The unstar sets off a pass; the account still holds three unlisted favourites, yet
        // neither the list nor the store grows back to three.
        QTRY_COMPARE(merged.size(), 2);
        QCOMPARE(manager->list().size(), 2);
        QCOMPARE(storedCount(), 2);
        QVERIFY(!manager->limitNotice());

        // The listener's star takes it; one more is refused and said.
        QVERIFY(manager->toggleFavorite(removed));
        QCOMPARE(manager->list().size(), 3);
        QVERIFY(!manager->limitNotice());
        // At three again, a new star is refused and turns the notice back on.
        QVERIFY(!manager->toggleFavorite(station("y", "code-y")));
        QVERIFY(manager->limitNotice());
        QTRY_COMPARE(merged.size(), 3);
        QCOMPARE(manager->list().size(), 3);
        QVERIFY(manager->isFavorite(removed));
        QCOMPARE(notice.size(), 3); // on at sign-in, off at the unstar, on at the refusal
    }

    void aSignOutEndsTheFirstDownload_data()
    {
        QTest::addColumn<bool>("answerHeld");
        QTest::newRow("the answer on its way") << true;
        QTest::newRow("the merge under way") << false;
    }

    void aSignOutEndsTheFirstDownload()
    {
        QFETCH(bool, answerHeld);
        constexpr int count = 2500; // three slices of the merge
        const QByteArray favorites = remoteFavorites("r", count);
        // When answerHeld, the download's answer is held so the sign-out comes before any of it
        // arrives; otherwise it comes in the merge.
        m_services.server->on("GET", "/stations/en/favoriteall",
                              answerHeld ? m_held->hold(favorites) : FakeResponse::json(favorites));
        m_services.account->setToken("secret-token");
        auto manager = makeManager();
        QSignalSpy merged(manager.get(), &FavoriteManager::mergeFinished);
        QObject marker;
        if (answerHeld) {
            QTRY_COMPARE(m_held->count(), 1);
            m_services.account->setToken(QString());
            // The manager settles on success without the answer; releasing the answer afterwards
            // must store nothing.
            QTRY_COMPARE(manager->state(), FavoriteManager::StateData::success);
            m_held->release();
        } else {
            // The sign-out comes once the merge has stored its first favourites.
            connect(&m_services.store->context(), &ModelContext::entityChanged, &marker,
                    [this](const QString &entity) {
                        if (entity == QLatin1String("FavoriteLocalModel") &&
                            !m_services.account->token().isEmpty())
                            m_services.account->setToken(QString());
                    });
            // What the merge stored before the sign-out is listed then.
            QTRY_VERIFY(!manager->list().isEmpty());
        }
        const qsizetype storedAtSignOut = manager->list().size();
        QVERIFY(storedAtSignOut < count);
        // Nothing more is merged after the sign-out, so mergeFinished never comes within the
        // second waited.
        QVERIFY(!merged.wait(1000));
        QCOMPARE(storedCount(), storedAtSignOut);
        QCOMPARE(manager->list().size(), storedAtSignOut);
        QCOMPARE(manager->state(), FavoriteManager::StateData::success);
        // A sign-out ends the pass before any change is sent back to the account.
        QVERIFY(m_services.server->requests("POST", "/stations/favorite").isEmpty());
    }

    void aQuitDuringTheFirstDownloadStoresNothingMore_data()
    {
        QTest::addColumn<bool>("answerHeld");
        QTest::newRow("the answer on its way") << true;
        QTest::newRow("the merge under way") << false;
    }

    void aQuitDuringTheFirstDownloadStoresNothingMore()
    {
        QFETCH(bool, answerHeld);
        constexpr int count = 2500;
        const QByteArray favorites = remoteFavorites("r", count);
        m_services.server->on("GET", "/stations/en/favoriteall",
                              answerHeld ? m_held->hold(favorites) : FakeResponse::json(favorites));
        m_services.account->setToken("secret-token");
        auto manager = makeManager();
        QObject marker;
        if (answerHeld) {
            QTRY_COMPARE(m_held->count(), 1);
            // The manager is destroyed while its download's answer is held, and only then is the
            // answer released.
            manager.reset();
            m_held->release();
        } else {
            connect(&m_services.store->context(), &ModelContext::entityChanged, &marker,
                    [&manager](const QString &entity) {
                        // The manager is destroyed from inside the store's change signal, in the
                        // middle of the merge.
                        if (entity == QLatin1String("FavoriteLocalModel"))
                            manager.reset();
                    });
            QTRY_VERIFY(!manager);
        }
        const qsizetype storedAtQuit = storedCount();
        QVERIFY(storedAtQuit < count);
        // Waiting half a second gives any leftover work time to store more; the count must not
        // move.
        QTest::qWait(500);
        QCOMPARE(storedCount(), storedAtQuit);
        QVERIFY(m_services.server->requests("POST", "/stations/favorite").isEmpty());
    }

    void aChangeLeftToAnUploadOnItsWayIsSentAgainWhenThatFails()
    {
        for (const int index : {0, 1}) {
            // Local records matching x0 and x1 with the same orders, so the first merge finds them
            // equal to the backend's.
            const auto record = FavoriteLocalModel::fromStation(*station(remoteFavoriteStation(index)));
            record->setOrder(index);
            m_services.store->context().insert(record);
        }
        QVERIFY(m_services.store->context().save());
        m_services.server->on("GET", "/stations/en/favoriteall", FakeResponse::json(remoteFavorites("x", 2)));
        m_services.account->setToken("secret-token");
        auto manager = makeManager();
        QSignalSpy merged(manager.get(), &FavoriteManager::mergeFinished);
        QVERIFY(merged.wait(10000));

        // The two swapped; the screen closes and their places are on their way when a pass comes.
        m_services.server->on("POST", "/stations/favorite", m_held->hold("{}"));
        // Moving the second favourite to the front changes both places, so two order uploads go
        // out and are held.
        manager->moveFavorites({1}, 0);
        manager->uploadFavoritesOrder();
        QTRY_COMPARE(m_held->count(), 2);
        manager->reloadFavorites();
        QTRY_COMPARE(merged.size(), 2);
        QTest::qWait(100);
        // The pass sent nothing new for the two codes; their changes were left to the uploads
        // still on their way.
        QCOMPARE(m_held->count(), 2); // the pass left them to the uploads on their way

        // Those are refused: the changes go again.
        m_services.server->on("POST", "/stations/favorite", FakeResponse::json("{}"));
        // Releasing with status 400 fails both held uploads; the route now answers, so the two
        // changes go again, four sends in all.
        m_held->release(400);
        QTRY_COMPARE(m_services.server->requests("POST", "/stations/favorite").size(), 4);
        QTRY_VERIFY(!manager->pendingChange("code-x0") && !manager->pendingChange("code-x1"));
    }

    void aPassKeepsTheStationsThatShowTheirRecords()
    {
        m_services.server->on("GET", "/stations/en/favoriteall", FakeResponse::json(remoteFavorites("x", 3)));
        m_services.account->setToken("secret-token");
        auto manager = makeManager();
        QSignalSpy merged(manager.get(), &FavoriteManager::mergeFinished);
        QVERIFY(merged.wait(10000));
        const QList<RadioItemPtr> before = manager->list();
        QCOMPARE(before.size(), 3);
        // The last one's stored name changed since it was listed.
        manager->fetchStoredFavorite(*before.last())->setName(QStringLiteral("Renamed"));

        manager->reloadFavorites();
        QTRY_COMPARE(merged.size(), 2);
        const QList<RadioItemPtr> after = manager->list();
        QCOMPARE(after.size(), 3);
        // The pass reuses the listed objects whose records are unchanged and makes a new one only
        // for the renamed record.
        QCOMPARE(after.at(0), before.at(0));
        QCOMPARE(after.at(1), before.at(1));
        QVERIFY(after.at(2) != before.at(2));
        QCOMPARE(after.at(2)->name(), QStringLiteral("Renamed"));
    }

    void passesAskedForMeanwhileAreMadeOnceAfterTheDownload()
    {
        m_services.account->setToken("secret-token");
        auto manager = makeManager();
        QSignalSpy merged(manager.get(), &FavoriteManager::mergeFinished);
        QVERIFY(merged.wait(10000));
        const qsizetype before = downloads();

        // The next download is held, so the pass set off by this star waits on it.
        m_services.server->on("GET", "/stations/en/favoriteall", m_held->hold("[]"));
        QVERIFY(manager->toggleFavorite(station("a", "code-a")));
        QTRY_COMPARE(m_held->count(), 1);
        // Three more stars, each answered and followed by a pass, while the first pass's download waits.
        for (const char *id : {"b", "c", "d"})
            QVERIFY(manager->toggleFavorite(station(id, QStringLiteral("code-") + id)));
        QTRY_COMPARE(m_services.server->requests("POST", "/stations/favorite").size(), 4);
        QTest::qWait(200);
        // The three stars sent their changes, but the passes they asked for made no download while
        // the first one waited.
        QCOMPARE(downloads(), before + 1);

        m_services.server->on("GET", "/stations/en/favoriteall", FakeResponse::json("[]"));
        m_held->release();
        // Releasing the held answer finishes that pass; the passes asked for meanwhile then run as
        // one, giving the third mergeFinished.
        QTRY_COMPARE(merged.size(), 3);
        QTest::qWait(200);
        // Only one download followed the release, so the three waiting passes became a single one.
        QCOMPARE(downloads(), before + 2);
        QCOMPARE(manager->list().size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestFavoritesMerge)
#include "moc_stationstestkit.cpp"
#include "tst_services_favoritesmerge.moc"
