#include "app/shell/imagecache.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QStandardPaths>

ImageCacheFactory::ImageCacheFactory(QString folder)
    : m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder))
{}

QString ImageCacheFactory::defaultFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return QDir(cache).filePath(QStringLiteral("pellarin/com.quenby.datacache"));
}

QNetworkAccessManager *ImageCacheFactory::create(QObject *parent)
{
    // QML may ask from its loader threads: everything here belongs to the new manager.
    auto *manager = new QNetworkAccessManager(parent);
    auto *cache = new QNetworkDiskCache(manager);
    cache->setCacheDirectory(m_folder);
    cache->setMaximumCacheSize(maximumBytes);
    manager->setCache(cache);
    return manager;
}
