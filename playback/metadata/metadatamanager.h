#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// Reads the current artist and title of a station from a side channel the station names (an HTTP
// page or a WebSocket searched with a regular expression, or the DATERANGE attributes of an HLS
// playlist), for stations whose stream does not carry them.
class MetadataManager : public QObject
{
    Q_OBJECT

public:
    // A station's side-channel descriptor and the expression that finds the title in it.
    struct CustomMetadata
    {
        QString url;
        QString regex;

        friend bool operator==(const CustomMetadata &, const CustomMetadata &) = default;
    };

    // The kind of side channel in use, with what that kind needs.
    class TypeMetadata
    {
    public:
        enum class Kind { hls, http, wss, none };

        static TypeMetadata hls(std::optional<QUrl> playlist);
        static TypeMetadata http(CustomMetadata metadata);
        static TypeMetadata wss(CustomMetadata metadata);
        static TypeMetadata none();

        // The channel for a station: `none` without a descriptor, `http` for an address that
        // begins with "http" (also "https"), `wss` for one beginning with "wss", `hls` (the
        // descriptor as the master playlist) when the stream itself is HLS, else `none`.
        static TypeMetadata forStation(const std::optional<CustomMetadata> &metadata, bool isHLS);

        Kind kind() const { return m_kind; }
        // The master playlist of an `hls` channel (none when the descriptor is no URL).
        std::optional<QUrl> playlist() const { return m_playlist; }
        // The descriptor of an `http` or `wss` channel.
        std::optional<CustomMetadata> metadata() const { return m_metadata; }

        QString description() const;

        friend bool operator==(const TypeMetadata &, const TypeMetadata &) = default;

    private:
        Kind m_kind = Kind::none;
        std::optional<QUrl> m_playlist;
        std::optional<CustomMetadata> m_metadata;
    };

    using FetchCompletion = std::function<void(std::optional<QString>)>;

    static MetadataManager *shared();
    MetadataManager();

    TypeMetadata typeMetadata() const { return m_typeMetadata; }

    // Asks the channel of `kind` for the current "artist-title" text. `completion` runs on a later
    // turn of the main loop, with nothing when the channel has nothing; it is skipped when
    // `context` is gone by then.
    void fetch(const TypeMetadata &kind, QObject *context, FetchCompletion completion);

    // Keeps the part before the first " | " that is not empty; a text without one stays whole.
    static QString cutAtStationName(const QString &text);

private:
    void setTypeMetadata(const TypeMetadata &kind);
    void readChannel(std::function<void(const QString &)> reply);

    TypeMetadata m_typeMetadata;
};
