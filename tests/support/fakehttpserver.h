#pragma once

#include "localbackend/httpcore.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <optional>

namespace TestSupport {

// The request, response and header types of the shared HTTP core (localbackend/httpcore.h):
// a request as the fake server received it, and what it does with one that a route matched.
using FakeHeader = localbackend::Header;
using RecordedRequest = localbackend::Request;
using FakeResponse = localbackend::Response;

// An HTTP/1.1 server on 127.0.0.1 with an ephemeral port, scripted by the test. It runs in the
// test's own thread: the test must spin the event loop (QTRY_*, QSignalSpy::wait) while it waits.
//
// Routes match by method and path, and optionally by the query (compared item by item, decoded).
// The route added last wins when several match. A request that no route expects is answered 404
// and listed in unexpectedRequests(); check it in cleanup().
class FakeHttpServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<FakeResponse(const RecordedRequest &)>;

    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    // Starts listening; false (with a warning) when no port could be had.
    bool listen();
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QUrl baseUrl() const;
    // baseUrl() followed by `pathAndQuery` ("/users/me?x=1"), as text.
    QString url(const QString &pathAndQuery) const;

    void on(const QByteArray &method, const QString &path, FakeResponse response);
    void on(const QByteArray &method, const QString &path, Handler handler);
    void on(const QByteArray &method, const QString &path, const QUrlQuery &query, FakeResponse response);
    void on(const QByteArray &method, const QString &path, const QUrlQuery &query, Handler handler);
    void clearRoutes();

    const QList<RecordedRequest> &requests() const { return m_requests; }
    // Requests received for one method and path.
    QList<RecordedRequest> requests(const QByteArray &method, const QString &path) const;
    // "METHOD /path?query" of every request that no route expected.
    QStringList unexpectedRequests() const { return m_unexpected; }
    int connectionCount() const { return m_core.connectionCount(); }

    // Closes every open connection (a server restart as far as clients can tell).
    void closeConnections();

signals:
    void requestReceived(const TestSupport::RecordedRequest &request);

private:
    struct Route
    {
        QByteArray method;
        QString path;
        std::optional<QUrlQuery> query;
        Handler handler;
    };

    FakeResponse answer(const RecordedRequest &request);
    const Route *findRoute(const RecordedRequest &request) const;

    localbackend::HttpCore m_core;
    QList<Route> m_routes;
    QList<RecordedRequest> m_requests;
    QStringList m_unexpected;
};

} // namespace TestSupport
