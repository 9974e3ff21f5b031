/*
 * Decodes and encodes the logo of one own station. A Base64 text too long to stand for a picture
 * within the picture size limit is refused.
 */
#include "data/records/imagemodel.h"

#include "data/net/answerlimits.h"
#include "data/records/backendtext.h"

DecodeResult<ImageModel> ImageModel::decode(const QJsonValue &value, const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        ImageModel logo;
        logo.image = reader.required<QString>(QStringLiteral("image"));
        // Base64 takes four characters for every three bytes.
        if (logo.image.size() > (AnswerLimits::picture + 2) / 3 * 4) {
            // Thrown inside decodeCatching, so this logo's decoding fails with the "image" path.
            throw DecodingError::dataCorrupted(QStringLiteral("The logo is larger than a picture may be."),
                                               {QStringLiteral("image")});
        }
        // The station's ids is cut like any code, to 128 units.
        logo.name = BackendText::code(reader.required<QString>(QStringLiteral("name")));
        return logo;
    });
}

EncodeResult<QJsonObject> ImageModel::encode(const JSONEncoder &) const
{
    // The image text is written back exactly as it is held.
    return QJsonObject{{QStringLiteral("image"), image}, {QStringLiteral("name"), name}};
}
