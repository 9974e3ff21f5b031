#pragma once

#include <QQmlNetworkAccessManagerFactory>
#include <QString>

// Every image the QML loads goes through a disk cache "com.quenby.datacache" of 300 MiB in the
// program's XDG cache folder.
class ImageCacheFactory : public QQmlNetworkAccessManagerFactory
{
public:
    static constexpr qint64 maximumBytes = 314'572'800;

    // The cache in `folder`; empty: "<XDG cache>/pellarin/com.quenby.datacache".
    explicit ImageCacheFactory(QString folder = QString());

    QNetworkAccessManager *create(QObject *parent) override;
    QString folder() const { return m_folder; }

    static QString defaultFolder();

private:
    QString m_folder;
};
