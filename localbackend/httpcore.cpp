#include "localbackend/httpcore.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QtDebug>

namespace localbackend {
namespace {

// Scans the headers in order and returns the value of the first name that matches without letter
// case. A header that is absent and a header with an empty value both give an empty array.
QByteArray headerValue(const QList<Header> &headers, const QByteArray &name)
{
    for (const auto &[headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace

// Any status not listed still gets a well-formed status line, for example "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QByteArray Request::header(const QByteArray &name) const
{
    return headerValue(headers, name);
}

QString Request::queryValue(const QString &key) const
{
    // The '+' is replaced before percent-decoding so that an escaped plus survives: "a+b%2Bc"
    // becomes "a b+c".
    const auto formDecoded = [](QString text) {
        return QUrl::fromPercentEncoding(text.replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8());
    };
    // Names are decoded before they are compared, so "my%20key=1" matches the key "my key". An
    // item without '=' uses its whole text as the name and gives an empty value, so "flag&x=1"
    // yields "" for "flag".
    for (const QString &item : query.split(QLatin1Char('&'))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (formDecoded(item.left(equals < 0 ? item.size() : equals)) == key)
            return equals < 0 ? QString() : formDecoded(item.mid(equals + 1));
    }
    return {};
}

QString Request::line() const
{
    return QString::fromLatin1(method) + QLatin1Char(' ') + path +
           (query.isEmpty() ? QString() : QLatin1Char('?') + query);
}

Response Response::json(const QByteArray &body, int status)
{
    Response response;
    response.status = status;
    response.body = body;
    response.headers.append(Header("Content-Type", "application/json; charset=utf-8"));
    return response;
}

// Anything that is not an array is read as an object, so a scalar or null value gives the body
// "{}".
Response Response::jsonValue(const QJsonValue &value, int status)
{
    QJsonDocument document;
    if (value.isArray())
        document.setArray(value.toArray());
    else
        document.setObject(value.toObject());
    return json(document.toJson(QJsonDocument::Compact), status);
}

Response Response::text(const QByteArray &body, int status)
{
    Response response;
    response.status = status;
    response.body = body;
    response.headers.append(Header("Content-Type", "text/plain; charset=utf-8"));
    return response;
}

// The status stays at the default 200, and the cache header lets clients reuse the image for a
// day.
Response Response::png(const QByteArray &bytes)
{
    Response response;
    response.body = bytes;
    response.headers.append(Header("Content-Type", "image/png"));
    response.headers.append(Header("Cache-Control", "max-age=86400"));
    return response;
}

// The body is empty, but perform still writes "Content-Length: 0".
Response Response::empty(int status)
{
    Response response;
    response.status = status;
    return response;
}

Response Response::redirect(const QString &location, int status)
{
    Response response;
    response.status = status;
    response.headers.append(Header("Location", location.toUtf8()));
    return response;
}

// The status does not matter here, because perform returns before it writes anything for this
// behaviour.
Response Response::closeAbruptly()
{
    return Response().withBehaviour(Behaviour::CloseAbruptly);
}

Response Response::neverAnswer()
{
    return Response().withBehaviour(Behaviour::NeverAnswer);
}

// dispatch sees TakeOver and marks the connection doneReading before the callback gets the socket.
Response Response::stream(std::function<void(QTcpSocket *)> takeOver)
{
    Response response;
    response.behaviour = Behaviour::TakeOver;
    response.takeOver = std::move(takeOver);
    return response;
}

// Each setter returns *this so calls chain on a builder's result, as in
// Response::text(...).withDelay(...).
Response &Response::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append(Header(name, value));
    return *this;
}

Response &Response::withDelay(std::chrono::milliseconds wait)
{
    delay = wait;
    return *this;
}

Response &Response::withBehaviour(Behaviour newBehaviour)
{
    behaviour = newBehaviour;
    return *this;
}

QByteArray Response::header(const QByteArray &name) const
{
    return headerValue(headers, name);
}

HttpCore::HttpCore(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    // Connections are only accepted once listen succeeds. Connecting here means a later listen
    // call needs no extra setup.
    connect(&m_server, &QTcpServer::newConnection, this, &HttpCore::acceptConnections);
}

HttpCore::~HttpCore()
{
    // Aborts the sockets that are still open so that their signals cannot reach this object after
    // it is gone.
    closeConnections();
}

bool HttpCore::listen(quint16 port)
{
    // A second call returns true without rebinding, even when it asks for a different port.
    if (m_server.isListening())
        return true;
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        qWarning() << "HTTP server could not listen on 127.0.0.1:" << port << m_server.errorString();
        return false;
    }
    return true;
}

quint16 HttpCore::port() const
{
    return m_server.serverPort();
}

QUrl HttpCore::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void HttpCore::closeConnections()
{
    // The keys are copied and the hash cleared before the loop. disconnect(this) removes the
    // readyRead and disconnected lambdas, so abort cannot re-enter readFrom or the removal
    // handler. deleteLater is used because a socket may be inside one of its own signals.
    const QList<QTcpSocket *> sockets = m_connections.keys();
    m_connections.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void HttpCore::acceptConnections()
{
    // Drains every pending socket, because one newConnection signal can stand for several. The
    // pre-increment numbers the first connection 1.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_connections.insert(socket, Connection{++m_connectionCount, {}, false});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Removing the entry makes any later readFrom for this socket return at the not-found
            // check.
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void HttpCore::readFrom(QTcpSocket *socket)
{
    auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    if (found->doneReading) {
        // Discarding the bytes keeps the buffer from growing on a connection that will take no
        // further request.
        socket->readAll(); // a streaming or closing connection takes no further request
        return;
    }
    found->buffer += socket->readAll();
    // Several requests may arrive on one kept-alive connection; answer each complete one in turn.
    for (;;) {
        Request request;
        const Parse parse = takeRequest(*found, request);
        if (parse == Parse::Incomplete)
            return;
        // The 413 answer is always performed with keepAlive false, so it carries "Connection:
        // close" and the socket disconnects once the answer is written.
        if (parse == Parse::TooLarge) {
            found->doneReading = true;
            found->buffer.clear();
            perform(socket, Response::text("request too large", 413), false);
            return;
        }
        // The signal fires before the handler runs, so listeners see each request even when its
        // answer is delayed or never sent.
        emit requestReceived(request);
        if (!request.keepAlive)
            found->doneReading = true; // the connection closes after this answer
        dispatch(socket, request);
        // dispatch can lead to the socket leaving the hash, for example through a handler or fault
        // that aborts it. The iterator is therefore looked up again before the loop continues.
        found = m_connections.find(socket);
        if (found == m_connections.end() || found->doneReading)
            return;
    }
}

HttpCore::Parse HttpCore::takeRequest(Connection &connection, Request &request) const
{
    // The headers end at the first blank line. Until that line arrives the request stays
    // Incomplete, unless the buffer has already grown past maximumHeaderBytes.
    const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return connection.buffer.size() > maximumHeaderBytes ? Parse::TooLarge : Parse::Incomplete;
    if (headerEnd > maximumHeaderBytes)
        return Parse::TooLarge;
    // Splitting on '\n' and then trimming removes each trailing '\r'. A request line with missing
    // parts gives empty values through value().
    const QList<QByteArray> lines = connection.buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');

    request.connection = connection.number;
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype question = target.indexOf('?');
    // Only the path is percent-decoded. The query stays raw so that queryValue can split it on '&'
    // before decoding.
    request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
    request.query = question < 0 ? QString() : QString::fromLatin1(target.mid(question + 1));
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QByteArray line = lines[index].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a name before the colon are dropped. Repeated headers are all kept in
        // order, and header() returns the first of them.
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    const QByteArray connectionHeader = request.header("Connection").toLower();
    // HTTP/1.0 keeps the connection only with "keep-alive". Other versions keep it unless it says
    // "close". For example, HTTP/1.1 with no Connection header gives true, and HTTP/1.0 with none
    // gives false.
    request.keepAlive =
        requestLine.value(2) == "HTTP/1.0" ? connectionHeader == "keep-alive" : connectionHeader != "close";

    // A Content-Length that is missing or not a number converts to 0, so the request has an empty
    // body.
    const qsizetype bodyLength = request.header("Content-Length").toLongLong();
    if (bodyLength < 0 || bodyLength > maximumBodyBytes)
        return Parse::TooLarge;
    const qsizetype bodyStart = headerEnd + 4;
    // Waits for the whole body: a header ending at offset 100 with Content-Length 10 needs 114
    // buffered bytes (100 + 4 + 10).
    if (connection.buffer.size() - bodyStart < bodyLength)
        return Parse::Incomplete;
    request.body = connection.buffer.mid(bodyStart, bodyLength);
    // Only this request is removed, so bytes of a following pipelined request stay at the front of
    // the buffer.
    connection.buffer.remove(0, bodyStart + bodyLength);
    return Parse::Complete;
}

void HttpCore::dispatch(QTcpSocket *socket, const Request &request)
{
    const Response response = m_handler(request);
    if (response.behaviour == Response::Behaviour::TakeOver) {
        // Mark it now, so bytes that follow the request are not read as another one.
        auto found = m_connections.find(socket);
        if (found != m_connections.end())
            found->doneReading = true;
    }
    const bool keepAlive = request.keepAlive;
    // With a delay, the copied response is performed by a timer whose context is the socket. The
    // call is dropped if the socket is deleted first.
    if (response.delay.count() <= 0) {
        perform(socket, response, keepAlive);
        return;
    }
    QTimer::singleShot(response.delay, socket,
                       [socket, response, keepAlive] { perform(socket, response, keepAlive); });
}

// perform is static and does not touch m_connections; it works only through the socket it is
// given.
void HttpCore::perform(QTcpSocket *socket, const Response &response, bool keepAlive)
{
    switch (response.behaviour) {
    case Response::Behaviour::NeverAnswer:
        // The socket stays open until the client closes it or closeConnections aborts it.
        return;
    case Response::Behaviour::CloseAbruptly:
        socket->abort();
        return;
    case Response::Behaviour::TakeOver:
        // Without a callback, the taken-over connection is closed gracefully.
        if (response.takeOver)
            response.takeOver(socket);
        else
            socket->disconnectFromHost();
        return;
    case Response::Behaviour::Respond:
    case Response::Behaviour::CloseMidBody:
        break;
    }

    // The status line always says HTTP/1.1, whatever version the request used.
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (!keepAlive)
        head += "Connection: close\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";

    if (response.behaviour == Response::Behaviour::CloseMidBody) {
        // Content-Length announces the full body but only half is sent, so a 10-byte body sends 5
        // bytes and the client sees a truncated answer. flush pushes the bytes out before the
        // disconnect starts.
        socket->write(head + response.body.left(response.body.size() / 2));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    socket->write(head + response.body);
    // disconnectFromHost waits for the pending writes to leave before it closes the socket.
    if (!keepAlive)
        socket->disconnectFromHost(); // after what is written has gone out
}

} // namespace localbackend
