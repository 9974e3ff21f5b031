#pragma once

#include "data/json/jsoncoding.h"

#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <cstddef>

// One entry of the backend's country list. All four keys are required text.
struct CountryItemModel
{
    QString name;   // shown for the country
    QString search; // "all" for the leading entry
    QString image;  // "all" for the leading entry
    QString code;   // the station search's country filter

    // The leading entry that stands for every country: code "all", name localized("All").
    static const CountryItemModel &all();

    static DecodeResult<CountryItemModel> decode(const QJsonValue &value, const JSONDecoder &decoder);
    // Writes "name", "search", "image", "code".
    EncodeResult<QJsonObject> encode(const JSONEncoder &encoder) const;

    const QString &id() const { return code; }

    bool operator==(const CountryItemModel &) const = default;
};

size_t qHash(const CountryItemModel &country, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(CountryItemModel)
