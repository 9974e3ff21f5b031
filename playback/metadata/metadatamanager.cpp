#include "playback/metadata/metadatamanager.h"

#include "data/util/diagnostics.h"
#include "playback/core/titles.h"

#include <QPointer>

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
    if (kind != m_typeMetadata)
        printDiagnostic(kind.description());
    m_typeMetadata = kind;
}

void MetadataManager::readChannel(std::function<void(const QString &)> reply)
{
    // The side channels are not read yet: every kind answers with nothing, so the stream's own
    // tags stay. A channel that is read answers through `reply` on the main thread when done.
    switch (m_typeMetadata.kind()) {
    case TypeMetadata::Kind::http:
    case TypeMetadata::Kind::wss:
    case TypeMetadata::Kind::hls:
    case TypeMetadata::Kind::none:
        break;
    }
    QMetaObject::invokeMethod(
        this, [reply = std::move(reply)] { reply(QString()); }, Qt::QueuedConnection);
}
