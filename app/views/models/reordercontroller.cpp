#include "app/views/models/reordercontroller.h"

#include "data/util/crypt.h"

ReorderController::ReorderController(QObject *parent)
    : QObject(parent)
{}

QString ReorderController::payload(const QVariant &id)
{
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
    if (m_activeId.isNull() || !m_activeId.isValid() || targetId == m_activeId)
        return false;
    const qsizetype from = ids.indexOf(m_activeId);
    const qsizetype to = ids.indexOf(targetId);
    if (from < 0 || to < 0)
        return false;
    if (!m_hasChangedLocation) {
        m_hasChangedLocation = true;
        ++m_revision;
        emit stateChanged();
    }
    if (ids.at(to) == m_activeId)
        return false;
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
    if (m_activeId.isNull() && !m_hasChangedLocation)
        return;
    m_activeId = QVariant();
    m_hasChangedLocation = false;
    ++m_revision;
    emit stateChanged();
}
