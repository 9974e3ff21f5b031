#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QTcpSocket;

namespace localbackend {

using Header = std::pair<QByteArray, QByteArray>;

// One HTTP/1.1 request as the server received it.
struct Request
{
    QByteArray method;
    QString path;  // decoded path without the query
    QString query; // the query as sent (percent-encoded), without "?"
    QList<Header> headers;
    QByteArray body;
    int connection = 0;    // 1 for the first connection the server accepted, and so on
    bool keepAlive = true; // false for "Connection: close" and for HTTP/1.0 without "keep-alive"

    // The value of header `name`, compared without letter case; empty when absent.
    QByteArray header(const QByteArray &name) const;
    QUrlQuery queryItems() const { return QUrlQuery(query); }
    // The value of query item `key` read as a form: "+" is a space, then percent-escapes are
    // decoded; the first item of that name; empty when absent.
    QString queryValue(const QString &key) const;
    // "METHOD /path?query" as a diagnostic line (no headers, no body).
    QString line() const;
};

// What the server does with one request.
struct Response
{
    enum class Behaviour {
        Respond,       // status line, headers and body
        CloseAbruptly, // drop the connection without answering
        CloseMidBody,  // send the headers and half of the body, then drop the connection
        NeverAnswer,   // keep the connection open and send nothing
        TakeOver,      // hand the connection to `takeOver`, which writes and closes it itself
    };

    int status = 200;
    QList<Header> headers;
    QByteArray body;
    std::chrono::milliseconds delay{0}; // wait before doing anything
    Behaviour behaviour = Behaviour::Respond;
    // For TakeOver: gets the socket after the request was read; the server no longer reads from it.
    std::function<void(QTcpSocket *)> takeOver;

    static Response json(const QByteArray &body, int status = 200);
    static Response jsonValue(const QJsonValue &value, int status = 200);
    static Response text(const QByteArray &body, int status = 200);
    static Response png(const QByteArray &bytes);
    static Response empty(int status = 204);
    static Response redirect(const QString &location, int status = 302);
    static Response closeAbruptly();
    static Response neverAnswer();
    static Response stream(std::function<void(QTcpSocket *)> takeOver);

    Response &withHeader(const QByteArray &name, const QByteArray &value);
    Response &withDelay(std::chrono::milliseconds wait);
    Response &withBehaviour(Behaviour newBehaviour);

    QByteArray header(const QByteArray &name) const;
};

QByteArray reasonPhrase(int status);

// An HTTP/1.1 server core on 127.0.0.1: reads requests (several in turn on a kept-alive connection)
// and writes what the handler answers. It runs in the thread that owns it, on its event loop.
class HttpCore : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<Response(const Request &)>;

    explicit HttpCore(Handler handler, QObject *parent = nullptr);
    ~HttpCore() override;

    // Starts listening on 127.0.0.1 at `port` (0: a free one); false (with a warning) when the
    // port cannot be had.
    bool listen(quint16 port = 0);
    bool isListening() const { return m_server.isListening(); }
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QUrl baseUrl() const;

    int connectionCount() const { return m_connectionCount; }
    // Closes every open connection, taken-over ones included.
    void closeConnections();

    // Larger requests are refused with 413 and the connection is closed.
    static constexpr qsizetype maximumHeaderBytes = 64 * 1024;
    static constexpr qsizetype maximumBodyBytes = 32 * 1024 * 1024;

signals:
    void requestReceived(const localbackend::Request &request);

private:
    struct Connection
    {
        int number = 0;
        QByteArray buffer;
        bool doneReading = false;
    };
    enum class Parse { Incomplete, Complete, TooLarge };

    void acceptConnections();
    void readFrom(QTcpSocket *socket);
    Parse takeRequest(Connection &connection, Request &request) const;
    void dispatch(QTcpSocket *socket, const Request &request);
    static void perform(QTcpSocket *socket, const Response &response, bool keepAlive);

    Handler m_handler;
    QTcpServer m_server;
    QHash<QTcpSocket *, Connection> m_connections;
    int m_connectionCount = 0;
};

} // namespace localbackend
