#include "app/shell/imagecache.h"

#include <QDir>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <utility>

namespace {

// What a stored picture may take besides its bytes: its address and the answer's headers.
constexpr qint64 storedHeaderBytes = 1024 * 1024;

// Passes at most `maximum` bytes on to the cache's own device; past that nothing more is passed on
// and the picture is dropped rather than kept. The writes past it are taken without a failure: Qt
// stops reading an answer whose cache write failed, and the size limit must still see it grow.
class BoundedWriter : public QIODevice
{
public:
    BoundedWriter(QIODevice *target, QUrl url, qint64 maximum, QObject *parent)
        : QIODevice(parent)
        , m_target(target)
        , m_url(std::move(url))
        , m_maximum(maximum)
    {
        open(QIODevice::WriteOnly);
    }

    QIODevice *target() const { return m_target; }
    const QUrl &url() const { return m_url; }
    bool overflowed() const { return m_overflowed; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (m_overflowed || !m_target || m_written + size > m_maximum) {
            m_overflowed = true;
            return size;
        }
        const qint64 written = m_target->write(data, size);
        if (written > 0)
            m_written += written;
        return written;
    }

private:
    QPointer<QIODevice> m_target;
    QUrl m_url;
    qint64 m_maximum;
    qint64 m_written = 0;
    bool m_overflowed = false;
};

// QNetworkDiskCache checks its size only when a picture is stored; pictures being written are
// bounded here, in number and in size, so the folder stays within the limit meanwhile as well.
class BoundedDiskCache : public QNetworkDiskCache
{
public:
    BoundedDiskCache(const QString &folder, const ImageCacheFactory::Limits &limits, QObject *parent)
        : QNetworkDiskCache(parent)
        , m_limits(limits)
    {
        setCacheDirectory(folder);
        setMaximumCacheSize(ImageCacheFactory::keptBytes(limits));
        // A folder grown past the limit before (by an older version) is brought within it now.
        cacheSize();
    }

    ~BoundedDiskCache() override
    {
        // The base class still deletes the devices it was writing; nothing of ours may answer then.
        const QList<QIODevice *> writers = m_writers.keys();
        m_writers.clear();
        qDeleteAll(writers);
    }

    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override
    {
        if (m_writers.size() >= m_limits.picturesWrittenAtOnce || announcedTooLarge(metaData))
            return nullptr;
        QIODevice *target = QNetworkDiskCache::prepare(metaData);
        if (!target)
            return nullptr;
        auto *writer = new BoundedWriter(target, metaData.url(), m_limits.pictureBytes, this);
        m_writers.insert(writer, target);
        // However the cache lets go of its device (stored, removed, cleared), the writer goes too.
        connect(target, &QObject::destroyed, writer, [this, writer] { forget(writer); });
        return writer;
    }

    void insert(QIODevice *device) override
    {
        if (!m_writers.contains(device)) {
            QNetworkDiskCache::insert(device);
            return;
        }
        auto *writer = static_cast<BoundedWriter *>(device);
        if (writer->overflowed() || !writer->target())
            QNetworkDiskCache::remove(writer->url());
        else
            QNetworkDiskCache::insert(writer->target());
        forget(writer);
    }

    bool remove(const QUrl &url) override
    {
        const bool removed = QNetworkDiskCache::remove(url);
        const QList<QIODevice *> writers = m_writers.keys();
        for (QIODevice *device : writers) {
            auto *writer = static_cast<BoundedWriter *>(device);
            if (writer->url() == url)
                forget(writer);
        }
        return removed;
    }

private:
    bool announcedTooLarge(const QNetworkCacheMetaData &metaData) const
    {
        for (const auto &[name, value] : metaData.rawHeaders()) {
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                bool known = false;
                const qint64 announced = value.trimmed().toLongLong(&known);
                return !known || announced > m_limits.pictureBytes;
            }
        }
        return false;
    }

    void forget(BoundedWriter *writer)
    {
        if (m_writers.remove(writer))
            writer->deleteLater();
    }

    ImageCacheFactory::Limits m_limits;
    QHash<QIODevice *, QIODevice *> m_writers; // our writer -> the cache's own device
};

// Where a reply keeps why the manager ended it.
constexpr const char *endingKindProperty = "pellarinEndingKind";
constexpr const char *endingBytesProperty = "pellarinEndingBytes";

void noteEnding(QNetworkReply *reply, HttpError::Kind kind, qint64 receivedBytes)
{
    if (reply->property(endingKindProperty).isValid())
        return;
    reply->setProperty(endingKindProperty, int(kind));
    reply->setProperty(endingBytesProperty, receivedBytes);
}

// A picture waiting for a place of its host: what it will load, and the answer as it comes once the
// picture loads (the reply that loads it is its child).
class WaitingPictureReply : public QNetworkReply
{
public:
    WaitingPictureReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
                        QObject *parent)
        : QNetworkReply(parent)
    {
        setOperation(operation);
        setRequest(request);
        setUrl(request.url());
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isWaiting() const { return !m_loading && !isFinished(); }

    void load(QNetworkReply *loading)
    {
        m_loading = loading;
        loading->setParent(this);
        connect(loading, &QNetworkReply::metaDataChanged, this, [this] {
            takeMetaData();
            emit metaDataChanged();
        });
        connect(loading, &QNetworkReply::redirected, this, &QNetworkReply::redirected);
        connect(loading, &QNetworkReply::downloadProgress, this, &QNetworkReply::downloadProgress);
        connect(loading, &QIODevice::readyRead, this, &QIODevice::readyRead);
        connect(loading, &QNetworkReply::errorOccurred, this, [this](NetworkError code) {
            setError(code, m_loading->errorString());
            emit errorOccurred(code);
        });
        connect(loading, &QNetworkReply::finished, this, [this] {
            takeMetaData();
            for (const char *name : {endingKindProperty, endingBytesProperty})
                setProperty(name, m_loading->property(name));
            setFinished(true);
            emit finished();
        });
    }

    void abort() override
    {
        if (m_loading) {
            m_loading->abort();
            return;
        }
        if (isFinished())
            return;
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        setFinished(true);
        emit errorOccurred(OperationCanceledError);
        emit finished();
    }

    qint64 bytesAvailable() const override
    {
        return QNetworkReply::bytesAvailable() + (m_loading ? m_loading->bytesAvailable() : 0);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 read = m_loading ? m_loading->read(data, maxSize) : 0;
        return read <= 0 && isFinished() ? -1 : std::max<qint64>(read, 0);
    }

private:
    void takeMetaData()
    {
        setUrl(m_loading->url());
        for (const auto &[name, value] : m_loading->rawHeaderPairs())
            setRawHeader(name, value);
        for (int code = 0; code < QNetworkRequest::User; ++code) {
            const auto attribute = QNetworkRequest::Attribute(code);
            if (const QVariant value = m_loading->attribute(attribute); value.isValid())
                setAttribute(attribute, value);
        }
    }

    QNetworkReply *m_loading = nullptr;
};

// Hands every call on to the cache of another manager, so pictures loaded through this one are kept
// in the same folder, within the same limits.
class SharedCache : public QAbstractNetworkCache
{
public:
    SharedCache(QAbstractNetworkCache *cache, QObject *parent)
        : QAbstractNetworkCache(parent)
        , m_cache(cache)
    {}

    QNetworkCacheMetaData metaData(const QUrl &url) override
    {
        return m_cache ? m_cache->metaData(url) : QNetworkCacheMetaData();
    }
    void updateMetaData(const QNetworkCacheMetaData &metaData) override
    {
        if (m_cache)
            m_cache->updateMetaData(metaData);
    }
    QIODevice *data(const QUrl &url) override { return m_cache ? m_cache->data(url) : nullptr; }
    bool remove(const QUrl &url) override { return m_cache && m_cache->remove(url); }
    qint64 cacheSize() const override { return m_cache ? m_cache->cacheSize() : 0; }
    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override
    {
        return m_cache ? m_cache->prepare(metaData) : nullptr;
    }
    void insert(QIODevice *device) override
    {
        if (m_cache)
            m_cache->insert(device);
    }
    void clear() override
    {
        if (m_cache)
            m_cache->clear();
    }

private:
    QPointer<QAbstractNetworkCache> m_cache;
};

// Connections Qt opens to one host for each network access manager; a request past them waits in
// Qt for one of them to be free.
constexpr int connectionsPerHost = 6;

// Ends every picture that passes the size limit or the deadline, which QML shows as not loaded, and
// gives the pictures of each host their places (see ImageCacheFactory).
class PictureNetworkAccessManager : public QNetworkAccessManager
{
public:
    PictureNetworkAccessManager(const ImageCacheFactory::Limits &limits, QObject *parent)
        : QNetworkAccessManager(parent)
        , m_limits(limits)
    {
        m_limits.picturesPerHost = std::max(m_limits.picturesPerHost, 1);
        m_limits.stalledPerHost = std::max(m_limits.stalledPerHost, 0);
    }

    ~PictureNetworkAccessManager() override
    {
        // Qt's own destructor deletes the replies once this part is gone; no place may be handed on then.
        m_closing = true;
        m_hosts.clear();
        qDeleteAll(findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly));
        // After the waiting pictures, which hold the replies these managers load for them.
        qDeleteAll(m_lanes);
        m_lanes.clear();
    }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override
    {
        const QString host = placeHolder(operation, request);
        if (host.isEmpty() || hasPlace(host) || isFreshInCache(request))
            return load(operation, request, outgoingData, host);
        auto *waiting = new WaitingPictureReply(operation, request, this);
        m_hosts[host].waiting.append(waiting);
        return waiting;
    }

private:
    // What the pictures of one host take.
    struct Host
    {
        int inPlaces = 0;
        QList<QNetworkReply *> stalled;               // loading beside the places, the first stalled first
        QList<QPointer<WaitingPictureReply>> waiting; // first asked first
        QList<int> perLane;                           // pictures loading through each manager (0: this one)

        bool isIdle() const
        {
            return inPlaces == 0 && stalled.isEmpty() && waiting.isEmpty() &&
                   std::all_of(perLane.cbegin(), perLane.cend(), [](int count) { return count == 0; });
        }
    };

    // A picture of a host that loads.
    struct Loading
    {
        QString host;
        int lane = 0;
        bool stalled = false;
        bool ended = false;
    };

    // The host whose places a request takes: scheme, host and port of a picture fetched over http or
    // https; empty for anything else.
    static QString placeHolder(Operation operation, const QNetworkRequest &request)
    {
        const QUrl url = request.url();
        const QString scheme = url.scheme().toLower();
        if (operation != GetOperation || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return QString();
        const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
        return scheme + QLatin1String("://") + url.host().toLower() + QLatin1Char(':') + QString::number(port);
    }

    bool hasPlace(const QString &host) const
    {
        if (m_multiplexed.contains(host))
            return true;
        const auto found = m_hosts.constFind(host);
        return found == m_hosts.cend() || found->inPlaces < m_limits.picturesPerHost;
    }

    // A picture the cache answers without asking its host.
    bool isFreshInCache(const QNetworkRequest &request) const
    {
        QAbstractNetworkCache *store = cache();
        const int control =
            request.attribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork).toInt();
        if (!store || control == QNetworkRequest::AlwaysNetwork)
            return false;
        const QNetworkCacheMetaData stored = store->metaData(request.url());
        if (!stored.isValid())
            return false;
        if (control == QNetworkRequest::PreferCache || control == QNetworkRequest::AlwaysCache)
            return true;
        return stored.expirationDate().isValid() && stored.expirationDate() > QDateTime::currentDateTimeUtc();
    }

    // Starts loading; a picture of `host` holds one of its places until it has finished, is gone or
    // has stalled.
    QNetworkReply *load(Operation operation, const QNetworkRequest &request, QIODevice *outgoingData,
                        const QString &host)
    {
        const int lane = host.isEmpty() ? 0 : laneWithRoom(host);
        QNetworkReply *reply = lane == 0 ? QNetworkAccessManager::createRequest(operation, request, outgoingData)
                                         : m_lanes.at(lane - 1)->get(request);
        holdToLimits(reply);
        if (host.isEmpty())
            return reply;
        auto loading = std::make_shared<Loading>(Loading{host, lane});
        Host &entry = m_hosts[host];
        ++entry.inPlaces;
        ++entry.perLane[lane];
        connect(reply, &QNetworkReply::finished, this, [this, loading, reply] { pictureEnded(*loading, reply); });
        connect(reply, &QObject::destroyed, this, [this, loading, reply] { pictureEnded(*loading, reply); });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, host] {
            if (reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool() && !m_multiplexed.contains(host)) {
                m_multiplexed.insert(host);
                startWaiting(host);
            }
        });
        watchForStall(reply, loading);
        return reply;
    }

    void holdToLimits(QNetworkReply *reply)
    {
        // Qt does not always drop what it began to store of an ended answer; it is dropped here.
        const auto forget = [this, reply] { forgetStored(reply); };
        AnswerLimits::abortWhenLarger(reply, m_limits.pictureBytes,
                                      [reply, forget](const QString &, qint64 received) {
                                          noteEnding(reply, HttpError::Kind::TooLarge, received);
                                          forget();
                                      });
        AnswerLimits::abortAtDeadline(reply, m_limits.deadline, [reply, forget](qint64 received) {
            noteEnding(reply, HttpError::Kind::DeadlinePassed, received);
            forget();
        });
    }

    void forgetStored(const QNetworkReply *reply)
    {
        if (cache())
            cache()->remove(reply->url());
    }

    // The first manager with a connection to `host` that no picture of it loads on; one more is made
    // when every one has its connections taken.
    int laneWithRoom(const QString &host)
    {
        QList<int> &perLane = m_hosts[host].perLane;
        int lane = 0;
        while (lane < perLane.size() && perLane.at(lane) >= connectionsPerHost)
            ++lane;
        if (lane == perLane.size())
            perLane.append(0);
        while (m_lanes.size() < lane)
            m_lanes.append(newLane());
        return lane;
    }

    QNetworkAccessManager *newLane()
    {
        auto *lane = new QNetworkAccessManager(this);
        lane->setTransferTimeout(transferTimeout());
        lane->setRedirectPolicy(redirectPolicy());
        if (cache())
            lane->setCache(new SharedCache(cache(), lane));
        return lane;
    }

    // Checks every `stallAfter` what the picture took in meanwhile.
    void watchForStall(QNetworkReply *reply, const std::shared_ptr<Loading> &loading)
    {
        auto *watch = new QTimer(reply);
        auto received = std::make_shared<qint64>(0);
        connect(reply, &QNetworkReply::downloadProgress, watch, [received](qint64 bytes, qint64) { *received = bytes; });
        connect(reply, &QNetworkReply::finished, watch, &QTimer::stop);
        connect(watch, &QTimer::timeout, this, [this, watch, reply, loading, received, seen = qint64(0)]() mutable {
            if (*received - seen >= m_limits.stallBytes) {
                seen = *received;
                return;
            }
            watch->stop();
            pictureStalled(*loading, reply);
        });
        watch->start(m_limits.stallAfter);
    }

    // The picture leaves its place to the next one waiting and loads on beside the places.
    void pictureStalled(Loading &loading, QNetworkReply *reply)
    {
        if (m_closing || loading.ended || loading.stalled || m_multiplexed.contains(loading.host))
            return;
        loading.stalled = true;
        Host &entry = m_hosts[loading.host];
        --entry.inPlaces;
        entry.stalled.append(reply);
        giveUpStalledPastTheLimit(loading.host);
        startWaiting(loading.host);
    }

    // Each stalled picture keeps a connection of its own, so only so many may load on.
    void giveUpStalledPastTheLimit(const QString &host)
    {
        for (auto found = m_hosts.find(host);
             found != m_hosts.end() && found->stalled.size() > m_limits.stalledPerHost; found = m_hosts.find(host)) {
            QNetworkReply *first = found->stalled.takeFirst();
            noteEnding(first, HttpError::Kind::TimedOut, first->bytesAvailable());
            forgetStored(first);
            first->abort();
        }
    }

    void pictureEnded(Loading &loading, QNetworkReply *reply)
    {
        if (m_closing || std::exchange(loading.ended, true))
            return;
        const auto found = m_hosts.find(loading.host);
        if (found == m_hosts.end())
            return;
        --found->perLane[loading.lane];
        if (loading.stalled)
            found->stalled.removeOne(reply);
        else
            --found->inPlaces;
        startWaiting(loading.host);
    }

    // Gives free places of `host` to its waiting pictures, first asked first.
    void startWaiting(const QString &host)
    {
        for (auto found = m_hosts.find(host); found != m_hosts.end(); found = m_hosts.find(host)) {
            if (found->waiting.isEmpty()) {
                if (found->isIdle())
                    m_hosts.erase(found);
                return;
            }
            if (!hasPlace(host))
                return;
            const QPointer<WaitingPictureReply> next = found->waiting.takeFirst();
            if (next && next->isWaiting())
                next->load(load(next->operation(), next->request(), nullptr, host));
        }
    }

    ImageCacheFactory::Limits m_limits;
    bool m_closing = false;
    QHash<QString, Host> m_hosts;
    QSet<QString> m_multiplexed;              // hosts that answered over HTTP/2
    QList<QNetworkAccessManager *> m_lanes;   // further managers, for connections past this one's
};

} // namespace

ImageCacheFactory::ImageCacheFactory(QString folder, Limits limits)
    : m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder))
    , m_limits(limits)
{}

QString ImageCacheFactory::defaultFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return QDir(cache).filePath(QStringLiteral("pellarin/com.quenby.datacache"));
}

qint64 ImageCacheFactory::keptBytes(const Limits &limits)
{
    const qint64 writing = qint64(limits.picturesWrittenAtOnce) * (limits.pictureBytes + storedHeaderBytes);
    return std::max<qint64>(limits.cacheBytes - writing, 0);
}

std::optional<PictureEnding> ImageCacheFactory::endingOf(const QNetworkReply *reply)
{
    const QVariant kind = reply ? reply->property(endingKindProperty) : QVariant();
    if (!kind.isValid())
        return std::nullopt;
    return PictureEnding{HttpError::Kind(kind.toInt()), reply->property(endingBytesProperty).toLongLong()};
}

QNetworkAccessManager *ImageCacheFactory::create(QObject *parent)
{
    // QML may ask from its loader threads: everything here belongs to the new manager.
    auto *manager = new PictureNetworkAccessManager(m_limits, parent);
    manager->setTransferTimeout(60'000);
    manager->setCache(new BoundedDiskCache(m_folder, m_limits, manager));
    return manager;
}
