// Favourites and the store: a change the store cannot take is not shown as made, and a download of
// many thousand favourites is merged and stored, and read again at launch, a slice at a time, with
// what waits in the event queue handled between the slices.
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "data/store/favoritelocalmodel.h"
#include "services/favorites/favoritemanager.h"
#include "stationstestkit.h"
#include "tests/support/testenvironment.h"

#include <QSignalSpy>
#include <QTest>

using namespace StationsTestKit;
using TestSupport::FakeHttpServer;
using TestSupport::FakeResponse;

namespace {

// Keeps list order and duplicates, so a comparison with {"code-kept"} also checks that there is
// exactly one favourite.
QStringList codesOf(const QList<RadioItemPtr> &stations)
{
    QStringList codes;
    for (const RadioItemPtr &station : stations)
        codes.append(station->code());
    return codes;
}

} // namespace

class TestFavoritesStore : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    FavoritesServices m_services;
    // Never reset in init(), so the manager names run "group.store.1", "group.store.2" and so on
    // across the whole run, and no two managers share a group.
    int m_groupNumber = 0;

    std::unique_ptr<FavoriteManager> makeManager()
    {
        FavoriteManager::Dependencies dependencies{&m_services.store->context(), m_services.session.get(),
                                                   m_services.account.get(), m_services.settings.get(),
                                                   QStringLiteral("group.store.%1").arg(++m_groupNumber)};
        return std::make_unique<FavoriteManager>(std::move(dependencies));
    }

    QString storeFile() const { return m_services.store->folder() + QStringLiteral("/store.sqlite"); }
    // Another program takes the favourites' table away, so every save of a favourite fails.
    bool breakFavoritesTable() const
    {
        // Changes the store file from outside the program's context, so the context goes on using
        // the old table name and its saves of favourites fail.
        return StationsTestKit::execOutside(storeFile(), QStringLiteral("ALTER TABLE \"FavoriteLocalModel\" RENAME TO \"Elsewhere\""));
    }
    bool mendFavoritesTable() const
    {
        // Must run before storedCodesAfterRestart(), or the reopened store finds no favourites
        // table to read.
        return StationsTestKit::execOutside(storeFile(), QStringLiteral("ALTER TABLE \"Elsewhere\" RENAME TO \"FavoriteLocalModel\""));
    }

    QStringList storedCodesAfterRestart()
    {
        QStringList codes;
        // open() reopens the store, so this reads what was actually saved. valueOr({}) turns a
        // failed fetch into an empty list, and a missing code becomes an empty string.
        for (const FavoriteLocalModelPtr &record :
             m_services.store->open().fetch<FavoriteLocalModel>().valueOr({}))
            codes.append(record->code().value_or(QString()));
        // Sorting removes any dependence on the order of rows.
        codes.sort();
        return codes;
    }

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::IsolatedHome>(); }

    void init() { QVERIFY(m_services.start()); }

    void cleanup()
    {
        m_services.settings.reset();
        QVERIFY2(m_services.server->unexpectedRequests().isEmpty(),
                 qPrintable(m_services.server->unexpectedRequests().join(", ")));
    }

    void changeTheStoreRefusesIsTakenBack_data()
    {
        QTest::addColumn<bool>("adding");
        QTest::newRow("adding") << true;
        QTest::newRow("removing") << false;
    }

    void changeTheStoreRefusesIsTakenBack()
    {
        QFETCH(bool, adding);
        auto manager = makeManager();
        // The favourite is added before there is a token, so the merge that setting the token
        // starts finds it missing on the backend and uploads it.
        QVERIFY(manager->toggleFavorite(station("kept", "code-kept")));
        QSignalSpy merged(manager.get(), &FavoriteManager::mergeFinished);
        m_services.account->setToken(QStringLiteral("secret-token"));
        QVERIFY(merged.wait(10000));
        // The favourite the backend lacked is sent to it.
        QTRY_COMPARE(m_services.server->requests("POST", "/stations/favorite").size(), 1);
        // This is the one upload just awaited above.
        const qsizetype uploadsBefore = 1;
        QSignalSpy notSaved(manager.get(), &FavoriteManager::changeNotSaved);

        QVERIFY(breakFavoritesTable());
        // Adding uses a station not yet a favourite. Removing takes the stored "code-kept".
        const RadioItemPtr toggled = adding ? station("new", "code-new") : manager->list().first();
        // The return value is the state after the toggle, so adding gives false and removing gives
        // true: in both rows the change was taken back.
        QCOMPARE(manager->toggleFavorite(toggled), !adding);
        QVERIFY(notSaved.size() >= 1);
        QCOMPARE(codesOf(manager->list()), QStringList{"code-kept"});
        QCOMPARE(manager->isFavorite(toggled), !adding);
        // The backend is not told of a change this device did not keep.
        QTest::qWait(100);
        QCOMPARE(m_services.server->requests("POST", "/stations/favorite").size(), uploadsBefore);

        QVERIFY(mendFavoritesTable());
        // The manager is destroyed before the store is reopened for the check.
        manager.reset();
        QCOMPARE(storedCodesAfterRestart(), QStringList{"code-kept"});
    }

    void downloadTheStoreRefusesLeavesTheStoredList()
    {
        auto manager = makeManager();
        QVERIFY(manager->toggleFavorite(station("kept", "code-kept")));
        QJsonArray remote;
        // Fifty remote favourites marked as not removed, all unknown locally, so the merge would
        // add all of them.
        for (int index = 0; index < 50; ++index) {
            QJsonObject json = stationJson(QStringLiteral("r%1").arg(index), QStringLiteral("code-r%1").arg(index));
            json.insert("isremoved", false);
            remote.append(json);
        }
        m_services.server->on("GET", "/stations/en/favoriteall", FakeResponse::json(jsonText(remote)));
        // The table is broken before the token is set, so the merge's first attempt to store
        // already fails.
        QVERIFY(breakFavoritesTable());
        QSignalSpy merged(manager.get(), &FavoriteManager::mergeFinished);
        QSignalSpy notSaved(manager.get(), &FavoriteManager::changeNotSaved);
        m_services.account->setToken(QStringLiteral("secret-token"));
        QVERIFY(merged.wait(10000));
        QVERIFY(notSaved.size() >= 1);
        // None of the fifty downloaded favourites is shown, since none of them could be stored.
        QCOMPARE(codesOf(manager->list()), QStringList{"code-kept"});

        QVERIFY(mendFavoritesTable());
        manager.reset();
        QCOMPARE(storedCodesAfterRestart(), QStringList{"code-kept"});
    }

    void fetchDuringALoadInSlicesSeesEveryRowOnce()
    {
        constexpr int count = 4500; // a few slices
        for (int index = 0; index < count; ++index) {
            m_services.store->context().insert(FavoriteLocalModel::fromStation(
                *station(QStringLiteral("id%1").arg(index), QStringLiteral("code%1").arg(index))));
        }
        QVERIFY(m_services.store->context().save());
        m_services.settings.reset();
        ModelContext &reopened = m_services.store->open();

        QObject receiver;
        std::optional<bool> loaded;
        // The receiver is passed along with the callback, and the callback only records whether
        // the result was ok.
        reopened.loadFavoritesInSlices(&receiver,
                                       [&loaded](const StoreResult<void> &result) { loaded = result.ok(); });
        // Right after the call the load is still unfinished, which proves it does not complete in
        // one synchronous step.
        QVERIFY(!loaded); // the rest comes on later turns
        // A fetch meanwhile reads the rest at once.
        const QList<FavoriteLocalModelPtr> records = reopened.fetch<FavoriteLocalModel>().valueOr({});
        QCOMPARE(records.size(), count);
        QSet<QString> codes;
        for (const FavoriteLocalModelPtr &record : records) {
            codes.insert(record->code().value_or(QString()));
            // Each favourite was made with one stream. Exactly one here means no stream was lost
            // or doubled by the two overlapping reads.
            QCOMPARE(record->streams().value_or(QList<StreamLocalModelPtr>()).size(), 1);
        }
        // 4500 distinct codes among 4500 records means no row came back twice.
        QCOMPARE(codes.size(), count);
        QCOMPARE(reopened.fetch<StreamLocalModel>().valueOr({}).size(), count);
        // The slice load still finishes, and reports success, after the fetch has read everything.
        QTRY_COMPARE(loaded, true);
    }

    void twentyThousandFavouritesAreMergedAndStored()
    {
        constexpr int count = 20000;
        QJsonArray remote;
        for (int index = 0; index < count; ++index) {
            QJsonObject json = stationJson(QStringLiteral("id%1").arg(index), QStringLiteral("code%1").arg(index));
            // Gives each favourite its index as its order, so the list is expected to run from
            // code0 to code19999.
            json.insert("order", index);
            json.insert("isremoved", false);
            json.insert("modificationdate", "2024-01-01T00:00:00Z");
            remote.append(json);
        }
        m_services.server->on("GET", "/stations/en/favoriteall", FakeResponse::json(jsonText(remote)));
        auto manager = makeManager();
        QSignalSpy merged(manager.get(), &FavoriteManager::mergeFinished);
        // A call posted once the merge has stored its first favourites stands for input that comes
        // meanwhile: it is handled before the merge is over.
        QObject marker;
        std::optional<qsizetype> mergesFinishedWhenHandled;
        connect(&m_services.store->context(), &ModelContext::entityChanged, &marker,
                [&](const QString &entity) {
                    if (entity != QLatin1String("FavoriteLocalModel") || mergesFinishedWhenHandled)
                        return;
                    // The value -1 marks that the call has been posted, so later changes return
                    // early and only one call is queued. If that call never ran, the -1 would
                    // remain and the comparison below would fail.
                    mergesFinishedWhenHandled = -1;
                    QMetaObject::invokeMethod(
                        &marker, [&] { mergesFinishedWhenHandled = merged.size(); }, Qt::QueuedConnection);
                });
        m_services.account->setToken(QStringLiteral("secret-token"));
        QVERIFY(merged.wait(120000));
        // Zero means the queued call ran while the merge was still going. The merge therefore
        // returned to the event loop between slices; a value of 1 would mean it ran only after
        // mergeFinished.
        QCOMPARE(mergesFinishedWhenHandled, 0);
        QCOMPARE(manager->list().size(), count);
        QCOMPARE(manager->list().first()->code(), QStringLiteral("code0"));
        QCOMPARE(manager->list().last()->code(), QStringLiteral("code%1").arg(count - 1));

        // The next launch, signed out: the stored favourites are read a slice at a time too.
        manager.reset();
        // With no token there is no download, so the list can only come from the store.
        m_services.account->setToken(QString());
        m_services.settings.reset();
        m_services.store->open();
        manager = makeManager();
        std::optional<qsizetype> listedWhenHandled;
        // Posted right after the manager is made. Zero at that point means the constructor left
        // the list empty and filled it on later turns of the event loop.
        QMetaObject::invokeMethod(
            &marker, [&] { listedWhenHandled = manager->list().size(); }, Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(manager->list().size(), count, 60000);
        QCOMPARE(listedWhenHandled, 0);
        QCOMPARE(manager->list().first()->code(), QStringLiteral("code0"));
        QCOMPARE(manager->list().last()->code(), QStringLiteral("code%1").arg(count - 1));
        QCOMPARE(manager->state(), FavoriteManager::StateData::success);

        manager.reset();
        // The final check reopens the store after the manager is gone and counts distinct codes,
        // so neither loss nor duplication passes.
        const QList<FavoriteLocalModelPtr> stored =
            m_services.store->open().fetch<FavoriteLocalModel>().valueOr({});
        QCOMPARE(stored.size(), count);
        QSet<QString> codes;
        for (const FavoriteLocalModelPtr &record : stored)
            codes.insert(record->code().value_or(QString()));
        QCOMPARE(codes.size(), count);
        QCOMPARE(stored.first()->streams().value_or(QList<StreamLocalModelPtr>()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestFavoritesStore)
#include "moc_stationstestkit.cpp"
#include "tst_services_favoritesstore.moc"
