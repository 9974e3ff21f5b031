#include "playback/metadata/metadatamanager.h"

#include "data/util/diagnostics.h"
#include "playback/core/titles.h"
#include "playback/metadata/websocketmanager.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

constexpr std::chrono::seconds kTransferTimeout{60};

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
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

std::optional<QString> quotedAttribute(const QString &line, const QString &name)
{
    const QRegularExpression attribute(QRegularExpression::escape(name) + QStringLiteral("=\"([^\"]+)\""));
    const QRegularExpressionMatch match = attribute.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

} // namespace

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
    static auto *instance = new MetadataManager();
    return instance;
}

MetadataManager::MetadataManager() = default;

MetadataManager::~MetadataManager()
{
    stopWebSocket();
}

void MetadataManager::fetch(const TypeMetadata &kind, QObject *context, FetchCompletion completion)
{
    setTypeMetadata(kind);
    readChannel(
        [context = QPointer<QObject>(context), completion = std::move(completion)](const QString &text) {
            if (!context || !completion)
                return;
            const QString title = cutAtStationName(text);
            completion(title.isEmpty() ? std::nullopt : std::optional<QString>(title));
        });
}

QString MetadataManager::cutAtStationName(const QString &text)
{
    const QString first = Titles::firstTitleSegment(text);
    return first.isEmpty() ? text : first;
}

void MetadataManager::setTypeMetadata(const TypeMetadata &kind)
{
    if (kind == m_typeMetadata)
        return;
    stopWebSocket();
    printDiagnostic(kind.description());
    if (kind.kind() == TypeMetadata::Kind::wss)
        startWebSocket(kind.metadata()->url);
    m_typeMetadata = kind;
}

void MetadataManager::readChannel(std::function<void(const QString &)> reply)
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
    QMetaObject::invokeMethod(
        this, [reply = std::move(reply)] { reply(QString()); }, Qt::QueuedConnection);
}

void MetadataManager::readWebSocket(const CustomMetadata &metadata,
                                    std::function<void(const QString &)> reply)
{
    // The answer to this poll's message is read by the next poll.
    QString text;
    if (m_webSocket) {
        m_webSocket->send(metadata.url.split(QLatin1Char('|')).constLast());
        if (const auto last = m_webSocket->result())
            text = extract(*last, metadata.regex).value_or(QString());
    }
    QMetaObject::invokeMethod(
        this, [reply = std::move(reply), text] { reply(text); }, Qt::QueuedConnection);
}

void MetadataManager::fetchHTTP(const QString &url, const QString &regex,
                                std::function<void(const QString &)> reply)
{
    get(QUrl(url, QUrl::StrictMode), QString(),
        [regex, reply = std::move(reply)](std::optional<QString> body) {
            reply(body ? extract(*body, regex).value_or(QString()) : QString());
        });
}

void MetadataManager::fetchHLS(const std::optional<QUrl> &master, std::function<void(const QString &)> reply)
{
    const QString failure = QStringLiteral("Ошибка при загрузке плейлиста: ");
    if (!master) {
        QMetaObject::invokeMethod(
            this, [reply = std::move(reply)] { reply(QString()); }, Qt::QueuedConnection);
        return;
    }
    get(*master, failure,
        [this, master = *master, failure, reply = std::move(reply)](std::optional<QString> body) {
            const std::optional<QString> reference = body ? variantReference(*body) : std::nullopt;
            const QUrl variant = reference ? master.resolved(QUrl(*reference)) : QUrl();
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
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(kTransferTimeout).count()));
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxBodyBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, failurePrefix, done = std::move(done)] {
        reply->deleteLater();
        // Any HTTP status counts: a 404 page is searched like any other.
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        if (reply->error() != QNetworkReply::NoError &&
            (!answered || reply->error() == QNetworkReply::OperationCanceledError)) {
            printDiagnostic(failurePrefix + reply->errorString());
            done(std::nullopt);
            return;
        }
        auto decoder = QStringDecoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(reply->readAll());
        done(decoder.hasError() ? std::nullopt : std::optional<QString>(text));
    });
}

void MetadataManager::startWebSocket(const QString &url)
{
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
    m_webSocket = nullptr;
}

std::optional<QString> MetadataManager::extract(const QString &text, const QString &regex)
{
    const QString searched = text.left(kMaxSearchedText);
    if (regex.contains(QLatin1String("|||"))) {
        QStringList found;
        for (const QString &piece : regex.split(QStringLiteral("|||"), Qt::SkipEmptyParts)) {
            if (const auto result = extract(searched, piece))
                found.append(*result);
        }
        return found.join(QLatin1Char('-'));
    }
    const QRegularExpression expression(regex);
    if (!expression.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = expression.match(searched);
    if (!match.hasMatch() || match.capturedStart(1) < 0)
        return std::nullopt;
    return match.captured(1);
}

std::optional<QString> MetadataManager::variantReference(const QString &masterPlaylist)
{
    const QStringList lines = playlistLines(masterPlaylist);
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
        for (const QString &name : {QStringLiteral("X-ARTIST"), QStringLiteral("X-TITLE")}) {
            if (const auto value = quotedAttribute(line, name))
                parts.append(*value);
        }
        return parts.join(QLatin1Char('-'));
    }
    return {};
}
