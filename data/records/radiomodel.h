#pragma once

#include "data/json/jsoncoding.h"
#include "data/records/radioitemmodel.h"

#include <QList>
#include <QString>

// Paging numbers of one station search page.
struct RadioMetadataModel
{
    qint64 total = 0;
    qint64 page = 0;
    qint64 per = 0; // page size

    static DecodeResult<RadioMetadataModel> decode(const QJsonValue &value, const JSONDecoder &decoder);
    bool operator==(const RadioMetadataModel &) const = default;
};

// One page of the station search reply; decoded only. One bad station fails the whole page.
struct RadioModel
{
    QString search; // the search text as the backend echoes it
    QList<RadioItemPtr> items;
    RadioMetadataModel metadata;

    static DecodeResult<RadioModel> decode(const QJsonValue &value, const JSONDecoder &decoder);
    // A page asked for `maxItems` stations: the items after the first `maxItems` are not read.
    static DecodeResult<RadioModel> decode(const QJsonValue &value, const JSONDecoder &decoder,
                                           qsizetype maxItems);
    static DecodeResult<RadioModel> decode(const QByteArray &json, const JSONDecoder &decoder,
                                           qsizetype maxItems);
};
