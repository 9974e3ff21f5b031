/*
 * Derives SQLite names and column lists from the compiled-in record schemas: names are wrapped in
 * double quotes, and each property becomes one typed column, or two for a to-one relationship.
 */
#include "data/store/sqlschema.h"

namespace SqlSchema {

QString quoted(const QString &identifier)
{
    // Quoting only wraps the name and escapes nothing, so a name holding a double quote would
    // break the identifier; the assertion stops that in debug builds.
    Q_ASSERT(!identifier.contains(QLatin1Char('"')));
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

QString tableName(const EntitySchema &schema)
{
    return quoted(QString::fromUtf8(schema.name));
}

QString positionColumn(const PropertySchema &toOne)
{
    return QString::fromUtf8(toOne.name) + QStringLiteral("_position");
}

QList<Column> columns(const EntitySchema &schema)
{
    QList<Column> result;
    for (const PropertySchema &property : schema.properties) {
        const QString name = QString::fromUtf8(property.name);
        switch (property.kind) {
        case PropertyKind::Text:
            result.append({name, QStringLiteral("TEXT")});
            break;
        case PropertyKind::Float:
            result.append({name, QStringLiteral("REAL")});
            break;
        case PropertyKind::Integer:
        case PropertyKind::Bool:
        case PropertyKind::Date:
        case PropertyKind::ToMany:
            result.append({name, QStringLiteral("INTEGER")});
            break;
        case PropertyKind::ToOne:
            result.append({name, QStringLiteral("INTEGER")});
            // A to-one property adds a second INTEGER column right after its own, named by
            // positionColumn; for example, owner is followed by owner_position.
            result.append({positionColumn(property), QStringLiteral("INTEGER")});
            break;
        }
    }
    return result;
}

} // namespace SqlSchema
