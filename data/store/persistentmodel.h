#pragma once

#include "data/store/entityschema.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

class ModelContext;

// Base of every record type of the local store. A record is held as std::shared_ptr; once it is
// inserted into the main context, the same stored row is always the same object.
//
// Every stored property is optional: an invalid QVariant in the backing values means absent.
// Each change of a stored property (or a relationship) emits changed() and marks the record
// for the next save.
class PersistentModel : public QObject, public std::enable_shared_from_this<PersistentModel>
{
    Q_OBJECT
    // All stored attribute values by property name, for QML; absent properties are left out.
    Q_PROPERTY(QVariantMap values READ values NOTIFY changed)

public:
    ~PersistentModel() override;

    const EntitySchema &entitySchema() const { return m_schema; }

    // The context the record belongs to; none before it is inserted.
    ModelContext *modelContext() const { return m_context; }
    // The persistent identifier: the row id, once the record has been saved.
    std::optional<qint64> persistentId() const { return m_rowId; }
    // Inserted into a context and neither deleted nor saved as deleted.
    bool isInserted() const { return m_context != nullptr && !m_deleted; }
    bool isDeleted() const { return m_deleted; }

    // A stored property by index (order of the schema) or name. Relationships give the related
    // record as QObject* (to one) or a QVariantList of QObject* (to many).
    QVariant value(int propertyIndex) const;
    Q_INVOKABLE QVariant value(const QString &propertyName) const;
    QVariantMap values() const;

signals:
    void changed();

protected:
    explicit PersistentModel(const EntitySchema &schema);

    std::optional<QString> textValue(int index) const;
    std::optional<qint64> integerValue(int index) const;
    std::optional<float> floatValue(int index) const;
    std::optional<bool> boolValue(int index) const;
    std::optional<QDateTime> dateValue(int index) const;

    void setTextValue(int index, const std::optional<QString> &value);
    void setIntegerValue(int index, const std::optional<qint64> &value);
    void setFloatValue(int index, const std::optional<float> &value);
    void setBoolValue(int index, const std::optional<bool> &value);
    void setDateValue(int index, const std::optional<QDateTime> &value);

    // Relationship values for value(); overridden by the records that have a relationship.
    virtual QVariant relationshipValue(int index) const;
    // Called by relationship setters after the related records changed.
    void noteChanged();
    // Relationships link shared records only; a record made on the stack cannot take part.
    void warnNotShared() const;

private:
    friend class ModelContext;

    void setAttribute(int index, const QVariant &value);
    const QVariant &attribute(int index) const { return m_attributes[static_cast<size_t>(index)]; }
    // Its values are the store's as far as a change taken back goes: a saved row, or a new one whose
    // insert a save kept for the end of another program's lock.
    bool isSavedOrKept() const { return m_rowId.has_value() || m_insertKept; }
    // The properties a save writes for this saved row, as bits by property index: the attributes
    // whose values differ from those last loaded or saved, and every relationship.
    quint64 propertiesToWrite() const;
    // The records linked to this one, which follow it into a context on insert.
    virtual std::vector<std::shared_ptr<PersistentModel>> relatedRecords() const;
    // Breaks every relationship of this record (delete rule "nullify").
    virtual void nullifyRelationships();
    // The values as last loaded or saved, so a change the store could not take can be taken back.
    // Attribute values are copied on the first change after a save; relationships are kept whole
    // (their lists are shared until changed).
    void markSaved();
    void restoreSaved();
    virtual void keepSavedRelationships();
    virtual void restoreSavedRelationships();

    const EntitySchema &m_schema;
    std::vector<QVariant> m_attributes;
    std::optional<std::vector<QVariant>> m_savedAttributes; // set while a saved row has unsaved changes
    ModelContext *m_context = nullptr; // cleared by the context when it goes away
    std::optional<qint64> m_rowId;
    bool m_insertKept = false;
    bool m_deleted = false;
};

using PersistentModelPtr = std::shared_ptr<PersistentModel>;
