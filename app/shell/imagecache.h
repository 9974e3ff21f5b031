#pragma once

#include "data/net/answerlimits.h"

#include <QQmlNetworkAccessManagerFactory>
#include <QString>

// What the image cache holds to; see ImageCacheFactory.
struct ImageCacheLimits
{
    qint64 cacheBytes = 314'572'800; // 300 MiB
    qint64 pictureBytes = AnswerLimits::picture;
    int picturesWrittenAtOnce = 6; // as many as Qt loads from one host at once
};

// Every image the QML loads goes through a disk cache "com.quenby.datacache" of 300 MiB in the
// program's XDG cache folder.
//
// - A picture may bring at most `pictureBytes`: one that announces or brings more is ended there,
//   shows as not loaded and leaves nothing in the cache.
// - The folder never holds more than `cacheBytes`, pictures being written included: at most
//   `picturesWrittenAtOnce` pictures are written into it at a time (each at most `pictureBytes`),
//   and what is kept stays below the rest. Further pictures load without being kept.
class ImageCacheFactory : public QQmlNetworkAccessManagerFactory
{
public:
    using Limits = ImageCacheLimits;
    static constexpr qint64 maximumBytes = ImageCacheLimits().cacheBytes;

    // The cache in `folder`; empty: "<XDG cache>/pellarin/com.quenby.datacache".
    explicit ImageCacheFactory(QString folder = QString(), Limits limits = Limits());

    QNetworkAccessManager *create(QObject *parent) override;
    QString folder() const { return m_folder; }
    const Limits &limits() const { return m_limits; }

    // The most the cache keeps of finished pictures: the whole limit less what pictures being
    // written may take (each picture's stored headers included).
    static qint64 keptBytes(const Limits &limits);

    static QString defaultFolder();

private:
    QString m_folder;
    Limits m_limits;
};
