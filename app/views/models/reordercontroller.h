#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// Drag-to-reorder for a list whose rows are told apart by an id. The caller owns the items and
// applies each move that moveRequested() asks for to its own array; rows move live while the
// pointer passes over them, and dropping only ends the drag.
//
//   idle ──startDrag──▶ dragging ──enter (first move)──▶ moved
//   any ──drop / endDrag──▶ idle
//
// While moved, the dragged row is drawn at half opacity. Any end of a drag resets that state,
// whether it ends on a row or not.
class ReorderController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The id of the dragged row; null while no drag runs.
    Q_PROPERTY(QVariant activeId READ activeId NOTIFY stateChanged)
    // The dragged row has moved at least once during this drag.
    Q_PROPERTY(bool hasChangedLocation READ hasChangedLocation NOTIFY stateChanged)
    // Changes with every change of the two above; bindings that call rowOpacity() read it.
    Q_PROPERTY(int revision READ revision NOTIFY stateChanged)

public:
    explicit ReorderController(QObject *parent = nullptr);

    QVariant activeId() const { return m_activeId; }
    bool hasChangedLocation() const { return m_hasChangedLocation; }
    int revision() const { return m_revision; }

    // The drag payload for a row: the SHA-256 of the id's text, 64 lower-case hexadecimal digits.
    static QString payload(const QVariant &id);

    // A drag starts on the row `id`; returns its payload.
    Q_INVOKABLE QString startDrag(const QVariant &id);
    // The dragged row entered the row `targetId`; `ids` are the rows' ids as the list shows them.
    // Asks for a move when the dragged row is elsewhere in the list; returns whether it did.
    Q_INVOKABLE bool enter(const QVariant &targetId, const QVariantList &ids);
    // The same for rows whose ids the role named `role` of `model` holds: the rows are read one at
    // a time, and no list of every id is made.
    Q_INVOKABLE bool enterInModel(const QVariant &targetId, QAbstractItemModel *model, const QString &role);
    // The id of `row` in the role named `role` of `model`; null when there is no such row or role.
    Q_INVOKABLE QVariant idAt(QAbstractItemModel *model, int row, const QString &role) const;
    // The drop on a row: ends the drag and accepts the drop.
    Q_INVOKABLE bool drop();
    // Any other end of a drag (released outside every row, cancelled).
    Q_INVOKABLE void endDrag();
    // Opacity of the row `id`: 0.5 for the dragged row once it has moved, else 1.
    Q_INVOKABLE double rowOpacity(const QVariant &id) const;

signals:
    void stateChanged();
    // Move the row at `sources` (one index) so that it lands before the row that stood at
    // `destination`, counted in positions before the move (the target's index, plus one when the
    // row moves down).
    void moveRequested(const QList<int> &sources, int destination);

private:
    // The dragged row, now at `from`, entered the row at `to` (either -1: not in the list).
    bool enterAt(qsizetype from, qsizetype to);
    void reset();

    QVariant m_activeId;
    bool m_hasChangedLocation = false;
    int m_revision = 0;
};
