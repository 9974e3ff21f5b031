// The stored favourites found by code: thousands of look-ups read the store once, and what they find
// follows every insert and removal, and a save the store refused.
#include "data/store/favoritelocalmodel.h"
#include "data/store/modelcontext.h"
#include "services/favorites/storedfavorites.h"
#include "stationstestkit.h"
#include "tests/support/testenvironment.h"

#include <QTest>

using namespace StationsTestKit;

namespace {

// The store gets these 3000 favourites plus one more, 3001 records in all, and the lookups below
// walk all 3000 codes.
constexpr int favoriteCount = 3000;

// Codes and ids share the index, so codeAt(7) is "code7" and belongs to the record with id "id7".
QString codeAt(int index)
{
    return QStringLiteral("code%1").arg(index);
}

FavoriteLocalModelPtr favorite(const QString &id, const QString &code)
{
    return FavoriteLocalModel::fromStation(*station(id, code));
}

} // namespace

class TestStoredFavorites : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<TemporaryStore> m_store;

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::IsolatedHome>(); }

    // Every test function starts from a fresh temporary store holding the 3001 saved records;
    // "again" is inserted last, which is why the expected ids for code1500 list "id1500" before
    // it.
    void init()
    {
        m_store = std::make_unique<TemporaryStore>();
        ModelContext &context = m_store->open();
        for (int index = 0; index < favoriteCount; ++index)
            context.insert(favorite(QStringLiteral("id%1").arg(index), codeAt(index)));
        // A second favourite of the middle code, stored later.
        context.insert(favorite(QStringLiteral("again"), codeAt(favoriteCount / 2)));
        QVERIFY(context.save());
    }

    void everyFavoriteIsFoundWithOneReadOfTheStore_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("the first") << codeAt(0) << QStringList{"id0"};
        QTest::newRow("one of two with the code")
            << codeAt(favoriteCount / 2)
            << QStringList{QStringLiteral("id%1").arg(favoriteCount / 2), "again"};
        QTest::newRow("the last") << codeAt(favoriteCount - 1)
                                  << QStringList{QStringLiteral("id%1").arg(favoriteCount - 1)};
        QTest::newRow("none") << QStringLiteral("code-unknown") << QStringList{};
        // A null QString matches no stored code, and withCode must still report no failure.
        QTest::newRow("the empty code") << QString() << QStringList{};
    }

    // The 3000 first() lookups and the withCode call together must cost exactly one read of the
    // store, which is what storeReads() counts.
    void everyFavoriteIsFoundWithOneReadOfTheStore()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, ids);
        StoredFavorites stored(m_store->context());
        // A pass over every favourite, as the order upload and the catalogue refresh make.
        for (int index = 0; index < favoriteCount; ++index)
            QCOMPARE(stored.first(codeAt(index))->code(), codeAt(index));
        QStringList found;
        // Starts true, so the check below only passes if withCode writes false through the
        // pointer.
        bool failed = true;
        for (const FavoriteLocalModelPtr &record : stored.withCode(code, &failed))
            found.append(record->ids().value_or(QString()));
        QVERIFY(!failed);
        QCOMPARE(found, ids);
        QCOMPARE(stored.storeReads(), 1u);
    }

    // Changes made through stored are seen by first() at once, and so is a removal made on the
    // context directly, all without a second read.
    void insertsAndRemovalsAreFoundWithoutReadingAgain()
    {
        StoredFavorites stored(m_store->context());
        QVERIFY(stored.first(codeAt(0)));
        const FavoriteLocalModelPtr added = favorite("new", "code-new");
        stored.insert(added);
        QCOMPARE(stored.first("code-new"), added);
        stored.remove(stored.first(codeAt(0)));
        QVERIFY(!stored.first(codeAt(0)));
        // Removed behind its back, a record is not found either.
        m_store->context().remove(stored.first(codeAt(1)));
        QVERIFY(!stored.first(codeAt(1)));
        QCOMPARE(stored.storeReads(), 1u);

        // After the save a new StoredFavorites reads the store anew, so these checks show that the
        // changes reached the store itself.
        QVERIFY(stored.save());
        StoredFavorites afresh(m_store->context());
        QCOMPARE(afresh.first("code-new")->ids(), QStringLiteral("new"));
        QVERIFY(!afresh.first(codeAt(0)));
        QVERIFY(!afresh.first(codeAt(1)));
    }

    // A refused save costs one more read: the lookups after it come from a second read of the
    // store, where the removed record is back as the same object and the inserted one is gone.
    void aRefusedSaveIsReadAgain()
    {
        StoredFavorites stored(m_store->context());
        const FavoriteLocalModelPtr first = stored.first(codeAt(0));
        stored.remove(first);
        stored.insert(favorite("new", "code-new"));
        // Another program takes the table away: the save fails and the store takes both changes back.
        const QString file = m_store->folder() + QStringLiteral("/store.sqlite");
        QVERIFY(StationsTestKit::execOutside(file, "ALTER TABLE \"FavoriteLocalModel\" RENAME TO \"Elsewhere\""));
        QVERIFY(!stored.save());
        // The table is renamed back before the lookups, so that the second read finds it.
        QVERIFY(StationsTestKit::execOutside(file, "ALTER TABLE \"Elsewhere\" RENAME TO \"FavoriteLocalModel\""));
        QCOMPARE(stored.first(codeAt(0)), first);
        QVERIFY(!stored.first("code-new"));
        QCOMPARE(stored.storeReads(), 2u);
    }

    void pendingChangesAreFoundByCode()
    {
        StoredFavorites stored(m_store->context());
        QVERIFY(stored.pendingChanges().isEmpty());
        auto change = std::make_shared<PendingFavoriteModel>();
        change->setCode(codeAt(7));
        change->setIsfavorite(false);
        // Pending changes are keyed by code, as pendingChanges().keys() shows below.
        stored.insertPending(change);
        QCOMPARE(stored.pendingChange(codeAt(7)), change);
        QCOMPARE(stored.pendingChanges().keys(), QStringList{codeAt(7)});
        stored.removePending(change);
        QVERIFY(!stored.pendingChange(codeAt(7)));
        QVERIFY(stored.pendingChanges().isEmpty());
        QCOMPARE(stored.storeReads(), 1u);
    }
};

QTEST_GUILESS_MAIN(TestStoredFavorites)
#include "moc_stationstestkit.cpp"
#include "tst_services_favoritesmirror.moc"
