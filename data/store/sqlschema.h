#pragma once

#include "data/store/entityschema.h"

#include <QString>
#include <QStringList>

// How record types map onto SQLite tables. Every name comes from the compiled-in schemas.
namespace SqlSchema {

// Primary key column of every table; its value is the record's persistent identifier.
inline constexpr const char *primaryKeyColumn = "_pk";

QString quoted(const QString &identifier);
QString tableName(const EntitySchema &schema);

struct Column
{
    QString name;
    QString type;
};

// The columns of one record type besides the primary key: one per stored property (a to-one
// relationship holds the related row's key, a to-many one a "list present" flag), plus the
// position of a record in the list of its to-one owner.
QList<Column> columns(const EntitySchema &schema);
QString positionColumn(const PropertySchema &toOne);

} // namespace SqlSchema
