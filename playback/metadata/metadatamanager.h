#pragma once

#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

// Reads the current artist and title of a station from a side channel the station names (an HTTP
// page or a WebSocket searched with a regular expression, or the DATERANGE attributes of an HLS
// playlist), for stations whose stream does not carry them.
class WebSocketManager;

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
    ~MetadataManager() override;

    TypeMetadata typeMetadata() const { return m_typeMetadata; }
    // The open connection of a `wss` channel; null for the other kinds.
    WebSocketManager *webSocket() const { return m_webSocket; }

    // Asks the channel of `kind` for the current "artist-title" text. `completion` runs on a later
    // turn of the main loop, with nothing when the channel has nothing; it is skipped when
    // `context` is gone by then.
    //
    // A channel is read once at a time: a call that comes while the channel's read (its request
    // and the search of what came back) is still under way gets that read's answer instead of
    // starting another. A `wss` channel still sends its message on every call.
    void fetch(const TypeMetadata &kind, QObject *context, FetchCompletion completion);

    // How long one request of a channel may take in all, however its server trickles; at the end
    // it is abandoned and the read has nothing.
    void setRequestDeadline(std::chrono::milliseconds deadline) { m_requestDeadline = deadline; }
    std::chrono::milliseconds requestDeadline() const { return m_requestDeadline; }

    // Keeps the part before the first " | " that is not empty; a text without one stays whole.
    static QString cutAtStationName(const QString &text);

    // Capture group 1 of the first match of `regex` in `text`; nothing without a match, without a
    // group 1 in it, or for a pattern that does not compile. Several patterns joined by "|||"
    // each search the text, and what they find is joined with "-" (empty when none finds
    // anything). Only the first kMaxSearchedText characters are searched, and a search that has
    // not ended by `deadline` (all patterns together) is given up and finds nothing. The manager
    // runs it on a thread of its own, never on the main thread.
    static std::optional<QString> extract(const QString &text, const QString &regex,
                                          std::chrono::steady_clock::time_point deadline);
    // The same, with kSearchTime from now.
    static std::optional<QString> extract(const QString &text, const QString &regex);

    // The pieces of the HLS channel: the variant named by the first "#EXT-X-STREAM-INF" line of a
    // master playlist (as written), and the "artist-title" of the first "#EXT-X-DATERANGE" line of
    // a media playlist (empty when it names neither). Both accept CRLF line ends.
    static std::optional<QString> variantReference(const QString &masterPlaylist);
    static QString dateRangeTitle(const QString &mediaPlaylist);

    static constexpr qsizetype kMaxSearchedText = 256 * 1024;
    // How long a channel's expression may search what came back; longer counts as no title.
    static constexpr std::chrono::milliseconds kSearchTime{200};
    // A page, playlist or message longer than this is not read.
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;
    // How long a request of a channel may take in all, by default (see setRequestDeadline).
    static constexpr std::chrono::milliseconds kRequestDeadline{10000};

signals:
    // Emitted on the search thread as each search of a channel's answer begins.
    void searchStarted();

private:
    using Reply = std::function<void(const QString &)>;

    // A read of one channel under way, with every call waiting for its answer.
    struct PendingRead
    {
        quint64 id = 0;
        TypeMetadata channel;
        QList<Reply> waiting;
    };

    void setTypeMetadata(const TypeMetadata &kind);
    void readChannel(Reply reply);
    void finishRead(quint64 id, const QString &text);
    void readWebSocket(const CustomMetadata &metadata, Reply reply);
    void fetchHTTP(const QString &url, const QString &regex, Reply reply);
    void fetchHLS(const std::optional<QUrl> &master, Reply reply);
    // Searches `text` with `regex` on the search thread; `reply` gets what it found, on the main
    // thread, kSearchTime from now at the latest.
    void search(const QString &text, const QString &regex, Reply reply);
    void answerLater(Reply reply, const QString &text = QString());
    // GETs an http or https address; `done` gets the body as UTF-8 text, or nothing after a
    // transport failure (printed with `failurePrefix`), a body that is not UTF-8 or too long, or
    // a request that outlived its deadline.
    void get(const QUrl &url, const QString &failurePrefix, std::function<void(std::optional<QString>)> done);
    void startWebSocket(const QString &url);
    void stopWebSocket();

    TypeMetadata m_typeMetadata;
    QNetworkAccessManager *m_network = nullptr; // created on first use
    WebSocketManager *m_webSocket = nullptr;    // owned
    std::chrono::milliseconds m_requestDeadline = kRequestDeadline;
    QList<PendingRead> m_reads;
    quint64 m_lastReadId = 0;
    // What each running search answers to, by search.
    QHash<quint64, Reply> m_searches;
    quint64 m_lastSearchId = 0;
    // One thread for the searches: together with one read per channel, a hostile expression
    // keeps at most one core busy, and only until its search time is up.
    QThreadPool m_searchThread;
};
