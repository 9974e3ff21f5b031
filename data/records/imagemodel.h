#pragma once

#include "data/json/jsoncoding.h"

#include <QString>

// The logo of one own station as it travels to and from the backend.
struct ImageModel
{
    QString image; // the PNG file, Base64 (standard alphabet, padded, no line breaks)
    QString name;  // the `ids` of the station it belongs to

    static DecodeResult<ImageModel> decode(const QJsonValue &value, const JSONDecoder &decoder);
    EncodeResult<QJsonObject> encode(const JSONEncoder &encoder) const;

    bool operator==(const ImageModel &) const = default;
};
