#include "data/records/radiomodel.h"

DecodeResult<RadioMetadataModel> RadioMetadataModel::decode(const QJsonValue &value,
                                                            const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        RadioMetadataModel metadata;
        metadata.total = reader.required<qint64>(QStringLiteral("total"));
        metadata.page = reader.required<qint64>(QStringLiteral("page"));
        metadata.per = reader.required<qint64>(QStringLiteral("per"));
        return metadata;
    });
}

DecodeResult<RadioModel> RadioModel::decode(const QJsonValue &value, const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        RadioModel page;
        page.search = reader.required<QString>(QStringLiteral("search"));
        page.items = reader.requiredRecordArray<RadioItemModel>(QStringLiteral("items"));
        page.metadata = reader.requiredRecord<RadioMetadataModel>(QStringLiteral("metadata"));
        return page;
    });
}
