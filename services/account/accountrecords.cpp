#include "services/account/accountrecords.h"

namespace AccountRecords {

EncodeResult<QJsonObject> SignupRequest::encode(const JSONEncoder &) const
{
    return QJsonObject{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
}

DecodeResult<MeRequest> MeRequest::decode(const QJsonValue &value, const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        return MeRequest{reader.required<QString>(QStringLiteral("username"))};
    });
}

DecodeResult<DecodableModel> DecodableModel::decode(const QJsonValue &value, const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        DecodableModel model;
        model.token = reader.required<QString>(QStringLiteral("token"));
        model.user = reader.requiredRecord<MeRequest>(QStringLiteral("user"));
        return model;
    });
}

DecodeResult<DecodableErrorModel> DecodableErrorModel::decode(const QJsonValue &value,
                                                              const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        return DecodableErrorModel{reader.required<QString>(QStringLiteral("reason"))};
    });
}

} // namespace AccountRecords
