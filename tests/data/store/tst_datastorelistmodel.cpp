/*
 * Tests PersistentListModel, a live list model built from a ModelContext and a FetchDescriptor
 * made of a predicate, sort descriptors and a third, empty part. Each test changes records through
 * the context or through the records' own setters. It then waits with QTRY macros, because the
 * model is expected to pick up changes only after the event loop turns. ModelSignals counts every
 * structural signal, so a test can tell which kind of change was reported: moves for re-sorting,
 * removes and inserts for predicate changes, and dataChanged for value changes.
 * QAbstractItemModelTester checks the model's consistency through every change.
 */
#include "data/store/favoritelocalmodel.h"
#include "data/store/historymodel.h"
#include "data/store/persistentlistmodel.h"
#include "tests/data/store/storefixture.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

namespace {

// Fixed start time. addTrack places each record a whole number of minutes after it, so sort orders
// by createdAt are predictable.
const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

// Builds a history record, sets createdAt to base plus the given minutes and inserts it into the
// context without saving. For example, minute 3 gives base + 180 s. The shared pointer is returned
// so tests can change or remove the record later. Passing std::nullopt as artist makes a record
// with no artist, which the artist predicate below filters out.
HistoryModelPtr addTrack(ModelContext &context, const QString &track, int minute,
                         const std::optional<QString> &artist = QStringLiteral("artist"))
{
    auto record =
        std::make_shared<HistoryModel>(QStringLiteral("radio"), artist, track, std::nullopt, std::nullopt);
    record->setCreatedAt(base.addSecs(60 * minute));
    context.insert(record);
    return record;
}

// Reads one property of every row as strings, in the model's row order. The role is found by
// looking up the property name among roleNames, so the name must match a role exactly.
QStringList column(const PersistentListModel &model, const char *property)
{
    const int role = model.roleNames().key(property);
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values.append(model.data(model.index(row), role).toString());
    return values;
}

// Turns records into pointers to their PersistentModel base. Two lists then compare by identity
// and order, not by value, so a fresh fetch must return the very same objects the model holds.
template<typename T>
QList<const void *> addresses(const QList<std::shared_ptr<T>> &records)
{
    QList<const void *> result;
    for (const auto &record : records)
        result.append(static_cast<const PersistentModel *>(record.get()));
    return result;
}

// Every structural signal of a model, to tell moves from remove-and-insert.
struct ModelSignals
{
    // The spies count only signals emitted after construction, so tests build this after the
    // model's initial load.
    explicit ModelSignals(QAbstractItemModel *model)
        : inserted(model, &QAbstractItemModel::rowsInserted)
        , removed(model, &QAbstractItemModel::rowsRemoved)
        , moved(model, &QAbstractItemModel::rowsMoved)
        , reset(model, &QAbstractItemModel::modelReset)
        , layout(model, &QAbstractItemModel::layoutChanged)
        , changed(model, &QAbstractItemModel::dataChanged)
    {}
    void clear()
    {
        for (QSignalSpy *spy : {&inserted, &removed, &moved, &reset, &layout, &changed})
            spy->clear();
    }
    QSignalSpy inserted, removed, moved, reset, layout, changed;
};

} // namespace

// Each test opens its own StoreFixture, so no test sees another's records.
class DataStoreListModelTest : public QObject
{
    Q_OBJECT

private slots:
    void followsInsertsAndDeletions();
    void sortChangesAreMoves();
    void filterChangesRemoveAndInsertRows();
    void valueChangesAreDataChanges();
    void reorderingIsReportedAsMovesOnly();
    void randomChangesEndInTheQueryOrder();
    void rolesNameTheProperties();
};

// Sorts newest first. middle and between share minute 2, and the expected order puts middle, the
// record inserted first, ahead of between. The two inserts made in the same turn must yield
// exactly two rowsInserted signals and no reset.
void DataStoreListModelTest::followsInsertsAndDeletions()
{
    StoreFixture store;
    ModelContext &context = store.open();
    addTrack(context, QStringLiteral("old"), 1);
    const auto middle = addTrack(context, QStringLiteral("middle"), 2);
    QVERIFY(context.save());

    FetchDescriptor<HistoryModel> newestFirst;
    newestFirst.sortBy = {SortDescriptor<HistoryModel>(&HistoryModel::createdAt, SortOrder::Reverse)};
    std::unique_ptr<PersistentListModel> model(PersistentListModel::create(context, newestFirst));
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    ModelSignals spies(model.get());
    QCOMPARE(column(*model, "track"), QStringList({"middle", "old"}));

    addTrack(context, QStringLiteral("newest"), 3);
    addTrack(context, QStringLiteral("between"), 2);
    QCOMPARE(model->rowCount(), 2); // not before the next turn
    QTRY_COMPARE(model->rowCount(), 4);
    QCOMPARE(column(*model, "track"), QStringList({"newest", "middle", "between", "old"}));
    QCOMPARE(spies.inserted.count(), 2);

    // middle sits at row 1 of newest, middle, between, old. Removing it must produce a single
    // rowsRemoved and no move or reset.
    context.remove(middle);
    QTRY_COMPARE(model->rowCount(), 3);
    QCOMPARE(spies.removed.count(), 1);
    // rowsRemoved carries (parent, first, last), so argument 1 is the first removed row.
    QCOMPARE(spies.removed[0][1].toInt(), 1);
    QCOMPARE(spies.reset.count(), 0);
    QCOMPARE(spies.moved.count(), 0);
}

// Ascending by createdAt gives a, b, c. Moving a to minute 10 puts it after c (minute 3). This
// must be reported as one rowsMoved, with no remove, insert or reset.
void DataStoreListModelTest::sortChangesAreMoves()
{
    StoreFixture store;
    ModelContext &context = store.open();
    const auto first = addTrack(context, QStringLiteral("a"), 1);
    addTrack(context, QStringLiteral("b"), 2);
    addTrack(context, QStringLiteral("c"), 3);

    std::unique_ptr<PersistentListModel> model(PersistentListModel::create(
        context,
        FetchDescriptor<HistoryModel>{{}, {SortDescriptor<HistoryModel>(&HistoryModel::createdAt)}, {}}));
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    ModelSignals spies(model.get());
    // A persistent index follows its record only through a move. A remove followed by an insert
    // would invalidate it, so row 2 afterwards proves a true move.
    const QPersistentModelIndex followed = model->index(0);

    first->setCreatedAt(base.addSecs(60 * 10));
    QTRY_COMPARE(column(*model, "track"), QStringList({"b", "c", "a"}));
    QCOMPARE(spies.moved.count(), 1);
    QCOMPARE(spies.removed.count() + spies.inserted.count() + spies.reset.count(), 0);
    QCOMPARE(followed.row(), 2);
    QCOMPARE(model->recordAt(2), first);
}

// The predicate keeps only records with an artist, so b, created without one, is never shown.
// Clearing a's artist removes its row, and setting it again brings the row back. countChanged must
// fire once for each of these two steps.
void DataStoreListModelTest::filterChangesRemoveAndInsertRows()
{
    StoreFixture store;
    ModelContext &context = store.open();
    const auto track = addTrack(context, QStringLiteral("a"), 1);
    addTrack(context, QStringLiteral("b"), 2, std::nullopt);

    std::unique_ptr<PersistentListModel> model(PersistentListModel::create(
        context,
        FetchDescriptor<HistoryModel>{[](const HistoryModel &r) { return r.artist().has_value(); }, {}, {}}));
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy countSpy(model.get(), &PersistentListModel::countChanged);
    QCOMPARE(model->count(), 1);

    track->setArtist(std::nullopt);
    QTRY_COMPARE(model->count(), 0);
    track->setArtist(QStringLiteral("back"));
    QTRY_COMPARE(model->count(), 1);
    QCOMPARE(countSpy.count(), 2);

    // Unlike record changes, the test expects a predicate change to take effect without waiting.
    // With no sort, rows stay in insertion order, a then b.
    model->setPredicate({});
    QCOMPARE(column(*model, "track"), QStringList({"a", "b"}));
}

// Two setters on the same record within one turn must merge into a single dataChanged for row 1,
// with no structural signal.
void DataStoreListModelTest::valueChangesAreDataChanges()
{
    StoreFixture store;
    ModelContext &context = store.open();
    addTrack(context, QStringLiteral("a"), 1);
    const auto second = addTrack(context, QStringLiteral("b"), 2);
    std::unique_ptr<PersistentListModel> model(
        PersistentListModel::create(context, FetchDescriptor<HistoryModel>{}));
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // This wait comes before the spies exist, so the model's handling of the earlier inserts is
    // not counted.
    QTest::qWait(20); // let the inserts above be announced
    ModelSignals spies(model.get());

    second->setTrack(QStringLiteral("renamed"));
    second->setArtist(QStringLiteral("someone"));
    QTRY_COMPARE(spies.changed.count(), 1);
    QCOMPARE(spies.changed[0][0].toModelIndex().row(), 1);
    QCOMPARE(column(*model, "track"), QStringList({"a", "renamed"}));
    QCOMPARE(spies.inserted.count() + spies.removed.count() + spies.moved.count() + spies.reset.count(), 0);
}

// Six favourites are sorted by order 0 to 5, then all renumbered at once so the list reverses. The
// reversal must arrive as row moves only, with no layoutChanged or reset.
void DataStoreListModelTest::reorderingIsReportedAsMovesOnly()
{
    StoreFixture store;
    ModelContext &context = store.open();
    QList<FavoriteLocalModelPtr> favorites;
    for (int index = 0; index < 6; ++index) {
        auto favorite = std::make_shared<FavoriteLocalModel>();
        favorite->setName(QString::number(index));
        favorite->setOrder(index);
        context.insert(favorite);
        favorites.append(favorite);
    }
    QVERIFY(context.save());

    std::unique_ptr<PersistentListModel> model(PersistentListModel::create(
        context, FetchDescriptor<FavoriteLocalModel>{
                     {}, {SortDescriptor<FavoriteLocalModel>(&FavoriteLocalModel::order)}, {}}));
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTest::qWait(20);
    ModelSignals spies(model.get());

    // A drag renumbers every favourite in one go: the list turns around.
    const QList<int> newOrder{5, 4, 3, 2, 1, 0};
    for (int index = 0; index < favorites.size(); ++index)
        favorites[index]->setOrder(newOrder[index]);
    QTRY_COMPARE(column(*model, "name"), QStringList({"5", "4", "3", "2", "1", "0"}));
    QVERIFY(spies.moved.count() > 0);
    QCOMPARE(spies.inserted.count() + spies.removed.count() + spies.reset.count() + spies.layout.count(), 0);
    // One dataChanged per favourite, because every record's order value changed.
    QCOMPARE(spies.changed.count(), favorites.size());
}

// The fixed seed makes the random run repeatable. Twelve tracks start at random minutes 0 to 19.
// The query hides artist "hidden" and sorts by createdAt, with track as the tie-break. After each
// of 40 rounds of random edits, the model must hold exactly the records a fresh fetch returns, in
// the same order.
void DataStoreListModelTest::randomChangesEndInTheQueryOrder()
{
    StoreFixture store;
    ModelContext &context = store.open();
    QRandomGenerator random(20251212);
    for (int index = 0; index < 12; ++index)
        addTrack(context, QString::number(index), random.bounded(20));
    FetchDescriptor<HistoryModel> descriptor{
        [](const HistoryModel &r) { return r.artist() != QStringLiteral("hidden"); },
        {SortDescriptor<HistoryModel>(&HistoryModel::createdAt),
         SortDescriptor<HistoryModel>(&HistoryModel::track)},
        {}};
    std::unique_ptr<PersistentListModel> model(PersistentListModel::create(context, descriptor));
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);

    // Numbers the names of added tracks so they never repeat, starting at "12".
    int added = 12;
    for (int round = 0; round < 40; ++round) {
        // Fetching without the descriptor returns hidden records too, so they can be shown again,
        // moved or removed.
        auto records = context.fetch<HistoryModel>().value();
        for (const HistoryModelPtr &record : records) {
            // Per record: 1 in 6 moves its time, 1 in 6 sets the artist to hidden or shown, and 1
            // in 18 removes it (case 2, then 1 in 3). The remaining cases leave it alone.
            switch (random.bounded(6)) {
            case 0:
                record->setCreatedAt(base.addSecs(60 * random.bounded(20)));
                break;
            case 1:
                record->setArtist(random.bounded(2) ? QStringLiteral("hidden") : QStringLiteral("shown"));
                break;
            case 2:
                if (random.bounded(3) == 0)
                    context.remove(record);
                break;
            default:
                break;
            }
        }
        // Adds 0 to 2 new tracks per round, so rows are inserted as well as moved and removed.
        for (int count = random.bounded(3); count > 0; --count)
            addTrack(context, QString::number(added++), random.bounded(20));
        QTest::qWait(1);
        QTRY_COMPARE(addresses(model->records()), addresses(context.fetch<HistoryModel>(descriptor).value()));
    }
}

// Reads data right after create, so the initial rows must be present without waiting. The role
// count is the schema's properties plus one extra "record" role, which returns the record itself
// as a QObject.
void DataStoreListModelTest::rolesNameTheProperties()
{
    StoreFixture store;
    ModelContext &context = store.open();
    const auto favorite = std::make_shared<FavoriteLocalModel>();
    favorite->setName(QStringLiteral("Jazz"));
    auto stream = std::make_shared<StreamLocalModel>();
    favorite->appendStream(stream);
    context.insert(favorite);
    std::unique_ptr<PersistentListModel> model(
        PersistentListModel::create(context, FetchDescriptor<FavoriteLocalModel>{}));

    const QHash<int, QByteArray> roles = model->roleNames();
    QCOMPARE(roles.size(), FavoriteLocalModel::entitySchema().properties.size() + 1);
    const QModelIndex first = model->index(0);
    QCOMPARE(model->data(first, roles.key("name")).toString(), QStringLiteral("Jazz"));
    // code was never set, so its role yields an invalid QVariant rather than an empty string.
    QVERIFY(!model->data(first, roles.key("code")).isValid());
    QCOMPARE(model->data(first, roles.key("record")).value<QObject *>(), favorite.get());
    // A to-many property is exposed as a list of the related records' QObjects.
    const QVariantList streams = model->data(first, roles.key("streams")).toList();
    QCOMPARE(streams.size(), 1);
    QCOMPARE(streams[0].value<QObject *>(), stream.get());
}

QTEST_GUILESS_MAIN(DataStoreListModelTest)
#include "tst_datastorelistmodel.moc"
