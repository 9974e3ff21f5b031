#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace SnapshotStates {

// A server on 127.0.0.1 that takes every connection and never answers: a request to it stays on
// its way, so a screen keeps showing that it waits. Its connections stay open until it goes.
class SilentServer : public QTcpServer
{
public:
    SilentServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                socket->setParent(this);
        });
        listen(QHostAddress::LocalHost);
    }

    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort())); }

    // A loopback address where nothing listens: a request to it fails at once.
    static QUrl closedUrl() { return QUrl(QStringLiteral("http://127.0.0.1:9")); }
};

} // namespace SnapshotStates
