#include "roundedpictures.h"

#include "app/views/models/webaddress.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQuickAsyncImageProvider>
#include <QQuickTextureFactory>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

const QString RoundedPictures::providerName = QStringLiteral("roundedpicture");

namespace {

// What an address asks for: the picture's own address, the drawn size in points and the corner
// radius in points.
struct Wanted
{
    QUrl source;
    QSizeF points;
    qreal radius = 0;
};

QString number(qreal value)
{
    return QString::number(value, 'f', 2);
}

// "<radius>/<width>x<height>/<source as base64url>": the source is encoded, so no part of it is
// read as a part of the provider's address.
std::optional<Wanted> parse(const QString &id)
{
    const QStringList parts = id.split(QLatin1Char('/'));
    if (parts.size() != 3)
        return std::nullopt;
    const QStringList size = parts.at(1).split(QLatin1Char('x'));
    bool radiusRead = false, widthRead = false, heightRead = false;
    Wanted wanted;
    wanted.radius = parts.at(0).toDouble(&radiusRead);
    if (size.size() == 2)
        wanted.points = QSizeF(size.at(0).toDouble(&widthRead), size.at(1).toDouble(&heightRead));
    const QByteArray encoded = parts.at(2).toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::Base64UrlEncoding |
                                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!radiusRead || !widthRead || !heightRead || !decoded || wanted.points.isEmpty())
        return std::nullopt;
    wanted.source = QUrl(QString::fromUtf8(*decoded), QUrl::StrictMode);
    return wanted;
}

bool isAllowedSource(const QUrl &source)
{
    return source.isLocalFile() || isWebAddress(source.toString(QUrl::FullyEncoded));
}

// Decodes the picture that `device` holds at `pixels` (the drawn size; the points when the image
// asked for no size) and cuts its corners.
QImage decodeRounded(QIODevice &device, const Wanted &wanted, QSize pixels, QString *error)
{
    // An image that gives one side of its size only (a flag asked for so many points wide) has the
    // other follow it.
    if (pixels.isEmpty()) {
        const qreal scale = pixels.width() > 0    ? pixels.width() / wanted.points.width()
                            : pixels.height() > 0 ? pixels.height() / wanted.points.height()
                                                  : 1.0;
        pixels = (wanted.points * scale).toSize();
    }
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    reader.setScaledSize(pixels);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        *error = reader.errorString();
        return {};
    }
    const qreal pixelsPerPoint = pixels.width() / wanted.points.width();
    return RoundedPictures::rounded(picture, pixels, wanted.radius * pixelsPerPoint);
}

// What connects a response with the work that answers it: the work delivers through it only while
// the response exists.
class RoundedPictureResponse;
struct Delivery
{
    std::mutex mutex;
    RoundedPictureResponse *response = nullptr;
    std::atomic<bool> cancelled = false;
};

class RoundedPictureResponse : public QQuickImageResponse
{
public:
    RoundedPictureResponse()
        : m_delivery(std::make_shared<Delivery>())
    {
        m_delivery->response = this;
    }
    ~RoundedPictureResponse() override
    {
        std::lock_guard lock(m_delivery->mutex);
        m_delivery->response = nullptr;
    }

    std::shared_ptr<Delivery> delivery() const { return m_delivery; }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }
    void cancel() override { m_delivery->cancelled = true; }

    void finish(const QImage &image, const QString &error)
    {
        m_image = image;
        m_error = image.isNull() && error.isEmpty() ? QStringLiteral("No picture") : error;
        emit finished();
    }

private:
    std::shared_ptr<Delivery> m_delivery;
    QImage m_image;
    QString m_error;
};

// Runs `work` with the response on the response's own thread, the image loader's, on a later turn;
// the response may be gone by then (the image that asked went away), and then nothing runs. Pictures
// are read and decoded there, as the loader decodes its other pictures, so no further thread keeps a
// heap of its own once the list is gone.
void onResponseThread(const std::shared_ptr<Delivery> &delivery,
                      std::function<void(RoundedPictureResponse &)> work)
{
    std::lock_guard lock(delivery->mutex);
    if (RoundedPictureResponse *response = delivery->response) {
        QMetaObject::invokeMethod(
            response, [response, work = std::move(work)] { work(*response); }, Qt::QueuedConnection);
    }
}

void deliver(const std::shared_ptr<Delivery> &delivery, const QImage &image, const QString &error = QString())
{
    onResponseThread(delivery, [image, error](RoundedPictureResponse &response) { response.finish(image, error); });
}

void decodeLater(const std::shared_ptr<Delivery> &delivery, const Wanted &wanted, const QSize &pixels,
                 const QByteArray &bytes)
{
    onResponseThread(delivery, [wanted, pixels, bytes](RoundedPictureResponse &response) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QString error;
        const QImage image = decodeRounded(buffer, wanted, pixels, &error);
        response.finish(image, error);
    });
}

void readFileLater(const std::shared_ptr<Delivery> &delivery, const Wanted &wanted, const QSize &pixels)
{
    onResponseThread(delivery, [wanted, pixels](RoundedPictureResponse &response) {
        QFile file(wanted.source.toLocalFile());
        QString error;
        QImage image;
        if (file.open(QIODevice::ReadOnly))
            image = decodeRounded(file, wanted, pixels, &error);
        else
            error = file.errorString();
        response.finish(image, error);
    });
}

// On the engine's thread, through the engine's network access (and so its cache).
void downloadLater(QQmlEngine *engine, const std::shared_ptr<Delivery> &delivery, const Wanted &wanted,
                   const QSize &pixels)
{
    QMetaObject::invokeMethod(
        engine,
        [engine, delivery, wanted, pixels] {
            if (delivery->cancelled)
                return;
            QNetworkAccessManager *network = engine->networkAccessManager();
            if (!network) {
                deliver(delivery, {}, QStringLiteral("No network access"));
                return;
            }
            QNetworkRequest request(wanted.source);
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
            QNetworkReply *reply = network->get(request);
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, delivery](qint64 received, qint64) {
                if (received > RoundedPictures::maximumBytes || delivery->cancelled)
                    reply->abort();
            });
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, delivery, wanted, pixels] {
                reply->deleteLater();
                // A redirect may only lead to another web address.
                if (reply->error() != QNetworkReply::NoError || !isAllowedSource(reply->url())) {
                    deliver(delivery, {}, reply->errorString());
                    return;
                }
                decodeLater(delivery, wanted, pixels, reply->readAll());
            });
        },
        Qt::QueuedConnection);
}

class RoundedPictureProvider : public QQuickAsyncImageProvider
{
public:
    explicit RoundedPictureProvider(QQmlEngine *engine)
        : m_engine(engine)
    {}

    // Called on the image loader's thread.
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override
    {
        auto *response = new RoundedPictureResponse;
        const std::optional<Wanted> wanted = parse(id);
        if (!wanted || !isAllowedSource(wanted->source))
            deliver(response->delivery(), {}, QStringLiteral("Not a picture address"));
        else if (wanted->source.isLocalFile())
            readFileLater(response->delivery(), *wanted, requestedSize);
        else
            downloadLater(m_engine, response->delivery(), *wanted, requestedSize);
        return response;
    }

private:
    QQmlEngine *m_engine; // owns the provider
};

} // namespace

RoundedPictures::RoundedPictures() = default;

RoundedPictures *RoundedPictures::create(QQmlEngine *engine, QJSEngine *)
{
    if (engine)
        install(*engine);
    return new RoundedPictures;
}

void RoundedPictures::install(QQmlEngine &engine)
{
    if (!engine.imageProvider(providerName))
        engine.addImageProvider(providerName, new RoundedPictureProvider(&engine));
}

QString RoundedPictures::address(const QString &source, qreal radius, const QSizeF &size)
{
    const QUrl url(source, QUrl::StrictMode);
    if (source.isEmpty() || !url.isValid() || !isAllowedSource(url) || size.isEmpty())
        return QString();
    const QByteArray encoded =
        url.toString(QUrl::FullyEncoded).toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("image://") + providerName + QLatin1Char('/') + number(qMax<qreal>(0, radius)) +
           QLatin1Char('/') + number(size.width()) + QLatin1Char('x') + number(size.height()) + QLatin1Char('/') +
           QString::fromLatin1(encoded);
}

QImage RoundedPictures::rounded(const QImage &picture, const QSize &size, qreal radius)
{
    if (picture.isNull() || size.isEmpty())
        return {};
    const QImage scaled = picture.size() == size
                              ? picture
                              : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(scaled));
    const qreal corner = qBound<qreal>(0, radius, qMin(size.width(), size.height()) / 2.0);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), corner, corner);
    return result;
}
