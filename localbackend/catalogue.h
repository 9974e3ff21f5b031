#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace localbackend {

// A stream that the backend serves itself from audio it makes at start.
struct LocalStream
{
    QString path;   // "/streams/tones.mp3"
    QString format; // "mp3" or "aac"
    int bitrateKbps = 128;
    QString music;      // "chords" or "chimes": which generated piece
    QString name;       // sent as icy-name
    QStringList titles; // "Artist - Title" texts, one after the other as the piece goes on
    int secondsPerTitle = 20;
};

// The stations, countries and lists the backend serves, read from a catalogue file. Stations are
// kept in the JSON form of the backend's station records; stream addresses may start with
// "{self}", which stands for the backend's own address. A country, link or donation may carry
// "translations": {"ru": {"name": ..., ...}}, whose fields replace its own in that language.
class Catalogue
{
public:
    // Reads the catalogue file's JSON; on failure gives none and sets `error`.
    static std::optional<Catalogue> fromJson(const QByteArray &json, QString *error = nullptr);
    // The catalogue that comes with the program (localbackend/catalogue.json).
    static Catalogue builtIn();
    // The built-in catalogue with `count` more stations made up from genre names ("R&B Lounge
    // 0042"), spread over its countries, each on the backend's own stream; the backend draws a
    // logo for every code. For trying long lists and paging.
    static Catalogue generated(int count);

    const QList<QJsonObject> &stations() const { return m_stations; }
    // The lists as served in `language` ("ru", "en"...): without translations, as written.
    QJsonArray countries(const QString &language = QString()) const
    {
        return inLanguage(m_countries, language);
    }
    const QJsonArray &links() const { return m_links; }
    const QJsonArray &donations() const { return m_donations; }
    // The name of the country with this code in `language`; the code when the country is unknown.
    QString countryName(const QString &code, const QString &language = QString()) const;

    // The records of `list` with the fields of their translation into `language` in place of their
    // own, and without the translations.
    static QJsonArray inLanguage(const QJsonArray &list, const QString &language);
    static QJsonObject inLanguage(QJsonObject record, const QString &language);
    // The update check's reply: [{"value": build number text, "descr": text}].
    const QJsonArray &update() const { return m_update; }
    const QList<LocalStream> &localStreams() const { return m_localStreams; }

    // The station record with this `id` or `code`; none when unknown.
    std::optional<QJsonObject> stationById(const QString &id) const;
    std::optional<QJsonObject> stationByCode(const QString &code) const;

    // Adds a station given in the catalogue file's short form (name, code, country, streams with
    // url, type and bitrate; metadata and regex optional); replaces one with the same code.
    // Returns the full record, or none when a required field is missing.
    std::optional<QJsonObject> addStation(const QJsonObject &shortForm, QString *error = nullptr);

    // The record with "{self}" in its stream addresses replaced by `baseAddress`.
    static QJsonObject withSelfAddress(QJsonObject station, const QString &baseAddress);

private:
    QList<QJsonObject> m_stations;
    // Positions in m_stations, for catalogues of tens of thousands of stations.
    QHash<QString, qsizetype> m_stationIndexById;
    QHash<QString, qsizetype> m_stationIndexByCode;
    QJsonArray m_countries;
    QJsonArray m_links;
    QJsonArray m_donations;
    QJsonArray m_update;
    QList<LocalStream> m_localStreams;
};

} // namespace localbackend
