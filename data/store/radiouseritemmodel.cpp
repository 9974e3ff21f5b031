/*
 * Registers the own-station record with the store and converts it to and from the backend's JSON.
 * decode builds a new record through the typed setters and passes its texts through BackendText
 * helpers. encode writes every key, null where a value is absent, and fills any absent date with a
 * single timestamp taken at the start.
 */
#include "data/store/radiouseritemmodel.h"

#include "data/records/backendtext.h"

const EntitySchema &RadioUserItemModel::entitySchema()
{
    // This order must match the Property enum in the header, because the accessors index
    // attributes by that enum.
    static const EntitySchema schema{
        "RadioUserItemModel",
        {
            {"created_at", PropertyKind::Date},
            {"updated_at", PropertyKind::Date},
            {"ids", PropertyKind::Text},
            {"name", PropertyKind::Text},
            {"stream", PropertyKind::Text},
            {"isRemoved", PropertyKind::Bool},
            {"syncDate", PropertyKind::Date},
            {"order", PropertyKind::Integer},
        },
        [] { return std::make_shared<RadioUserItemModel>(); },
    };
    return schema;
}

RadioUserItemModel::RadioUserItemModel()
    : PersistentModel(entitySchema())
{}

DecodeResult<RadioUserItemModelPtr> RadioUserItemModel::decode(const QJsonValue &value,
                                                               const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        // The record is not inserted into any context, so the setters report no change to a store.
        auto station = std::make_shared<RadioUserItemModel>();
        station->setStream(BackendText::address(reader.lenient<QString>(QStringLiteral("stream"))));
        station->setName(BackendText::name(reader.lenient<QString>(QStringLiteral("name"))));
        station->setIds(BackendText::code(reader.lenient<QString>(QStringLiteral("ids"))));
        station->setIsRemoved(reader.lenient<bool>(QStringLiteral("isremoved")));
        station->setUpdated_at(reader.required<QDateTime>(QStringLiteral("updatedat")));
        station->setCreated_at(reader.required<QDateTime>(QStringLiteral("createdat")));
        station->setSyncDate(reader.required<QDateTime>(QStringLiteral("modificationdate")));
        // The backend's keys are lowercase without underscores and differ from the property names,
        // for example "modificationdate" for syncDate.
        station->setOrder(reader.lenient<qint64>(QStringLiteral("order")));
        return station;
    });
}

namespace {

template<typename V>
QJsonValue valueOrNull(const std::optional<V> &value)
{
    // An absent value becomes an explicit JSON null, so the key is still present.
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

EncodeResult<QJsonObject> RadioUserItemModel::encode(const JSONEncoder &) const
{
    // A single timestamp means that absent dates in one object all carry the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QJsonObject object;
    object.insert(QStringLiteral("stream"), valueOrNull(stream()));
    object.insert(QStringLiteral("name"), valueOrNull(name()));
    object.insert(QStringLiteral("ids"), valueOrNull(ids()));
    object.insert(QStringLiteral("isremoved"), valueOrNull(isRemoved()));
    object.insert(QStringLiteral("order"), valueOrNull(order()));
    // The setters already keep dates in UTC to the millisecond; only absent dates fall back to
    // now.
    object.insert(QStringLiteral("createdat"), formatInternetDateTime(created_at().value_or(now)));
    object.insert(QStringLiteral("updatedat"), formatInternetDateTime(updated_at().value_or(now)));
    object.insert(QStringLiteral("modificationdate"), formatInternetDateTime(syncDate().value_or(now)));
    return object;
}
