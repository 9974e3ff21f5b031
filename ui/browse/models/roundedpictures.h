#pragma once

#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// Pictures with rounded corners, drawn without any shader effect: a picture is decoded at the size
// it is drawn at and its corners are cut out right then, so the renderer only draws a plain picture
// whose corners are clear. QML asks for one by the address that address() gives and shows it in an
// Image; the first use in an engine installs the image provider behind those addresses.
//
// A picture comes from an http or https address, through the engine's network access (so the
// program's image cache serves it again), or from a local file (the own stations' stored logos).
// Every other address gives no picture.
class RoundedPictures : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The image provider's name: addresses are "image://roundedpicture/...".
    static const QString providerName;
    // The most bytes taken from the network for one picture.
    static constexpr qint64 maximumBytes = 8 * 1024 * 1024;

    // The engine's instance; making it installs the image provider on that engine.
    static RoundedPictures *create(QQmlEngine *engine, QJSEngine *);

    // Installs the image provider on `engine`, unless it has one already.
    static void install(QQmlEngine &engine);

    // The address of `source` drawn `size` points large with corners of `radius` points; empty when
    // `source` is no http, https or local file address, or the size is empty.
    static QString address(const QString &source, qreal radius, const QSizeF &size);
    // The same for QML: asked of the engine's instance, which installed the provider when it was made.
    Q_INVOKABLE QString pictureAddress(const QString &source, qreal radius, const QSizeF &size) const
    {
        return address(source, radius, size);
    }

    // `picture` stretched to `size` pixels, with round corners of `radius` pixels; what lies outside
    // them is clear.
    static QImage rounded(const QImage &picture, const QSize &size, qreal radius);

private:
    RoundedPictures();
};
