/*
 * Converts the account records to and from JSON. The sign-up body is written as a two-key object.
 * Each reply is read through a JSONObjectReader inside decodeCatching, and errors thrown there,
 * such as the too-long token, come back as a failed DecodeResult. Usernames and reasons go through
 * BackendText::name before they are kept.
 */
#include "services/account/accountrecords.h"

#include "data/records/backendtext.h"

namespace AccountRecords {

// The encoder is not used. The username is written as given: ProfileManager::signup lowercases it
// before it gets here.
EncodeResult<QJsonObject> SignupRequest::encode(const JSONEncoder &) const
{
    return QJsonObject{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
}

DecodeResult<MeRequest> MeRequest::decode(const QJsonValue &value, const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        return MeRequest{BackendText::name(reader.required<QString>(QStringLiteral("username")))};
    });
}

DecodeResult<DecodableModel> DecodableModel::decode(const QJsonValue &value, const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        DecodableModel model;
        // The token is checked before "user" is read, so a too-long token fails even when "user"
        // is also missing.
        model.token = reader.required<QString>(QStringLiteral("token"));
        // Cut short it would be a wrong token; one this long is no token at all.
        if (model.token.size() > BackendText::tokenLength)
            throw DecodingError::dataCorrupted(QStringLiteral("The token is too long."),
                                               {QStringLiteral("token")});
        // The nested object follows MeRequest::decode, so its username gets the same
        // BackendText::name treatment.
        model.user = reader.requiredRecord<MeRequest>(QStringLiteral("user"));
        return model;
    });
}

DecodeResult<DecodableErrorModel> DecodableErrorModel::decode(const QJsonValue &value,
                                                              const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        // ProfileManager passes the reason to localized() as a key.
        return DecodableErrorModel{BackendText::name(reader.required<QString>(QStringLiteral("reason")))};
    });
}

} // namespace AccountRecords
