/*
 * Decodes Last.fm's JSON answers into the client's records. Each decoder reads its fields through
 * a JSONObjectReader inside decodeCatching. A required field that is missing or of the wrong type
 * makes that decode fail, and decodeReply relies on this to fall back from the expected record to
 * the error record.
 */
#include "services/lastfm/lastfmrecords.h"

namespace LastFMRecords {

DecodeResult<TokenModel> TokenModel::decode(const QJsonValue &value, const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        return TokenModel{reader.required<QString>(QStringLiteral("token"))};
    });
}

DecodeResult<SessionSubModel> SessionSubModel::decode(const QJsonValue &value, const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        return SessionSubModel{reader.required<QString>(QStringLiteral("name")),
                               reader.required<QString>(QStringLiteral("key"))};
    });
}

DecodeResult<SessionModel> SessionModel::decode(const QJsonValue &value, const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        // The session answer nests the name and key one level down, under "session".
        return SessionModel{reader.requiredRecord<SessionSubModel>(QStringLiteral("session"))};
    });
}

DecodeResult<ErrorModel> ErrorModel::decode(const QJsonValue &value, const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        // Both fields are required, so a body with only a message does not decode as an error
        // record.
        return ErrorModel{reader.required<QString>(QStringLiteral("message")),
                          reader.required<int>(QStringLiteral("error"))};
    });
}

} // namespace LastFMRecords
