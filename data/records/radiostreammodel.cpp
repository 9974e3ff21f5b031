/*
 * Defines one radio stream record: how it is built from `Fields`, decoded from and encoded to
 * JSON, and how its editable properties report changes. decode fills a `Fields` value from a JSON
 * object and passes it to create, which wraps the constructor in a shared pointer. encode writes
 * the same keys back. Each setter stores its value and emits its signal only when the value
 * differs. The bitrate and type setters also emit the quality-label signal, because qualityLabel
 * is computed from those two fields.
 */
#include "data/records/radiostreammodel.h"

#include "data/records/backendtext.h"

#include <array>

// Each text and date is moved out of `fields` and the constructor checks nothing, so any values,
// an empty id included, are kept as given.
RadioStreamModel::RadioStreamModel(Fields fields, QObject *parent)
    : QObject(parent)
    , m_id(std::move(fields.id))
    , m_createdAt(std::move(fields.created_at))
    , m_updatedAt(std::move(fields.updated_at))
    , m_stationId(std::move(fields.stationId))
    , m_bitrate(fields.bitrate)
    , m_url(std::move(fields.url))
    , m_isActive(fields.is_active)
    , m_isDefault(fields.is_default)
    , m_type(std::move(fields.type))
{}

RadioStreamPtr RadioStreamModel::create(Fields fields)
{
    // The object gets no QObject parent, so the shared pointer alone decides how long it lives.
    return std::make_shared<RadioStreamModel>(std::move(fields));
}

DecodeResult<RadioStreamPtr> RadioStreamModel::decode(const QJsonValue &value, const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        // The required keys are read in this order, and the first one the reader rejects fails the
        // whole decode. "id" and "type" go through BackendText::code and "url" through
        // BackendText::address before they are stored.
        const JSONObjectReader reader(value, decoder);
        Fields fields;
        fields.id = BackendText::code(reader.required<QString>(QStringLiteral("id")));
        fields.created_at = reader.required<QDateTime>(QStringLiteral("created_at"));
        fields.updated_at = reader.required<QDateTime>(QStringLiteral("updated_at"));
        fields.bitrate = reader.required<qint64>(QStringLiteral("bitrate"));
        fields.url = BackendText::address(reader.required<QString>(QStringLiteral("url")));
        fields.is_active = reader.required<bool>(QStringLiteral("is_active"));
        fields.is_default = reader.required<bool>(QStringLiteral("is_default"));
        fields.type = BackendText::code(reader.required<QString>(QStringLiteral("type")));
        // The owning station as {"id": "..."}; anything else names no station.
        const auto station = reader.lenient<QJsonObject>(QStringLiteral("station"));
        // stationId stays empty when "station" is missing, is not an object, or holds a non-string
        // id such as {"id": 7}.
        if (station && station->value(QStringLiteral("id")).isString()) {
            fields.stationId = BackendText::code(station->value(QStringLiteral("id")).toString());
        }
        return create(std::move(fields));
    });
}

EncodeResult<QJsonObject> RadioStreamModel::encode(const JSONEncoder &encoder) const
{
    return encodeCatching([&] {
        QJsonObject object;
        object.insert(QStringLiteral("id"), m_id);
        // Each date is encoded in its own try block, so an encoding failure names its key in the
        // error path, e.g. "created_at".
        try {
            object.insert(QStringLiteral("created_at"), encoder.encodeDate(m_createdAt));
        } catch (const EncodingError &error) {
            throw error.prependingPath(QStringLiteral("created_at"));
        }
        try {
            object.insert(QStringLiteral("updated_at"), encoder.encodeDate(m_updatedAt));
        } catch (const EncodingError &error) {
            throw error.prependingPath(QStringLiteral("updated_at"));
        }
        object.insert(QStringLiteral("bitrate"), m_bitrate);
        object.insert(QStringLiteral("url"), m_url);
        object.insert(QStringLiteral("is_active"), m_isActive);
        object.insert(QStringLiteral("is_default"), m_isDefault);
        object.insert(QStringLiteral("type"), m_type);
        // The station object is always written, so a stream with an empty stationId encodes as
        // {"id": ""}.
        object.insert(QStringLiteral("station"), QJsonObject{{QStringLiteral("id"), m_stationId}});
        return object;
    });
}

void RadioStreamModel::setBitrate(qint64 bitrate)
{
    if (m_bitrate == bitrate) {
        return;
    }
    m_bitrate = bitrate;
    emit bitrateChanged();
    // The quality label is computed from the bitrate, so a new bitrate also signals a possible new
    // label.
    emit qualityLabelChanged();
}

void RadioStreamModel::setUrl(const QString &url)
{
    if (m_url == url) {
        return;
    }
    m_url = url;
    emit urlChanged();
}

void RadioStreamModel::setIs_active(bool active)
{
    if (m_isActive == active) {
        return;
    }
    m_isActive = active;
    emit is_activeChanged();
}

void RadioStreamModel::setIs_default(bool isDefault)
{
    if (m_isDefault == isDefault) {
        return;
    }
    m_isDefault = isDefault;
    emit is_defaultChanged();
}

void RadioStreamModel::setType(const QString &type)
{
    if (m_type == type) {
        return;
    }
    m_type = type;
    emit typeChanged();
    // The label also depends on the type, so a new type signals it as well.
    emit qualityLabelChanged();
}

std::optional<QString> RadioStreamModel::qualityLabel() const
{
    static const std::array<QString, 3> labelledTypes{QStringLiteral("flac"), QStringLiteral("mp3"),
                                                      QStringLiteral("aac")};
    // The match is exact and case-sensitive. For example, type "mp3" with bitrate 128 gives "MP3
    // 128 kbps", while type "MP3" or bitrate 0 gives no label.
    const bool labelled =
        std::find(labelledTypes.begin(), labelledTypes.end(), m_type) != labelledTypes.end();
    if (!labelled || m_bitrate == 0) {
        return std::nullopt;
    }
    return QStringLiteral("%1 %2 kbps").arg(m_type.toUpper()).arg(m_bitrate);
}
