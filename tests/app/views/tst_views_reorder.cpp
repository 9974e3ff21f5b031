// Drag-to-reorder: the moves asked for while a row is dragged over the others, the dragged row's
// opacity, and the reset at the end of every drag.

#include "app/views/models/reordercontroller.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <memory>

namespace {

const QVariantList fiveRows{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                            QStringLiteral("d"), QStringLiteral("e")};

// Applies a requested move to `ids` as a list move does: the source lands before the element that
// stood at `destination`.
void applyMove(QVariantList &ids, const QList<int> &sources, int destination)
{
    const int from = sources.value(0);
    const QVariant moved = ids.takeAt(from);
    ids.insert(destination > from ? destination - 1 : destination, moved);
}

// The rows' ids in the role "rowId" of a model, as a long list gives them.
std::unique_ptr<QStandardItemModel> modelOf(const QVariantList &ids)
{
    auto model = std::make_unique<QStandardItemModel>();
    model->setItemRoleNames({{Qt::UserRole + 1, "rowId"}});
    for (const QVariant &id : ids) {
        auto *item = new QStandardItem;
        item->setData(id, Qt::UserRole + 1);
        model->appendRow(item);
    }
    return model;
}

} // namespace

class ReorderTest : public QObject
{
    Q_OBJECT

private slots:
    void enteringARowAsksForOneMove_data();
    void enteringARowAsksForOneMove();
    void rowFollowsThePointerOnePositionAtATime();
    void draggedRowIsDimmedOnlyAfterItsFirstMove();
    void dropOnARowEndsTheDragAndKeepsTheOrder();
    void dragReleasedOutsideTheRowsResetsTheDimmedRow();
    void rowsThatDoNotHoldTheDraggedItemChangeNothing();
    void payloadIsTheDigestOfTheIdText();
};

void ReorderTest::enteringARowAsksForOneMove_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("destination");

    QTest::newRow("third over second") << "c"
                                       << "b" << 2 << 1;
    QTest::newRow("third over fourth") << "c"
                                       << "d" << 2 << 4;
    QTest::newRow("first over last") << "a"
                                     << "e" << 0 << 5;
    QTest::newRow("last over first") << "e"
                                     << "a" << 4 << 0;
}

void ReorderTest::enteringARowAsksForOneMove()
{
    QFETCH(QString, dragged);
    QFETCH(QString, entered);
    QFETCH(int, source);
    QFETCH(int, destination);

    ReorderController controller;
    QSignalSpy moves(&controller, &ReorderController::moveRequested);
    controller.startDrag(dragged);
    QVERIFY(controller.enter(entered, fiveRows));

    QCOMPARE(moves.count(), 1);
    QCOMPARE(moves.at(0).at(0).value<QList<int>>(), QList<int>{source});
    QCOMPARE(moves.at(0).at(1).toInt(), destination);

    // The same rows read from a model's role ask for the same move.
    const auto model = modelOf(fiveRows);
    ReorderController fromModel;
    QSignalSpy modelMoves(&fromModel, &ReorderController::moveRequested);
    fromModel.startDrag(fromModel.idAt(model.get(), source, QStringLiteral("rowId")));
    QVERIFY(fromModel.enterInModel(entered, model.get(), QStringLiteral("rowId")));
    QCOMPARE(modelMoves.count(), 1);
    QCOMPARE(modelMoves.at(0), moves.at(0));
    // A role the model lacks, or a row it does not hold, asks for nothing.
    QVERIFY(!fromModel.enterInModel(entered, model.get(), QStringLiteral("stationId")));
    QVERIFY(!fromModel.enterInModel(QStringLiteral("z"), model.get(), QStringLiteral("rowId")));
    QVERIFY(fromModel.idAt(model.get(), int(fiveRows.size()), QStringLiteral("rowId")).isNull());
    QCOMPARE(modelMoves.count(), 1);
}

void ReorderTest::rowFollowsThePointerOnePositionAtATime()
{
    ReorderController controller;
    QVariantList ids = fiveRows;
    connect(&controller, &ReorderController::moveRequested, this,
            [&ids](const QList<int> &sources, int destination) { applyMove(ids, sources, destination); });

    controller.startDrag(QStringLiteral("b"));
    for (const char *row : {"c", "d", "e"})
        controller.enter(QString::fromLatin1(row), ids);
    QCOMPARE(ids, (QVariantList{"a", "c", "d", "e", "b"}));

    controller.enter(QStringLiteral("a"), ids);
    QCOMPARE(ids, (QVariantList{"b", "a", "c", "d", "e"}));
}

void ReorderTest::draggedRowIsDimmedOnlyAfterItsFirstMove()
{
    ReorderController controller;
    controller.startDrag(QStringLiteral("c"));
    QCOMPARE(controller.rowOpacity(QStringLiteral("c")), 1.0);

    // Over itself: no move, full opacity.
    QVERIFY(!controller.enter(QStringLiteral("c"), fiveRows));
    QCOMPARE(controller.rowOpacity(QStringLiteral("c")), 1.0);
    QVERIFY(!controller.hasChangedLocation());

    controller.enter(QStringLiteral("b"), fiveRows);
    QCOMPARE(controller.rowOpacity(QStringLiteral("c")), 0.5);
    QCOMPARE(controller.rowOpacity(QStringLiteral("b")), 1.0);
}

void ReorderTest::dropOnARowEndsTheDragAndKeepsTheOrder()
{
    ReorderController controller;
    QSignalSpy moves(&controller, &ReorderController::moveRequested);
    controller.startDrag(QStringLiteral("c"));
    controller.enter(QStringLiteral("b"), fiveRows);

    QVERIFY(controller.drop());
    QCOMPARE(moves.count(), 1); // the drop itself moves nothing
    QVERIFY(controller.activeId().isNull());
    QVERIFY(!controller.hasChangedLocation());
    QCOMPARE(controller.rowOpacity(QStringLiteral("c")), 1.0);
}

void ReorderTest::dragReleasedOutsideTheRowsResetsTheDimmedRow()
{
    ReorderController controller;
    controller.startDrag(QStringLiteral("c"));
    controller.enter(QStringLiteral("b"), fiveRows);
    QCOMPARE(controller.rowOpacity(QStringLiteral("c")), 0.5);

    // Released outside every row: no drop on a row, but the drag has ended all the same.
    controller.endDrag();
    QCOMPARE(controller.rowOpacity(QStringLiteral("c")), 1.0);
    QVERIFY(controller.activeId().isNull());

    // The next drag does not start dimmed.
    controller.startDrag(QStringLiteral("a"));
    QVERIFY(!controller.hasChangedLocation());
    QCOMPARE(controller.rowOpacity(QStringLiteral("a")), 1.0);
}

void ReorderTest::rowsThatDoNotHoldTheDraggedItemChangeNothing()
{
    ReorderController controller;
    QSignalSpy moves(&controller, &ReorderController::moveRequested);

    // No drag under way.
    QVERIFY(!controller.enter(QStringLiteral("b"), fiveRows));

    // The list changed under the drag: the dragged item is gone from it.
    controller.startDrag(QStringLiteral("z"));
    QVERIFY(!controller.enter(QStringLiteral("b"), fiveRows));
    // The entered row is not in the list either.
    controller.startDrag(QStringLiteral("a"));
    QVERIFY(!controller.enter(QStringLiteral("y"), fiveRows));

    QCOMPARE(moves.count(), 0);
    QVERIFY(!controller.hasChangedLocation());
}

void ReorderTest::payloadIsTheDigestOfTheIdText()
{
    ReorderController controller;
    QCOMPARE(controller.startDrag(QStringLiteral("abc")),
             QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    QCOMPARE(ReorderController::payload(42), ReorderController::payload(QStringLiteral("42")));
}

QTEST_GUILESS_MAIN(ReorderTest)
#include "tst_views_reorder.moc"
