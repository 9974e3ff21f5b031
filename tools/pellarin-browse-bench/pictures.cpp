// The pictures mode of the browsing benchmark (--pictures N --trickling T [--trickle-ms MS]
// [--same-host]): N logos as the browsing screens show them (RemoteLogo, through the program's image
// cache with its own limits), T of them from a host on 127.0.0.1 that sends their bytes one at a time
// every MS milliseconds, the others served at once by another host (or, with --same-host, by the
// same one) and put on the screen once the trickling ones fill the host's places. Prints, for each healthy logo, when its host was asked for it and when it showed; for
// the healthy and the trickling logos together, when the last was asked for and ended, and how many
// showed.
#include "pictures.h"

#include "app/shell/imagecache.h"
#include "app/views/registerviews.h"
#include "scripts/bench/benchloop.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QHostAddress>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using BenchLoop::monotonicMs;

QByteArray pngPicture()
{
    QImage image(160, 85, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Serves every path "/slow..." one byte at a time and every other path at once; notes when each
// path was first asked for.
class PictureHost : public QTcpServer
{
public:
    PictureHost(QByteArray picture, int trickleMs)
        : m_picture(std::move(picture))
        , m_trickleMs(trickleMs)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
    }

    QHash<QString, double> askedAt;

private:
    void serve(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            const QByteArray request = socket->readAll();
            const QString path = QString::fromLatin1(request.split(' ').value(1));
            if (path.isEmpty())
                return;
            if (!askedAt.contains(path))
                askedAt.insert(path, monotonicMs());
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                          QByteArray::number(m_picture.size()) + "\r\n\r\n");
            if (!path.startsWith(QLatin1String("/slow"))) {
                socket->write(m_picture);
                return;
            }
            auto *trickle = new QTimer(socket);
            auto position = std::make_shared<qsizetype>(0);
            connect(trickle, &QTimer::timeout, socket, [this, socket, position] {
                if (*position < m_picture.size())
                    socket->write(m_picture.mid((*position)++, 1));
            });
            trickle->start(m_trickleMs);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QByteArray m_picture;
    int m_trickleMs;
};

struct Logo
{
    QString path;
    bool trickles = false;
    std::unique_ptr<QObject> item;
    double endedAt = 0;
    bool shown = false;
};

void printFigure(const char *name, double value)
{
    std::printf("%s %.1f\n", name, value);
    std::fflush(stdout);
}

} // namespace

int runPicturesBench(const PicturesBenchOptions &options)
{
    QTemporaryDir cacheFolder;
    ImageCacheFactory factory(cacheFolder.path());
    registerPellarinViews();
    QQmlEngine engine;
    preparePellarinEngine(engine);
    engine.setNetworkAccessManagerFactory(&factory);
    const QByteArray picture = pngPicture();
    PictureHost slowHost(picture, options.trickleMs);
    PictureHost quickHost(picture, options.trickleMs);
    if (!slowHost.listen(QHostAddress::LocalHost) || !quickHost.listen(QHostAddress::LocalHost)) {
        std::fprintf(stderr, "no port on 127.0.0.1\n");
        return 1;
    }
    PictureHost &healthyHost = options.sameHost ? slowHost : quickHost;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Pellarin\nRemoteLogo { width: 90; height: 48 }", QUrl());

    const double start = monotonicMs();
    std::vector<Logo> logos(std::max(options.pictures, 0));
    const int tricklingCount = std::clamp(options.trickling, 0, int(logos.size()));
    const auto show = [&](Logo &logo, int number, bool trickles) {
        logo.trickles = trickles;
        logo.path = QStringLiteral("/%1%2.png").arg(trickles ? "slow" : "quick").arg(number);
        const PictureHost &host = trickles ? slowHost : healthyHost;
        const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(host.serverPort()).arg(logo.path);
        logo.item.reset(component.createWithInitialProperties({{QStringLiteral("source"), url}}));
        if (!logo.item)
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return bool(logo.item);
    };
    // The trickling logos first, and the healthy ones once the host has been asked for as many of
    // those as it has places: on the trickling host, the healthy ones come after every trickling one.
    for (int number = 0; number < tricklingCount; ++number) {
        if (!show(logos[number], number, true))
            return 1;
    }
    const int placesTaken = std::min(tricklingCount, factory.limits().picturesPerHost);
    BenchLoop::waitFor([&] { return slowHost.askedAt.size() >= placesTaken; }, options.timeoutMs);
    const double healthyShownAt = monotonicMs() - start;
    for (int number = tricklingCount; number < int(logos.size()); ++number) {
        if (!show(logos[number], number, false))
            return 1;
    }
    std::printf("info healthy logos put on the screen at %.0f ms\n", healthyShownAt);
    const auto status = [](const Logo &logo) {
        // Image.status of the logo's picture: 1 ready, 3 failed.
        for (QObject *child : logo.item->children()) {
            if (child->inherits("QQuickImage"))
                return child->property("status").toInt();
        }
        return -1;
    };
    BenchLoop::waitFor(
        [&] {
            bool allEnded = true;
            for (Logo &logo : logos) {
                const int now = status(logo);
                if (logo.endedAt == 0 && (now == 1 || now == 3)) {
                    logo.endedAt = monotonicMs() - start;
                    logo.shown = now == 1;
                }
                allEnded = allEnded && logo.endedAt > 0;
            }
            return allEnded;
        },
        options.timeoutMs);

    for (const Logo &logo : logos) {
        if (logo.trickles)
            continue;
        const double asked = healthyHost.askedAt.contains(logo.path) ? healthyHost.askedAt.value(logo.path) - start : -1;
        std::printf("info healthy logo %s: asked for at %.0f ms, %s at %.0f ms\n", qPrintable(logo.path), asked,
                    logo.shown ? "shown" : "failed", logo.endedAt);
    }
    for (const bool trickles : {false, true}) {
        double firstAsked = -1, lastAsked = -1, lastEnded = -1;
        int count = 0, shown = 0, neverAsked = 0;
        for (const Logo &logo : logos) {
            if (logo.trickles != trickles)
                continue;
            ++count;
            shown += logo.shown ? 1 : 0;
            const PictureHost &host = trickles ? slowHost : healthyHost;
            if (!host.askedAt.contains(logo.path)) {
                ++neverAsked;
            } else {
                const double asked = host.askedAt.value(logo.path) - start;
                firstAsked = firstAsked < 0 ? asked : std::min(firstAsked, asked);
                lastAsked = std::max(lastAsked, asked);
            }
            lastEnded = std::max(lastEnded, logo.endedAt > 0 ? logo.endedAt : -1.0);
        }
        const QString kind = QString::fromLatin1(trickles ? "trickling" : "healthy");
        std::printf("info %s logos: %d, shown %d, never asked for %d\n", qPrintable(kind), count, shown,
                    neverAsked);
        printFigure(qPrintable(QStringLiteral("%1_shown").arg(kind)), shown);
        printFigure(qPrintable(QStringLiteral("%1_never_asked").arg(kind)), neverAsked);
        printFigure(qPrintable(QStringLiteral("%1_last_asked_ms").arg(kind)), lastAsked);
        printFigure(qPrintable(QStringLiteral("%1_last_ended_ms").arg(kind)), lastEnded);
    }
    return 0;
}
