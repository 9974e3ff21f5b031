/*
 * Builds the catalogue in memory from its JSON. fromJson reads countries first, then passes each
 * station through addStation, then copies the plain lists and checks the local streams. addStation
 * expands a station's short form into the full record, derives stable ids from the code with
 * name-based UUIDs, and keeps two hash indexes into m_stations in step with the list. addStation
 * looks up country names in m_countries, so countries must be loaded before stations. Lookups,
 * translation and the {self} substitution work on copies and leave the catalogue unchanged.
 */
#include "localbackend/catalogue.h"

#include <QFile>
#include <QJsonDocument>
#include <QUuid>
#include <algorithm>

namespace localbackend {
namespace {

// Identifiers are made from the station code, so they stay the same from run to run.
const QUuid stationNamespace(QStringLiteral("{6b1f7c0e-4d52-4a57-9c3e-2f0d8a51c7b4}"));
// Catalogue records carry one fixed creation date.
const QString catalogueDate = QStringLiteral("2024-01-15T10:00:00Z");

// A version 5 UUID hashes the namespace with the text, so the same text always gives the same id;
// stream ids hash "code#index", e.g. "abc#1" for the second stream of "abc".
QString idFor(const QString &text)
{
    return QUuid::createUuidV5(stationNamespace, text).toString(QUuid::WithoutBraces);
}

// Stores the text only when `error` is given, otherwise drops it, and always returns false.
bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The first stream (index 0) becomes the default one; a missing bitrate gives 0 and a missing type
// an empty string.
QJsonObject streamRecord(const QJsonObject &shortForm, const QString &stationId, const QString &code,
                         int index)
{
    return QJsonObject{
        {"id", idFor(code + QLatin1Char('#') + QString::number(index))},
        {"created_at", catalogueDate},
        {"updated_at", catalogueDate},
        {"bitrate", shortForm.value("bitrate").toInteger()},
        {"url", shortForm.value("url").toString()},
        {"is_active", true},
        {"is_default", index == 0},
        {"type", shortForm.value("type").toString()},
        {"station", QJsonObject{{"id", stationId}}},
    };
}

// Missing fields take defaults: mp3, 128 kbps, chords, 20 seconds per title; titles that are not
// strings become empty strings.
LocalStream localStreamFrom(const QJsonObject &object)
{
    LocalStream stream;
    stream.path = object.value("path").toString();
    stream.format = object.value("format").toString(QStringLiteral("mp3"));
    stream.bitrateKbps = object.value("bitrate").toInt(128);
    stream.music = object.value("music").toString(QStringLiteral("chords"));
    stream.name = object.value("name").toString();
    for (const QJsonValue &title : object.value("titles").toArray())
        stream.titles.append(title.toString());
    // titleAt divides by this value, so it is kept at 1 or more: 0 or -5 becomes 1.
    stream.secondsPerTitle = std::max(1, object.value("secondsPerTitle").toInt(20));
    return stream;
}

} // namespace

std::optional<Catalogue> Catalogue::fromJson(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Bad JSON and valid JSON that is not an object both fail here; in the second case parseError
    // holds no error.
    if (!document.isObject()) {
        setError(error, QStringLiteral("catalogue is not a JSON object: %1").arg(parseError.errorString()));
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    Catalogue catalogue;
    // Read before stations because addStation takes country names from m_countries; a missing key
    // gives an empty array and no countries.
    for (const QJsonValue &value : root.value("countries").toArray()) {
        const QJsonObject country = value.toObject();
        const QString code = country.value("code").toString();
        if (code.isEmpty()) {
            setError(error, QStringLiteral("a country has no code"));
            return std::nullopt;
        }
        // The name defaults to the code, search to the lowercased name, image to the code; e.g.
        // {"code":"de"} gives "de" for all three.
        const QString name = country.value("name").toString(code);
        QJsonObject record{
            {"name", name},
            {"search", country.value("search").toString(name.toLower())},
            {"image", country.value("image").toString(code)},
            {"code", code},
        };
        // Translations are kept only when they are an object; any other value is dropped.
        if (country.value("translations").isObject())
            record.insert("translations", country.value("translations"));
        catalogue.m_countries.append(record);
    }
    // One station that fails stops the whole read and passes its message on; a repeated code does
    // not fail, and the later station replaces the earlier one.
    for (const QJsonValue &value : root.value("stations").toArray()) {
        if (!catalogue.addStation(value.toObject(), error))
            return std::nullopt;
    }
    // Kept as written, without checks; a missing key gives an empty array.
    catalogue.m_links = root.value("links").toArray();
    catalogue.m_donations = root.value("donations").toArray();
    catalogue.m_update = root.value("update").toArray();
    for (const QJsonValue &value : root.value("localStreams").toArray()) {
        LocalStream stream = localStreamFrom(value.toObject());
        // e.g. "streams/a.mp3" is refused, while "/streams/a.mp3" is accepted.
        if (!stream.path.startsWith(QLatin1Char('/'))) {
            setError(error, QStringLiteral("a local stream path must start with /: %1").arg(stream.path));
            return std::nullopt;
        }
        catalogue.m_localStreams.append(stream);
    }
    return catalogue;
}

// Reads the catalogue from the Qt resources; a missing or broken file ends the process with qFatal
// instead of returning none.
Catalogue Catalogue::builtIn()
{
    QFile file(QStringLiteral(":/localbackend/catalogue.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the built-in catalogue is missing from the program");
    QString error;
    std::optional<Catalogue> catalogue = fromJson(file.readAll(), &error);
    if (!catalogue)
        qFatal("the built-in catalogue is broken: %s", qPrintable(error));
    return *catalogue;
}

Catalogue Catalogue::generated(int count)
{
    static const char *const genres[] = {"R&B", "Jazz", "Classical", "Ambient", "Rock", "Folk", "News",
                                         "Chill", "Disco", "Blues", "Techno", "Reggae"};
    static const char *const words[] = {"Lounge", "Radio", "FM", "Waves", "Nights", "Express", "Beats"};
    Catalogue catalogue = builtIn();
    QStringList countries;
    for (const QJsonValue &entry : std::as_const(catalogue.m_countries))
        countries.append(entry.toObject().value("code").toString());
    // Genres change fastest and the word advances once per full round of twelve genres: number 13
    // gives genre 1, word 1, "Jazz Radio 0013".
    for (int number = 0; number < count; ++number) {
        const QString name = QStringLiteral("%1 %2 %3")
                                 .arg(QLatin1String(genres[number % std::size(genres)]),
                                      QLatin1String(words[(number / std::size(genres)) % std::size(words)]))
                                 .arg(number, 4, 10, QLatin1Char('0'));
        // Countries are taken in turn from the built-in ones, with "us" when there are none; each
        // code differs by number, so no generated station replaces another.
        catalogue.addStation(QJsonObject{
            {"name", name},
            {"code", QStringLiteral("generated-%1").arg(number, 4, 10, QLatin1Char('0'))},
            {"country", countries.isEmpty() ? QStringLiteral("us") : countries.at(number % countries.size())},
            {"streams", QJsonArray{QJsonObject{{"url", "{self}/streams/tones.mp3"}, {"type", "mp3"}, {"bitrate", 128}}}},
        });
    }
    return catalogue;
}

// Both lookups go through the hash indexes and return a copy of the stored record, or none when
// the key is not indexed.
std::optional<QJsonObject> Catalogue::stationById(const QString &id) const
{
    const auto found = m_stationIndexById.constFind(id);
    return found == m_stationIndexById.cend() ? std::nullopt : std::optional(m_stations.at(*found));
}

std::optional<QJsonObject> Catalogue::stationByCode(const QString &code) const
{
    const auto found = m_stationIndexByCode.constFind(code);
    return found == m_stationIndexByCode.cend() ? std::nullopt : std::optional(m_stations.at(*found));
}

// Every check comes before any change, so a failed call leaves the catalogue as it was.
std::optional<QJsonObject> Catalogue::addStation(const QJsonObject &shortForm, QString *error)
{
    const QString name = shortForm.value("name").toString();
    const QString code = shortForm.value("code").toString();
    const QString country = shortForm.value("country").toString();
    const QJsonArray streams = shortForm.value("streams").toArray();
    if (name.isEmpty() || code.isEmpty() || country.isEmpty()) {
        setError(error, QStringLiteral("a station needs a name, a code and a country: %1").arg(code));
        return std::nullopt;
    }
    // The name is looked up now, in no language, and stored in the record; an unknown country
    // gives its code.
    const QString countryName = this->countryName(country);

    // An explicit id overrides the derived one, so two codes can share an id; stream ids still
    // derive from the code.
    const QString id = shortForm.value("id").toString(idFor(code));
    QJsonArray streamRecords;
    // One stream without a url fails the whole station.
    for (qsizetype index = 0; index < streams.size(); ++index) {
        const QJsonObject stream = streams.at(index).toObject();
        if (stream.value("url").toString().isEmpty()) {
            setError(error, QStringLiteral("a stream of %1 has no url").arg(code));
            return std::nullopt;
        }
        streamRecords.append(streamRecord(stream, id, code, int(index)));
    }
    QJsonObject record{
        {"is_active", true},
        {"created_at", catalogueDate},
        {"updated_at", catalogueDate},
        {"id", id},
        {"image_is_local", false},
        {"country_name", countryName},
        {"name", name},
        {"code", code},
        {"country", country},
        {"country_image", country},
        {"streams", streamRecords},
    };
    // metadata and regex are copied only when they are strings; other types are dropped.
    for (const char *optional : {"metadata", "regex"}) {
        if (shortForm.value(optional).isString())
            record.insert(optional, shortForm.value(optional));
    }

    // A station with the same code is replaced in place and keeps its position. The old id's index
    // entry is removed only when it points at this slot, since another station may hold that id;
    // the new id is indexed only when no station holds it yet.
    if (const auto existing = m_stationIndexByCode.constFind(code); existing != m_stationIndexByCode.cend()) {
        QJsonObject &replaced = m_stations[*existing];
        const QString replacedId = replaced.value("id").toString();
        if (m_stationIndexById.value(replacedId, -1) == *existing)
            m_stationIndexById.remove(replacedId);
        replaced = record;
        if (!m_stationIndexById.contains(id))
            m_stationIndexById.insert(id, *existing);
        return record;
    }
    // The new position is the list's size before the append; the code always indexes it, the id
    // only when the id is new.
    m_stationIndexByCode.insert(code, m_stations.size());
    if (!m_stationIndexById.contains(id)) // the first station with an id is the one found by it
        m_stationIndexById.insert(id, m_stations.size());
    m_stations.append(record);
    return record;
}

// The first country with a matching code wins; a translated record without a name falls back to
// the code.
QString Catalogue::countryName(const QString &code, const QString &language) const
{
    for (const QJsonValue &entry : m_countries) {
        if (entry.toObject().value("code").toString() == code)
            return inLanguage(entry.toObject(), language).value("name").toString(code);
    }
    return code;
}

// Entries that are not objects pass through unchanged.
QJsonArray Catalogue::inLanguage(const QJsonArray &list, const QString &language)
{
    QJsonArray translated;
    for (const QJsonValue &entry : list)
        translated.append(entry.isObject() ? QJsonValue(inLanguage(entry.toObject(), language)) : entry);
    return translated;
}

// The record is a copy, so take removes translations only from it; translated fields overwrite
// their namesakes and the other fields stay. E.g. {"name":"A","translations":{"ru":{"name":"B"}}}
// gives name B for "ru" and A for any other language, neither with translations.
QJsonObject Catalogue::inLanguage(QJsonObject record, const QString &language)
{
    const QJsonObject translation =
        record.take(QStringLiteral("translations")).toObject().value(language).toObject();
    for (auto field = translation.begin(); field != translation.end(); ++field)
        record.insert(field.key(), field.value());
    return record;
}

// Only a leading {self} is replaced: with baseAddress "base", "{self}/streams/tones.mp3" becomes
// "base/streams/tones.mp3"; other urls and fields stay as they are.
QJsonObject Catalogue::withSelfAddress(QJsonObject station, const QString &baseAddress)
{
    static const QString self = QStringLiteral("{self}");
    QJsonArray streams = station.value("streams").toArray();
    for (qsizetype index = 0; index < streams.size(); ++index) {
        QJsonObject stream = streams.at(index).toObject();
        QString url = stream.value("url").toString();
        if (url.startsWith(self)) {
            stream.insert("url", url.replace(0, self.size(), baseAddress));
            streams.replace(index, stream);
        }
    }
    station.insert("streams", streams);
    return station;
}

} // namespace localbackend
