#include "data/records/imagemodel.h"

DecodeResult<ImageModel> ImageModel::decode(const QJsonValue &value, const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        ImageModel logo;
        logo.image = reader.required<QString>(QStringLiteral("image"));
        logo.name = reader.required<QString>(QStringLiteral("name"));
        return logo;
    });
}

EncodeResult<QJsonObject> ImageModel::encode(const JSONEncoder &) const
{
    return QJsonObject{{QStringLiteral("image"), image}, {QStringLiteral("name"), name}};
}
