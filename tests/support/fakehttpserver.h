#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QTcpSocket;

namespace TestSupport {

using FakeHeader = std::pair<QByteArray, QByteArray>;

// One request as the fake server received it.
struct RecordedRequest
{
    QByteArray method;
    QString path;  // decoded path without the query
    QString query; // the query as sent (percent-encoded), without "?"
    QList<FakeHeader> headers;
    QByteArray body;
    int connection = 0; // 1 for the first connection the server accepted, and so on

    // The value of header `name`, compared without letter case; empty when absent.
    QByteArray header(const QByteArray &name) const;
    QUrlQuery queryItems() const { return QUrlQuery(query); }
};

// What the fake server does with a request that a route matched.
struct FakeResponse
{
    enum class Behaviour {
        Respond,       // status line, headers and body
        CloseAbruptly, // drop the connection without answering
        CloseMidBody,  // send the headers and half of the body, then drop the connection
        NeverAnswer,   // keep the connection open and send nothing
    };

    int status = 200;
    QList<FakeHeader> headers;
    QByteArray body;
    std::chrono::milliseconds delay{0}; // wait before doing anything
    Behaviour behaviour = Behaviour::Respond;

    static FakeResponse json(const QByteArray &body, int status = 200);
    static FakeResponse text(const QByteArray &body, int status = 200);
    static FakeResponse empty(int status = 204);
    static FakeResponse redirect(const QString &location, int status = 302);
    static FakeResponse closeAbruptly();
    static FakeResponse neverAnswer();

    FakeResponse &withHeader(const QByteArray &name, const QByteArray &value);
    FakeResponse &withDelay(std::chrono::milliseconds wait);
    FakeResponse &withBehaviour(Behaviour newBehaviour);
};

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
    int connectionCount() const { return m_connectionCount; }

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
    struct Connection
    {
        int number = 0;
        QByteArray buffer;
    };

    void acceptConnections();
    void readFrom(QTcpSocket *socket);
    std::optional<RecordedRequest> takeRequest(Connection &connection);
    void dispatch(QTcpSocket *socket, const RecordedRequest &request);
    const Route *findRoute(const RecordedRequest &request) const;
    static void perform(QTcpSocket *socket, const FakeResponse &response);

    QTcpServer m_server;
    QList<Route> m_routes;
    QList<RecordedRequest> m_requests;
    QStringList m_unexpected;
    QHash<QTcpSocket *, Connection> m_connections;
    int m_connectionCount = 0;
};

} // namespace TestSupport
