/*
 * Holds a record's stored attributes as one QVariant per schema property, where an invalid
 * QVariant means absent, and reports changes to the owning ModelContext. Typed getters and setters
 * go through attribute and setAttribute. setAttribute ignores equal values, copies the saved
 * values before the first change of a saved or kept record, and then tells the context. For a
 * save, propertiesToWrite compares that copy with the current values; markSaved drops the copy and
 * restoreSaved brings it back. The relationship hooks do nothing here and are overridden by
 * records that have relationships.
 */
#include "data/store/persistentmodel.h"

#include "data/store/modelcontext.h"

#include <cstring>
#include <utility>

// A linear search by exact C string. An unknown name gives -1, which value(int) turns into an
// invalid QVariant.
int EntitySchema::indexOf(const char *propertyName) const
{
    for (int index = 0; index < properties.size(); ++index) {
        if (std::strcmp(properties[index].name, propertyName) == 0)
            return index;
    }
    return -1;
}

// Every slot starts invalid, that is, absent; there is one slot per schema property.
PersistentModel::PersistentModel(const EntitySchema &schema)
    : m_schema(schema)
    , m_attributes(static_cast<size_t>(schema.properties.size()))
{}

PersistentModel::~PersistentModel() = default;

QVariant PersistentModel::value(int propertyIndex) const
{
    if (propertyIndex < 0 || propertyIndex >= m_schema.properties.size())
        return {};
    const PropertyKind kind = m_schema.properties[propertyIndex].kind;
    // Relationship properties never read their attribute slot.
    if (kind == PropertyKind::ToOne || kind == PropertyKind::ToMany)
        return relationshipValue(propertyIndex);
    return attribute(propertyIndex);
}

QVariant PersistentModel::value(const QString &propertyName) const
{
    return value(m_schema.indexOf(propertyName.toUtf8().constData()));
}

QVariantMap PersistentModel::values() const
{
    QVariantMap map;
    for (int index = 0; index < m_schema.properties.size(); ++index) {
        const QVariant stored = value(index);
        if (stored.isValid())
            map.insert(QString::fromUtf8(m_schema.properties[index].name), stored);
    }
    return map;
}

std::optional<QString> PersistentModel::textValue(int index) const
{
    const QVariant &stored = attribute(index);
    // Absent gives nullopt; otherwise QVariant's own conversion applies, so a stored value of
    // another type is converted, not refused.
    return stored.isValid() ? std::optional(stored.toString()) : std::nullopt;
}

std::optional<qint64> PersistentModel::integerValue(int index) const
{
    const QVariant &stored = attribute(index);
    return stored.isValid() ? std::optional(stored.toLongLong()) : std::nullopt;
}

std::optional<float> PersistentModel::floatValue(int index) const
{
    const QVariant &stored = attribute(index);
    return stored.isValid() ? std::optional(stored.toFloat()) : std::nullopt;
}

std::optional<bool> PersistentModel::boolValue(int index) const
{
    const QVariant &stored = attribute(index);
    return stored.isValid() ? std::optional(stored.toBool()) : std::nullopt;
}

std::optional<QDateTime> PersistentModel::dateValue(int index) const
{
    const QVariant &stored = attribute(index);
    return stored.isValid() ? std::optional(stored.toDateTime()) : std::nullopt;
}

namespace {

template<typename V>
QVariant toVariant(const std::optional<V> &value)
{
    // nullopt becomes an invalid QVariant, which makes the attribute absent.
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace

void PersistentModel::setTextValue(int index, const std::optional<QString> &value)
{
    setAttribute(index, toVariant(value));
}

void PersistentModel::setIntegerValue(int index, const std::optional<qint64> &value)
{
    setAttribute(index, toVariant(value));
}

void PersistentModel::setFloatValue(int index, const std::optional<float> &value)
{
    setAttribute(index, toVariant(value));
}

void PersistentModel::setBoolValue(int index, const std::optional<bool> &value)
{
    setAttribute(index, toVariant(value));
}

// An invalid QDateTime is stored as absent, the same as nullopt.
void PersistentModel::setDateValue(int index, const std::optional<QDateTime> &value)
{
    // Dates are kept in UTC to the millisecond, exactly as the store writes them.
    setAttribute(index, value && value->isValid() ? QVariant(value->toUTC()) : QVariant());
}

namespace {

bool sameValue(const QVariant &left, const QVariant &right)
{
    // Validity must match before the values are compared, so giving an absent attribute a value
    // always counts as a change.
    return left.isValid() == right.isValid() && left == right;
}

} // namespace

void PersistentModel::setAttribute(int index, const QVariant &value)
{
    QVariant &stored = m_attributes[static_cast<size_t>(index)];
    if (sameValue(stored, value))
        return;
    // Only the first change after a save copies the values. Later changes keep that copy, so
    // restoreSaved returns to the saved state and not to an intermediate one.
    if (m_context && isSavedOrKept() && !m_savedAttributes)
        m_savedAttributes = m_attributes;
    stored = value;
    // An attribute links no record: the context has no related records to look for.
    if (m_context && !m_deleted)
        m_context->recordChanged(this, false);
    emit changed();
}

quint64 PersistentModel::propertiesToWrite() const
{
    // The result is a 64-bit mask. For example, changes to properties 0 and 3 give binary 1001,
    // which is 9.
    Q_ASSERT(m_schema.properties.size() <= 64);
    quint64 properties = 0;
    for (int index = 0; index < m_schema.properties.size(); ++index) {
        const PropertyKind kind = m_schema.properties[index].kind;
        const bool relationship = kind == PropertyKind::ToOne || kind == PropertyKind::ToMany;
        // Without a copy of the saved values no attribute has changed since the last write.
        const bool changed = m_savedAttributes && !sameValue((*m_savedAttributes)[static_cast<size_t>(index)],
                                                            m_attributes[static_cast<size_t>(index)]);
        // Relationships are always written, whether they changed or not.
        if (relationship || changed)
            properties |= quint64(1) << index;
    }
    return properties;
}

void PersistentModel::noteChanged()
{
    // A deleted record no longer reports to its context but still emits changed.
    if (m_context && !m_deleted)
        m_context->recordChanged(this);
    emit changed();
}

QVariant PersistentModel::relationshipValue(int) const
{
    return {};
}

std::vector<std::shared_ptr<PersistentModel>> PersistentModel::relatedRecords() const
{
    return {};
}

void PersistentModel::nullifyRelationships()
{}

void PersistentModel::markSaved()
{
    // After this, propertiesToWrite reports no attribute until the next change.
    m_savedAttributes.reset();
    keepSavedRelationships();
}

void PersistentModel::restoreSaved()
{
    // std::exchange moves the copy out and clears it in one step, so a second restore leaves the
    // attributes as they are.
    if (m_savedAttributes)
        m_attributes = *std::exchange(m_savedAttributes, std::nullopt);
    restoreSavedRelationships();
}

void PersistentModel::keepSavedRelationships()
{}

void PersistentModel::restoreSavedRelationships()
{}

void PersistentModel::warnNotShared() const
{
    qWarning("%s: relationships need a record held by std::shared_ptr; the change is ignored", m_schema.name);
}
