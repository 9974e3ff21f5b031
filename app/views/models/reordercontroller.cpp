/*
 * Tracks one drag in a reorderable list and turns pointer entries into move requests. startDrag
 * records the dragged id; enter and enterInModel look up the indices of the dragged and target
 * rows and pass them to enterAt, which marks the first move and emits moveRequested. drop and
 * endDrag both reset. revision changes on every state change, so QML bindings that call
 * rowOpacity() re-evaluate.
 */
#include "app/views/models/reordercontroller.h"

#include "data/util/crypt.h"

ReorderController::ReorderController(QObject *parent)
    : QObject(parent)
{}

QString ReorderController::payload(const QVariant &id)
{
    // The id is converted to text and UTF-8 before hashing, so the number 5 and the string "5"
    // give the same payload.
    return Crypt::sha256(id.toString().toUtf8());
}

QString ReorderController::startDrag(const QVariant &id)
{
    m_activeId = id;
    ++m_revision;
    emit stateChanged();
    return payload(id);
}

bool ReorderController::enter(const QVariant &targetId, const QVariantList &ids)
{
    // Asks for nothing with no drag running or while the dragged row is over itself.
    if (m_activeId.isNull() || !m_activeId.isValid() || targetId == m_activeId)
        return false;
    const qsizetype from = ids.indexOf(m_activeId);
    const qsizetype to = ids.indexOf(targetId);
    return enterAt(from, to);
}

bool ReorderController::enterInModel(const QVariant &targetId, QAbstractItemModel *model,
                                     const QString &role)
{
    if (m_activeId.isNull() || !m_activeId.isValid() || targetId == m_activeId || !model)
        return false;
    // Maps the role name to its role number; -1 when the model has no such role.
    const int idRole = model->roleNames().key(role.toUtf8(), -1);
    if (idRole < 0)
        return false;
    qsizetype from = -1;
    qsizetype to = -1;
    // Stops as soon as both rows are found.
    for (int row = 0; row < model->rowCount() && (from < 0 || to < 0); ++row) {
        const QVariant id = model->data(model->index(row, 0), idRole);
        if (from < 0 && id == m_activeId)
            from = row;
        if (to < 0 && id == targetId)
            to = row;
    }
    return enterAt(from, to);
}

QVariant ReorderController::idAt(QAbstractItemModel *model, int row, const QString &role) const
{
    if (!model || row < 0 || row >= model->rowCount())
        return {};
    const int idRole = model->roleNames().key(role.toUtf8(), -1);
    return idRole < 0 ? QVariant() : model->data(model->index(row, 0), idRole);
}

bool ReorderController::enterAt(qsizetype from, qsizetype to)
{
    if (from < 0 || to < 0)
        return false;
    // Only the first move of a drag flips the flag and bumps revision.
    if (!m_hasChangedLocation) {
        m_hasChangedLocation = true;
        ++m_revision;
        emit stateChanged();
    }
    // Moving from 1 onto 3 gives destination 4 (before the old row 4, so it lands at 3); moving
    // from 3 onto 1 gives 1.
    const int destination = static_cast<int>(from < to ? to + 1 : to);
    emit moveRequested({static_cast<int>(from)}, destination);
    return true;
}

bool ReorderController::drop()
{
    reset();
    return true;
}

void ReorderController::endDrag()
{
    reset();
}

double ReorderController::rowOpacity(const QVariant &id) const
{
    const bool dragged = m_activeId.isValid() && !m_activeId.isNull() && id == m_activeId;
    return dragged && m_hasChangedLocation ? 0.5 : 1.0;
}

void ReorderController::reset()
{
    // Already idle: nothing is emitted, so an endDrag after drop stays silent.
    if (m_activeId.isNull() && !m_hasChangedLocation)
        return;
    m_activeId = QVariant();
    m_hasChangedLocation = false;
    ++m_revision;
    emit stateChanged();
}
