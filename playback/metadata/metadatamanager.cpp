/*
 * Turns a station's side-channel descriptor into a channel kind, reads that channel on request,
 * and hands each waiting caller the text cut at the station name. fetch() first switches the
 * channel: setTypeMetadata starts or stops the WebSocket. It then either joins a read of the same
 * channel already listed in m_reads or starts one through readChannel; finishRead hands the single
 * answer to every waiting Reply. HTTP bodies and WebSocket messages are searched on the one-thread
 * pool by search(), whose results come back by id through m_searches. HLS fetches the master
 * playlist, then its variant, and reads the variant's DATERANGE line. Every answer, empty ones
 * included, arrives on a later event-loop turn, never inside the call to fetch().
 */
#include "playback/metadata/metadatamanager.h"

#include "data/util/diagnostics.h"
#include "playback/core/titles.h"
#include "playback/metadata/boundedsearch.h"
#include "playback/metadata/websocketmanager.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>

namespace {

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// Lines split at "\n", with a CR before it dropped, so CRLF playlists read like LF ones.
QStringList playlistLines(const QString &playlist)
{
    QStringList lines = playlist.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        // Only one trailing CR is dropped; a playlist that ends lines with CR alone reads as a
        // single line.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

std::optional<QString> quotedAttribute(const QString &line, const QString &name)
{
    // The name is escaped so it matches literally, and the value must be non-empty and inside
    // double quotes, so X-TITLE="" finds nothing and is left out of the title; the first
    // occurrence in the line wins.
    const QRegularExpression attribute(QRegularExpression::escape(name) + QStringLiteral("=\"([^\"]+)\""));
    const QRegularExpressionMatch match = attribute.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

} // namespace

// Each factory sets only the member its kind uses, so the defaulted == compares the kind plus that
// one payload; two hls channels with the same playlist are equal and share one read.
MetadataManager::TypeMetadata MetadataManager::TypeMetadata::hls(std::optional<QUrl> playlist)
{
    TypeMetadata type;
    type.m_kind = Kind::hls;
    type.m_playlist = std::move(playlist);
    return type;
}

MetadataManager::TypeMetadata MetadataManager::TypeMetadata::http(CustomMetadata metadata)
{
    TypeMetadata type;
    type.m_kind = Kind::http;
    type.m_metadata = std::move(metadata);
    return type;
}

MetadataManager::TypeMetadata MetadataManager::TypeMetadata::wss(CustomMetadata metadata)
{
    TypeMetadata type;
    type.m_kind = Kind::wss;
    type.m_metadata = std::move(metadata);
    return type;
}

MetadataManager::TypeMetadata MetadataManager::TypeMetadata::none()
{
    return TypeMetadata();
}

MetadataManager::TypeMetadata
MetadataManager::TypeMetadata::forStation(const std::optional<CustomMetadata> &metadata, bool isHLS)
{
    if (!metadata)
        return none();
    if (metadata->url.startsWith(QLatin1String("http")))
        return http(*metadata);
    if (metadata->url.startsWith(QLatin1String("wss")))
        return wss(*metadata);
    // Any other descriptor is taken as the master playlist only for an HLS stream; StrictMode
    // turns a malformed address into hls with no playlist, which fetchHLS answers with empty text.
    if (isHLS) {
        const QUrl playlist(metadata->url, QUrl::StrictMode);
        return hls(playlist.isValid() ? std::optional<QUrl>(playlist) : std::nullopt);
    }
    return none();
}

QString MetadataManager::TypeMetadata::description() const
{
    switch (m_kind) {
    case Kind::hls:
        return QStringLiteral("hls(%1)").arg(m_playlist ? m_playlist->toString() : QStringLiteral("nil"));
    case Kind::http:
        // http() and wss() always set m_metadata, so the dereference holds for these two kinds.
        return QStringLiteral("http(%1)").arg(m_metadata->url);
    case Kind::wss:
        return QStringLiteral("wss(%1)").arg(m_metadata->url);
    case Kind::none:
        break;
    }
    return QStringLiteral("none");
}

MetadataManager *MetadataManager::shared()
{
    // Made on the first call and never deleted.
    static auto *instance = new MetadataManager();
    return instance;
}

MetadataManager::MetadataManager()
{
    // Searches queue behind each other, so a slow pattern can delay the next search by up to
    // kSearchTime.
    m_searchThread.setMaxThreadCount(1);
}

MetadataManager::~MetadataManager()
{
    stopWebSocket();
    // A search ends at its deadline, so this waits kSearchTime at most.
    m_searchThread.waitForDone();
}

void MetadataManager::fetch(const TypeMetadata &kind, QObject *context, FetchCompletion completion)
{
    setTypeMetadata(kind);
    // The Reply guards `context`: if it is destroyed before the answer, the completion is dropped
    // instead of being called; the text is cut at the station name, and an empty result becomes
    // nothing.
    Reply reply = [context = QPointer<QObject>(context),
                   completion = std::move(completion)](const QString &text) {
        if (!context || !completion)
            return;
        const QString title = cutAtStationName(text);
        completion(title.isEmpty() ? std::nullopt : std::optional<QString>(title));
    };
    if (m_typeMetadata.kind() == TypeMetadata::Kind::wss && m_webSocket)
        m_webSocket->send(m_typeMetadata.metadata()->url.split(QLatin1Char('|')).constLast());

    // m_reads can still hold reads of earlier channels; only one equal to the channel just set is
    // joined.
    const auto running = std::find_if(m_reads.begin(), m_reads.end(), [this](const PendingRead &read) {
        return read.channel == m_typeMetadata;
    });
    if (running != m_reads.end()) {
        running->waiting.append(std::move(reply));
        return;
    }
    // Ids only grow, so a late finishRead for an id already removed finds nothing and returns.
    const quint64 id = ++m_lastReadId;
    m_reads.append(PendingRead{id, m_typeMetadata, {std::move(reply)}});
    readChannel([this, id](const QString &text) { finishRead(id, text); });
}

void MetadataManager::finishRead(quint64 id, const QString &text)
{
    const auto read = std::find_if(m_reads.begin(), m_reads.end(),
                                   [id](const PendingRead &pending) { return pending.id == id; });
    if (read == m_reads.end())
        return;
    // The list is moved out and the entry erased before any reply runs, so a reply that calls
    // fetch() again starts a fresh read instead of joining the finished one.
    const QList<Reply> waiting = std::move(read->waiting);
    m_reads.erase(read);
    for (const Reply &reply : waiting)
        reply(text);
}

QString MetadataManager::cutAtStationName(const QString &text)
{
    const QString first = Titles::firstTitleSegment(text);
    return first.isEmpty() ? text : first;
}

void MetadataManager::setTypeMetadata(const TypeMetadata &kind)
{
    // An equal channel keeps its socket, so repeated fetches of one wss station reuse a single
    // connection.
    if (kind == m_typeMetadata)
        return;
    // The old socket is closed before the new one is made, so m_webSocket refers to at most one
    // connection.
    stopWebSocket();
    printDiagnostic(kind.description());
    if (kind.kind() == TypeMetadata::Kind::wss)
        startWebSocket(kind.metadata()->url);
    m_typeMetadata = kind;
}

void MetadataManager::readChannel(Reply reply)
{
    switch (m_typeMetadata.kind()) {
    case TypeMetadata::Kind::wss:
        readWebSocket(*m_typeMetadata.metadata(), std::move(reply));
        return;
    case TypeMetadata::Kind::http:
        fetchHTTP(m_typeMetadata.metadata()->url, m_typeMetadata.metadata()->regex, std::move(reply));
        return;
    case TypeMetadata::Kind::hls:
        fetchHLS(m_typeMetadata.playlist(), std::move(reply));
        return;
    case TypeMetadata::Kind::none:
        break;
    }
    // A `none` channel still answers, with empty text and on a later turn, like every other kind.
    answerLater(std::move(reply));
}

void MetadataManager::answerLater(Reply reply, const QString &text)
{
    // Queued on this object's thread, so the reply runs after fetch() returns even when the answer
    // is known at once.
    QMetaObject::invokeMethod(
        this, [reply = std::move(reply), text] { reply(text); }, Qt::QueuedConnection);
}

void MetadataManager::readWebSocket(const CustomMetadata &metadata, Reply reply)
{
    // fetch() has sent this call's message; its answer is read by a later call.
    const std::optional<QString> last = m_webSocket ? m_webSocket->result() : std::nullopt;
    // Until the first message arrives there is nothing to search, and the answer is empty.
    if (!last) {
        answerLater(std::move(reply));
        return;
    }
    // The latest message kept by the socket is searched; it may answer an earlier send.
    search(*last, metadata.regex, std::move(reply));
}

void MetadataManager::fetchHTTP(const QString &url, const QString &regex, Reply reply)
{
    get(QUrl(url, QUrl::StrictMode), QString(),
        [this, regex, reply = std::move(reply)](std::optional<QString> body) {
            // A failed request answers empty text without a search.
            if (body)
                search(*body, regex, reply);
            else
                reply(QString());
        });
}

void MetadataManager::search(const QString &text, const QString &regex, Reply reply)
{
    // The deadline starts when the search is queued, not when it runs, so time spent waiting
    // behind another search on the single thread counts against it.
    const auto deadline = std::chrono::steady_clock::now() + kSearchTime;
    const quint64 id = ++m_lastSearchId;
    // The Reply stays here, keyed by id, and the worker carries only the id, so the callback is
    // only ever called on the main thread.
    m_searches.insert(id, std::move(reply));
    const QString searched = BoundedSearch::leading(text, kMaxSearchedText);
    m_searchThread.start([this, id, searched, regex, deadline] {
        emit searchStarted();
        const QString found = extract(searched, regex, deadline).value_or(QString());
        // The result is posted back to this object's thread; take() removes the entry, so each
        // reply runs at most once.
        QMetaObject::invokeMethod(
            this,
            [this, id, found] {
                if (const Reply reply = m_searches.take(id))
                    reply(found);
            },
            Qt::QueuedConnection);
    });
}

void MetadataManager::fetchHLS(const std::optional<QUrl> &master, Reply reply)
{
    // Printed before the error text of a failed playlist request.
    const QString failure = QStringLiteral("Ошибка при загрузке плейлиста: ");
    if (!master) {
        answerLater(std::move(reply));
        return;
    }
    get(*master, failure,
        [this, master = *master, failure, reply = std::move(reply)](std::optional<QString> body) {
            // No body, or no "#EXT-X-STREAM-INF" line with a line after it, gives no reference.
            const std::optional<QString> reference = body ? variantReference(*body) : std::nullopt;
            const QUrl variant = reference ? master.resolved(QUrl(*reference)) : QUrl();
            // A blank line after STREAM-INF trims to an empty reference, which is answered with
            // empty text.
            if (!reference || reference->isEmpty() || !variant.isValid()) {
                reply(QString());
                return;
            }
            printDiagnostic(variant.toString());
            get(variant, failure,
                [reply](std::optional<QString> media) { reply(media ? dateRangeTitle(*media) : QString()); });
        });
}

void MetadataManager::get(const QUrl &url, const QString &failurePrefix,
                          std::function<void(std::optional<QString>)> done)
{
    // Station side channels live anywhere on the web, so they use a session of their own, not the
    // backend's; only http and https are fetched.
    if (!isWebAddress(url)) {
        // Queued like the network path, so `done` never runs inside get().
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    // Made once, with this object as parent, and reused for every request.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkReply *reply = m_network->get(QNetworkRequest(url));
    // A server that sends a byte now and then never trips a time-out that counts only silence,
    // so the request as a whole has a deadline.
    QTimer::singleShot(m_requestDeadline, reply, [reply] {
        printDiagnostic(QStringLiteral("Side channel request took too long: ") + reply->url().toString());
        // Aborting ends the request with OperationCanceledError, which the finished handler treats
        // as failure even when a status had arrived.
        reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // The whole request is abandoned: a 2 MiB page is cut once the counter passes
        // kMaxBodyBytes and yields nothing, not its first part.
        if (received > kMaxBodyBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, failurePrefix, done = std::move(done)] {
        // Deleted later, since this runs inside the reply's own signal.
        reply->deleteLater();
        // Any HTTP status counts: a 404 page is searched like any other.
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        // An HTTP error with a status (e.g. 404) is still read; an error without a status, or a
        // cancel by the deadline or the size limit, gives nothing.
        if (reply->error() != QNetworkReply::NoError &&
            (!answered || reply->error() == QNetworkReply::OperationCanceledError)) {
            printDiagnostic(failurePrefix + reply->errorString());
            done(std::nullopt);
            return;
        }
        auto decoder = QStringDecoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(reply->readAll());
        // Bytes that are not valid UTF-8 set hasError, and the whole body is dropped, not just the
        // bad part.
        done(decoder.hasError() ? std::nullopt : std::optional<QString>(text));
    });
}

void MetadataManager::startWebSocket(const QString &url)
{
    // An invalid address makes no socket, so m_webSocket stays null, readWebSocket answers empty
    // and fetch() sends nothing.
    const QUrl address(url.section(QLatin1Char('|'), 0, 0), QUrl::StrictMode);
    if (!address.isValid())
        return;
    m_webSocket = new WebSocketManager(this);
    m_webSocket->connect(address);
}

void MetadataManager::stopWebSocket()
{
    if (!m_webSocket)
        return;
    m_webSocket->close();
    m_webSocket->deleteLater();
    // Nulled at once, so no later call reaches the connection while its deletion is pending.
    m_webSocket = nullptr;
}

std::optional<QString> MetadataManager::extract(const QString &text, const QString &regex)
{
    return extract(text, regex, std::chrono::steady_clock::now() + kSearchTime);
}

std::optional<QString> MetadataManager::extract(const QString &text, const QString &regex,
                                                std::chrono::steady_clock::time_point deadline)
{
    const QString searched = BoundedSearch::leading(text, kMaxSearchedText);
    // Patterns are split at "|||" and empty pieces skipped: "a(.)|||b(.)" over "ax by" gives "x"
    // and "y", joined as "x-y".
    const bool severalPatterns = regex.contains(QLatin1String("|||"));
    const QStringList patterns =
        severalPatterns ? regex.split(QStringLiteral("|||"), Qt::SkipEmptyParts) : QStringList{regex};
    QStringList found;
    for (const QString &pattern : patterns) {
        const BoundedSearch::Result result = BoundedSearch::firstGroupOne(searched, pattern, deadline);
        // A search given up counts as no title, even when an earlier pattern found its part.
        if (result.abandoned)
            return std::nullopt;
        if (result.groupOne)
            found.append(*result.groupOne);
    }
    // A single pattern that finds nothing gives nothing, but several patterns that find nothing
    // give an empty string.
    if (!severalPatterns && found.isEmpty())
        return std::nullopt;
    return found.join(QLatin1Char('-'));
}

std::optional<QString> MetadataManager::variantReference(const QString &masterPlaylist)
{
    const QStringList lines = playlistLines(masterPlaylist);
    // Stops one line short of the end, so a STREAM-INF on the last line gives no reference.
    for (qsizetype index = 0; index + 1 < lines.size(); ++index) {
        if (lines[index].startsWith(QLatin1String("#EXT-X-STREAM-INF")))
            return lines[index + 1].trimmed();
    }
    return std::nullopt;
}

QString MetadataManager::dateRangeTitle(const QString &mediaPlaylist)
{
    for (const QString &line : playlistLines(mediaPlaylist)) {
        if (!line.startsWith(QLatin1String("#EXT-X-DATERANGE")))
            continue;
        QStringList parts;
        // Artist before title, each only when present: X-TITLE="Song" alone gives "Song"; later
        // DATERANGE lines are never read.
        for (const QString &name : {QStringLiteral("X-ARTIST"), QStringLiteral("X-TITLE")}) {
            if (const auto value = quotedAttribute(line, name))
                parts.append(*value);
        }
        return parts.join(QLatin1Char('-'));
    }
    return {};
}
