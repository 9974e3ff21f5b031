#pragma once

#include <QList>
#include <functional>
#include <memory>

class PersistentModel;

// The kinds of value a stored property can hold. Every stored property is optional.
enum class PropertyKind {
    Text,    // QString
    Integer, // qint64
    Float,   // float
    Bool,    // bool
    Date,    // QDateTime in UTC, kept to the millisecond
    ToOne,   // a relationship to one record
    ToMany,  // a relationship to an ordered list of records
};

struct PropertySchema
{
    const char *name; // the stored name; also the column name and the list-model role name
    PropertyKind kind;
};

// Describes one record type of the store: its table and its stored properties, in declared order.
// Schemas are compiled in; no table or column name ever comes from outside.
struct EntitySchema
{
    const char *name;
    QList<PropertySchema> properties;
    // Makes an empty record of this type (every property absent), used when rows are loaded.
    std::function<std::shared_ptr<PersistentModel>()> make;

    int indexOf(const char *propertyName) const;
};

// The record types of the store, in the order the container creates them.
const QList<const EntitySchema *> &allEntitySchemas();
