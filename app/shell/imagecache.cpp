#include "app/shell/imagecache.h"

#include <QDir>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>
#include <algorithm>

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

// Ends every picture that passes the size limit or the deadline; QML shows it as not loaded.
class PictureNetworkAccessManager : public QNetworkAccessManager
{
public:
    PictureNetworkAccessManager(const ImageCacheFactory::Limits &limits, QObject *parent)
        : QNetworkAccessManager(parent)
        , m_pictureBytes(limits.pictureBytes)
        , m_deadline(limits.deadline)
    {}

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override
    {
        QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
        // Qt does not always drop what it began to store of an ended answer; it is dropped here.
        const auto forget = [this, reply] {
            if (cache())
                cache()->remove(reply->url());
        };
        AnswerLimits::abortWhenLarger(reply, m_pictureBytes,
                                      [reply, forget](const QString &, qint64 received) {
                                          noteEnding(reply, HttpError::Kind::TooLarge, received);
                                          forget();
                                      });
        AnswerLimits::abortAtDeadline(reply, m_deadline, [reply, forget](qint64 received) {
            noteEnding(reply, HttpError::Kind::DeadlinePassed, received);
            forget();
        });
        return reply;
    }

private:
    qint64 m_pictureBytes;
    std::chrono::milliseconds m_deadline;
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
