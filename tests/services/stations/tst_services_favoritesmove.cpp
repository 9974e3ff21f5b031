// A move of every favourite: shown at once, stored a slice per turn of the event loop, and whole in
// the store, with a waiting change for every place it moved, after a quit at any moment of it. Moves,
// later moves, readers and quits at seeded moments search the edges; a run of this test's own program
// as a child quits the way the program does, after a chosen number of slices.
#include "data/store/favoritelocalmodel.h"
#include "data/store/modelcontext.h"
#include "data/store/sqlschema.h"
#include "services/favorites/favoritemanager.h"
#include "stationstestkit.h"
#include "tests/support/testenvironment.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>
#include <numeric>

using namespace StationsTestKit;
using TestSupport::FakeResponse;

namespace {

// More than a slice: a move of all of them is stored in two.
constexpr int favoriteCount = FavoriteManager::ordersPerSlice + 1000;
const QDateTime fixedNow = QDateTime(QDate(2025, 3, 1), QTime(18, 5, 9), Qt::UTC);

QString codeAt(int index)
{
    return QStringLiteral("code-%1").arg(index);
}

QStringList codesOf(const QList<RadioItemPtr> &stations)
{
    QStringList codes;
    for (const RadioItemPtr &station : stations)
        codes.append(station->code());
    return codes;
}

// What the store file holds, read through a connection of its own as another program would.
struct StoreFile
{
    QStringList codesInOrder; // the stored favourites' codes by their order
    QList<qint64> orders;     // their orders, in the same sequence
    QSet<QString> waiting;    // the codes with a change waiting for the backend
};

StoreFile readStoreFile(const QString &file)
{
    StoreFile read;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(file);
        if (database.open()) {
            QSqlQuery favorites(database);
            favorites.exec(QStringLiteral("SELECT \"code\", \"order\" FROM %1 ORDER BY \"order\", \"_pk\"")
                               .arg(SqlSchema::tableName(FavoriteLocalModel::entitySchema())));
            while (favorites.next()) {
                read.codesInOrder.append(favorites.value(0).toString());
                read.orders.append(favorites.value(1).toLongLong());
            }
            QSqlQuery waiting(database);
            waiting.exec(QStringLiteral("SELECT \"code\" FROM %1")
                             .arg(SqlSchema::tableName(PendingFavoriteModel::entitySchema())));
            while (waiting.next())
                read.waiting.insert(waiting.value(0).toString());
        }
    }
    QSqlDatabase::removeDatabase(name);
    return read;
}

void storeFavorites(ModelContext &context)
{
    for (int index = 0; index < favoriteCount; ++index) {
        const auto record = FavoriteLocalModel::fromStation(*station(QStringLiteral("id%1").arg(index), codeAt(index)));
        record->setOrder(index);
        record->setUpdated_at(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
        context.insert(record);
    }
    if (!context.save())
        qFatal("cannot store the favourites");
}

// The backend of a signed-in account that never answers: no pass ends while a move is stored.
void answerNothing(TestSupport::FakeHttpServer &server)
{
    server.on("GET", "/stations/en/favoriteall", FakeResponse::neverAnswer());
    server.on("GET", "/stations/en/getid", FakeResponse::neverAnswer());
}

// --- The child: the program's quit while a move is stored

const char storeVariable[] = "PELLARIN_TEST_MOVE_STORE";
const char slicesVariable[] = "PELLARIN_TEST_MOVE_SLICES";

// Signs in on the store folder $PELLARIN_TEST_MOVE_STORE, moves the last favourite to the top and
// quits after $PELLARIN_TEST_MOVE_SLICES slices of it are saved (0: in the move's own turn).
int moveAndQuit(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QString folder = qEnvironmentVariable(storeVariable);
    const int slices = qEnvironmentVariableIntValue(slicesVariable);
    TestSupport::FakeHttpServer server;
    if (!server.listen())
        return 2;
    answerNothing(server);
    const auto session = sessionFor(server, std::chrono::minutes(10));
    auto opened = ModelContainer::open(folder + QStringLiteral("/store.sqlite"));
    if (!opened)
        return 3;
    ModelContext &context = opened.value()->mainContext();
    UserDefaultsStore defaults(folder + QStringLiteral("/child-defaults.json"));
    RadioUserDefaults settings(defaults, &context);
    FakeAccount account;
    account.setToken(QStringLiteral("secret-token"));
    // Never deleted, as the program's: only the quit stores what is left.
    auto *manager = new FavoriteManager(
        {&context, session.get(), &account, &settings, QStringLiteral("group.move.child"), [] { return fixedNow; }});
    if (!QTest::qWaitFor([manager] { return manager->list().size() == favoriteCount; }, 60000))
        return 4;

    int saved = 0;
    QObject::connect(&context, &ModelContext::saved, &application, [&saved, slices] {
        if (++saved == slices)
            QCoreApplication::quit();
    });
    QMetaObject::invokeMethod(
        &application,
        [manager, slices] {
            manager->moveFavorites({favoriteCount - 1}, 0);
            if (slices == 0)
                QCoreApplication::quit();
        },
        Qt::QueuedConnection);
    const int code = QCoreApplication::exec();
    if (saved < slices) {
        std::fprintf(stderr, "only %d slices were saved\n", saved);
        return 5;
    }
    return code;
}

} // namespace

class TestFavoritesMove : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    FavoritesServices m_services;

    QString storeFile() const { return m_services.store->folder() + QStringLiteral("/store.sqlite"); }

    std::unique_ptr<FavoriteManager> makeManager()
    {
        return std::make_unique<FavoriteManager>(FavoriteManager::Dependencies{
            &m_services.store->context(), m_services.session.get(), m_services.account.get(),
            m_services.settings.get(), QStringLiteral("group.move"), [] { return fixedNow; }});
    }

    // The stored order is the list's, position by position, and every code whose place the moves
    // changed has a change waiting.
    void verifyStoredWhole(const QStringList &listed, const QStringList &before)
    {
        const StoreFile stored = readStoreFile(storeFile());
        QCOMPARE(stored.codesInOrder, listed);
        for (qsizetype position = 0; position < stored.orders.size(); ++position)
            QCOMPARE(stored.orders.at(position), position);
        for (qsizetype position = 0; position < listed.size(); ++position) {
            if (before.value(position) != listed.at(position))
                QVERIFY2(stored.waiting.contains(listed.at(position)), qPrintable(listed.at(position)));
        }
    }

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::IsolatedHome>(); }

    void init()
    {
        QVERIFY(m_services.start());
        answerNothing(*m_services.server);
        m_services.account->setToken("secret-token");
        storeFavorites(m_services.store->context());
    }

    void cleanup() { m_services.settings.reset(); }

    void aMoveIsShownAtOnceAndStoredASliceAtATime()
    {
        auto manager = makeManager();
        QTRY_COMPARE(manager->list().size(), favoriteCount);
        const FavoriteLocalModelPtr last = manager->fetchStoredFavorite(*manager->list().last());
        QList<qsizetype> favoritesPerTurn;
        connect(&m_services.store->context(), &ModelContext::entityChanged, this,
                [&favoritesPerTurn](const QString &entity, const QList<PersistentModel *> &updated) {
                    if (entity == QLatin1String("FavoriteLocalModel"))
                        favoritesPerTurn.append(updated.size());
                });

        manager->moveFavorites({favoriteCount - 1}, 0);
        QCOMPARE(manager->list().first()->code(), codeAt(favoriteCount - 1));
        QCOMPARE(manager->list().first()->order(), 0);
        // Nothing of it was written in the move's own turn.
        QVERIFY(manager->orderWriteUnderWay());
        QCOMPARE(last->order(), favoriteCount - 1);

        QTRY_VERIFY(!manager->orderWriteUnderWay());
        // The last slice's records are announced at the end of the turn that stored them, which
        // may not have come yet.
        QTRY_COMPARE(std::accumulate(favoritesPerTurn.cbegin(), favoritesPerTurn.cend(), qsizetype(0)),
                     qsizetype(favoriteCount));
        QVERIFY(favoritesPerTurn.size() >= 2);
        for (const qsizetype written : std::as_const(favoritesPerTurn))
            QVERIFY2(written <= FavoriteManager::ordersPerSlice, qPrintable(QString::number(written)));
        QCOMPARE(last->order(), 0);
        QCOMPARE(*last->updated_at(), fixedNow);
        QStringList before;
        for (int index = 0; index < favoriteCount; ++index)
            before.append(codeAt(index));
        verifyStoredWhole(codesOf(manager->list()), before);
    }

    void aReaderOfTheWaitingChangesHasTheMoveStoredFirst()
    {
        auto manager = makeManager();
        QTRY_COMPARE(manager->list().size(), favoriteCount);
        manager->moveFavorites({favoriteCount - 1}, 0);
        QVERIFY(manager->orderWriteUnderWay());
        // The last place is in the move's last slice.
        QVERIFY(manager->pendingChange(codeAt(favoriteCount - 2)));
        QVERIFY(!manager->orderWriteUnderWay());
        QCOMPARE(manager->fetchStoredFavorite(*manager->list().last())->order(), favoriteCount - 1);
    }

    void aQuitAtAnyMomentLeavesTheWholeOrder_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed = 1; seed <= 12; ++seed)
            QTest::addRow("seed %u", seed) << seed;
    }

    void aQuitAtAnyMomentLeavesTheWholeOrder()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        const auto anyPosition = [&random] { return qsizetype(random.bounded(favoriteCount)); };
        auto manager = makeManager();
        QTRY_COMPARE(manager->list().size(), favoriteCount);
        const QStringList before = codesOf(manager->list());

        // One to three moves, the first place, the last and any other among them, each followed by
        // up to three turns; a reader of the waiting changes now and then; then the quit.
        const int moves = 1 + int(random.bounded(3));
        for (int move = 0; move < moves; ++move) {
            const qsizetype from = random.bounded(4) == 0 ? favoriteCount - 1 : anyPosition();
            const qsizetype to = random.bounded(4) == 0 ? 0 : anyPosition();
            manager->moveFavorites({from}, to);
            if (random.bounded(4) == 0)
                (void)manager->pendingChange(manager->list().at(anyPosition())->code());
            const int turns = int(random.bounded(4));
            for (int turn = 0; turn < turns; ++turn)
                QCoreApplication::processEvents();
        }
        const QStringList listed = codesOf(manager->list());
        manager.reset();
        verifyStoredWhole(listed, before);
    }

    void theProgramsQuitLeavesTheWholeOrder_data()
    {
        QTest::addColumn<int>("slices");
        QTest::newRow("in the move's own turn") << 0;
        QTest::newRow("after its first slice") << 1;
    }

    void theProgramsQuitLeavesTheWholeOrder()
    {
        QFETCH(int, slices);
        QStringList before;
        for (int index = 0; index < favoriteCount; ++index)
            before.append(codeAt(index));
        QStringList moved = before;
        moved.move(favoriteCount - 1, 0);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(storeVariable), m_services.store->folder());
        environment.insert(QString::fromLatin1(slicesVariable), QString::number(slices));
        const QString failure = TestSupport::failureOfChildRun(environment, 120000);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        verifyStoredWhole(moved, before);
    }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(storeVariable))
        return moveAndQuit(argc, argv);
    QCoreApplication application(argc, argv);
    TestFavoritesMove test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "moc_stationstestkit.cpp"
#include "tst_services_favoritesmove.moc"
