// The refresh of the stored favourites from the catalogue that follows every token: one look-up per
// favourite, each answer applied to the favourite of its code found without reading the store again,
// from the first favourite to the last.
#include "data/store/favoritelocalmodel.h"
#include "data/store/modelcontext.h"
#include "services/favorites/cataloguerefresh.h"
#include "services/favorites/favoritemanager.h"
#include "services/favorites/storedfavorites.h"
#include "stationstestkit.h"
#include "tests/support/testenvironment.h"

#include <QSignalSpy>
#include <QTest>

using namespace StationsTestKit;
using TestSupport::FakeResponse;
using TestSupport::RecordedRequest;

namespace {

// Serves both as the number of favourites stored in init() and as the number of catalogue requests
// the first test expects, so the two must stay equal.
constexpr int favoriteCount = 2000;

// Gives "id" followed by the decimal index, so idAt(7) is "id7". Each favourite's code is "code-"
// plus this id, which lets the server handler recover the id from the code alone.
QString idAt(int index)
{
    return QStringLiteral("id%1").arg(index);
}

} // namespace

class TestCatalogueRefresh : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    FavoritesServices m_services;

    // Every call builds a fresh manager over the same store context, session, account and
    // settings, always with the group "group.refresh". The first test calls nothing else before
    // waiting for catalogueRefreshed, so creating the manager is all that starts the pass.
    std::unique_ptr<FavoriteManager> makeManager()
    {
        return std::make_unique<FavoriteManager>(FavoriteManager::Dependencies{
            &m_services.store->context(), m_services.session.get(), m_services.account.get(),
            m_services.settings.get(), QStringLiteral("group.refresh")});
    }

    // Reads the whole store again and scans it in a straight line for a matching ids(). It returns
    // nullptr when nothing matches, which the removal test relies on. value() assumes the fetch
    // succeeded.
    FavoriteLocalModelPtr storedWithId(const QString &id)
    {
        const QList<FavoriteLocalModelPtr> records =
            m_services.store->context().fetch<FavoriteLocalModel>().value();
        for (const FavoriteLocalModelPtr &record : records) {
            if (record->ids() == id)
                return record;
        }
        return nullptr;
    }

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::IsolatedHome>(); }

    void init()
    {
        QVERIFY(m_services.start());
        ModelContext &context = m_services.store->context();
        // The order follows the index, so manager->list().at(index) is the favourite with
        // idAt(index).
        for (int index = 0; index < favoriteCount; ++index) {
            const auto record =
                FavoriteLocalModel::fromStation(*station(idAt(index), QStringLiteral("code-") + idAt(index)));
            record->setOrder(index);
            context.insert(record);
        }
        // A single save after all 2000 inserts.
        QVERIFY(context.save());
        // The catalogue knows every station under a new name, with a second stream.
        m_services.server->on("GET", "/stations/en/getid", [](const RecordedRequest &request) {
            const QString code = request.queryValue(QStringLiteral("code"));
            // Strips the five-character prefix, so "code-id42" gives "id42" and the answer is
            // named "New id42" with streams s1 and s2.
            const QString id = code.mid(QStringLiteral("code-").size());
            return FakeResponse::json(
                jsonText(stationJson(id, code, QStringLiteral("New ") + id, {"s1", "s2"})));
        });
    }

    // The server lists every request it had no handler for. Any such request fails the test.
    void cleanup()
    {
        m_services.settings.reset();
        QVERIFY2(m_services.server->unexpectedRequests().isEmpty(),
                 qPrintable(m_services.server->unexpectedRequests().join(", ")));
    }

    void theRefreshAfterTheTokenFindsEachFavoriteByCode()
    {
        qsizetype favoriteWrites = 0;
        QObject counter;
        // The counter object is the connection's context, so the lambda is disconnected when
        // counter goes out of scope at the end of the test, before favoriteWrites does.
        connect(&m_services.store->context(), &ModelContext::entityChanged, &counter,
                [&favoriteWrites](const QString &entity) {
                    // The bool adds as 0 or 1, so only FavoriteLocalModel changes are counted.
                    favoriteWrites += entity == QLatin1String("FavoriteLocalModel");
                });
        auto manager = makeManager();
        QSignalSpy refreshed(manager.get(), &FavoriteManager::catalogueRefreshed);
        QVERIFY(refreshed.wait(60000));
        QCOMPARE(m_services.server->requests("GET", "/stations/en/getid").size(), favoriteCount);
        // Checks the first, middle and last favourites: indices 0, 1000 and 1999.
        for (const int index : {0, favoriteCount / 2, favoriteCount - 1}) {
            const FavoriteLocalModelPtr record = storedWithId(idAt(index));
            QCOMPARE(record->name(), QStringLiteral("New ") + idAt(index));
            QCOMPARE(record->streams()->size(), 2);
            QCOMPARE(manager->list().at(index)->name(), QStringLiteral("New ") + idAt(index));
        }
        // The whole pass read the store once, to index it, and wrote it a slice of answers at a time.
        QCOMPARE(manager->storedFavorites().storeReads(), 1u);
        QCOMPARE(refreshed.size(), 1);
        // Integer division drops any remainder, and the +1 allows for a last, partial slice.
        QVERIFY(favoriteWrites <= favoriteCount / CatalogueRefresh::answersPerSlice + 1);
    }

    void aFavoriteRemovedDuringThePassIsLeftAlone()
    {
        auto manager = makeManager();
        QTRY_COMPARE(manager->list().size(), favoriteCount);
        // The last favourite goes while the pass is asking for the others.
        const RadioItemPtr last = manager->list().last();
        // toggleFavorite returns whether the item is a favourite afterwards, so false means it was
        // removed. The spy is made after this call, so the test assumes the pass has not yet
        // finished.
        QVERIFY(!manager->toggleFavorite(last));
        QSignalSpy refreshed(manager.get(), &FavoriteManager::catalogueRefreshed);
        QVERIFY(refreshed.wait(60000));
        QVERIFY(!storedWithId(last->id()));
        QVERIFY(!manager->isFavorite(last));
        // The removed item keeps the name it was made with, so the catalogue's answer for it was
        // not applied to the item.
        QCOMPARE(last->name(), QStringLiteral("Station ") + last->id());
        QCOMPARE(storedWithId(idAt(0))->name(), QStringLiteral("New ") + idAt(0));
    }
};

QTEST_GUILESS_MAIN(TestCatalogueRefresh)
#include "moc_stationstestkit.cpp"
#include "tst_services_favoritesrefresh.moc"
