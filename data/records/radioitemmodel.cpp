/*
 * Builds shared stations from backend JSON and writes them back. Decoding reads required keys
 * strictly and lenient keys into optionals, bounds texts through BackendText, decodes streams as
 * records and sets createdByUser to false. Encoding mirrors those keys, leaves out absent
 * optionals and prefixes any failure with the key or stream index it came from.
 */
#include "data/records/radioitemmodel.h"

#include "data/records/backendtext.h"

namespace {

// Dates take the encoder's date form; a failure is rethrown with the key prepended, so the error
// names the field.
void insertDate(QJsonObject &object, const QString &key, const QDateTime &date, const JSONEncoder &encoder)
{
    try {
        object.insert(key, encoder.encodeDate(date));
    } catch (const EncodingError &error) {
        throw error.prependingPath(key);
    }
}

template<typename T>
void insertIfPresent(QJsonObject &object, const QString &key, const std::optional<T> &value)
{
    // An absent value writes no key at all rather than a null.
    if (value) {
        object.insert(key, *value);
    }
}

} // namespace

RadioItemModel::RadioItemModel(Fields fields)
    : m_fields(std::move(fields))
{}

RadioItemPtr RadioItemModel::create(Fields fields)
{
    // Every station is made through make_shared, so lists, the player and the settings all share
    // one object.
    return std::make_shared<RadioItemModel>(std::move(fields));
}

DecodeResult<RadioItemPtr> RadioItemModel::decode(const QJsonValue &value, const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        Fields fields;
        fields.is_active = reader.required<bool>(QStringLiteral("is_active"));
        fields.created_at = reader.required<QDateTime>(QStringLiteral("created_at"));
        // created_at is required, while updated_at is read leniently into an optional.
        fields.updated_at = reader.lenient<QDateTime>(QStringLiteral("updated_at"));
        fields.id = BackendText::code(reader.required<QString>(QStringLiteral("id")));
        fields.image_is_local = reader.required<bool>(QStringLiteral("image_is_local"));
        // The optional overload of name() keeps an absent country name absent.
        fields.country_name = BackendText::name(reader.lenient<QString>(QStringLiteral("country_name")));
        fields.name = BackendText::name(reader.required<QString>(QStringLiteral("name")));
        fields.code = BackendText::code(reader.required<QString>(QStringLiteral("code")));
        fields.country = BackendText::code(reader.required<QString>(QStringLiteral("country")));
        fields.country_image =
            BackendText::address(reader.required<QString>(QStringLiteral("country_image")));
        fields.streams = reader.requiredRecordArray<RadioStreamModel>(QStringLiteral("streams"));
        fields.order = reader.lenient<qint64>(QStringLiteral("order"));
        fields.modificationdate = reader.lenient<QDateTime>(QStringLiteral("modificationdate"));
        fields.isremoved = reader.lenient<bool>(QStringLiteral("isremoved"));
        // Metadata and regex use the optional address(): one over 8192 units becomes absent.
        fields.metadata = BackendText::address(reader.lenient<QString>(QStringLiteral("metadata")));
        fields.regex = BackendText::address(reader.lenient<QString>(QStringLiteral("regex")));
        // Never read from JSON, so a decoded station is never user-created.
        fields.createdByUser = false;
        return create(std::move(fields));
    });
}

EncodeResult<QJsonObject> RadioItemModel::encode(const JSONEncoder &encoder) const
{
    return encodeCatching([&] {
        const Fields &f = m_fields;
        QJsonObject object;
        object.insert(QStringLiteral("is_active"), f.is_active);
        insertDate(object, QStringLiteral("created_at"), f.created_at, encoder);
        if (f.updated_at) {
            insertDate(object, QStringLiteral("updated_at"), *f.updated_at, encoder);
        }
        object.insert(QStringLiteral("id"), f.id);
        object.insert(QStringLiteral("image_is_local"), f.image_is_local);
        insertIfPresent(object, QStringLiteral("country_name"), f.country_name);
        object.insert(QStringLiteral("name"), f.name);
        object.insert(QStringLiteral("code"), f.code);
        object.insert(QStringLiteral("country"), f.country);
        object.insert(QStringLiteral("country_image"), f.country_image);
        QJsonArray streams;
        // An index loop, so that a failure can name the stream's position.
        for (qsizetype index = 0; index < f.streams.size(); ++index) {
            const RadioStreamPtr &stream = f.streams.at(index);
            // Null entries are skipped, so the written array can be shorter. With [a, null, b],
            // two objects are written, and a failure in b is reported at "[2]", its index in
            // `streams`.
            if (!stream) {
                continue;
            }
            const EncodeResult<QJsonObject> encoded = stream->encode(encoder);
            if (!encoded) {
                // The index is prepended first and "streams" second, so the path reads streams,
                // then the index, then the stream's own path.
                throw encoded.error()
                    .prependingPath(QStringLiteral("[%1]").arg(index))
                    .prependingPath(QStringLiteral("streams"));
            }
            streams.append(encoded.value());
        }
        // The "streams" key is written even when there are no streams.
        object.insert(QStringLiteral("streams"), streams);
        insertIfPresent(object, QStringLiteral("order"), f.order);
        if (f.modificationdate) {
            insertDate(object, QStringLiteral("modificationdate"), *f.modificationdate, encoder);
        }
        insertIfPresent(object, QStringLiteral("isremoved"), f.isremoved);
        insertIfPresent(object, QStringLiteral("metadata"), f.metadata);
        insertIfPresent(object, QStringLiteral("regex"), f.regex);
        return object;
    });
}
