/*
 * Maps one country entry to and from JSON and supplies the fixed leading entry for every country.
 * Decoding bounds each text through BackendText. Encoding writes the stored fields back unchanged.
 */
#include "data/records/countryitemmodel.h"

#include "data/records/backendtext.h"
#include "data/util/localization.h"

const CountryItemModel &CountryItemModel::all()
{
    // A function-local static is built once, on the first call, so the name is localized then and
    // kept for the life of the process.
    static const CountryItemModel entry{localized("All"), QStringLiteral("all"), QStringLiteral("all"),
                                        QStringLiteral("all")};
    return entry;
}

DecodeResult<CountryItemModel> CountryItemModel::decode(const QJsonValue &value, const JSONDecoder &decoder)
{
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        CountryItemModel country;
        country.name = BackendText::name(reader.required<QString>(QStringLiteral("name")));
        // Search words are cut to searchWordsLength (1000 units) but not cleaned.
        country.search = BackendText::truncated(reader.required<QString>(QStringLiteral("search")),
                                                BackendText::searchWordsLength);
        // An image address longer than 8192 units is stored as an empty text.
        country.image = BackendText::address(reader.required<QString>(QStringLiteral("image")));
        country.code = BackendText::code(reader.required<QString>(QStringLiteral("code")));
        return country;
    });
}

EncodeResult<QJsonObject> CountryItemModel::encode(const JSONEncoder &) const
{
    // All four keys are always written; the encoder is not used.
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("search"), search},
                       {QStringLiteral("image"), image},
                       {QStringLiteral("code"), code}};
}

size_t qHash(const CountryItemModel &country, size_t seed) noexcept
{
    // Hashes all four fields to agree with the defaulted equality, even though id() is only the
    // code.
    return qHashMulti(seed, country.name, country.search, country.image, country.code);
}
