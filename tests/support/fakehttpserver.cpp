#include "tests/support/fakehttpserver.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QtDebug>

namespace TestSupport {
namespace {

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
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

bool sameQuery(const QUrlQuery &expected, const QUrlQuery &actual)
{
    return expected.queryItems(QUrl::FullyDecoded) == actual.queryItems(QUrl::FullyDecoded);
}

QByteArray headerValue(const QList<FakeHeader> &headers, const QByteArray &name)
{
    for (const auto &[headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    return headerValue(headers, name);
}

FakeResponse FakeResponse::json(const QByteArray &body, int status)
{
    FakeResponse response;
    response.status = status;
    response.body = body;
    response.headers.append(FakeHeader("Content-Type", "application/json; charset=utf-8"));
    return response;
}

FakeResponse FakeResponse::text(const QByteArray &body, int status)
{
    FakeResponse response;
    response.status = status;
    response.body = body;
    response.headers.append(FakeHeader("Content-Type", "text/plain; charset=utf-8"));
    return response;
}

FakeResponse FakeResponse::empty(int status)
{
    FakeResponse response;
    response.status = status;
    return response;
}

FakeResponse FakeResponse::redirect(const QString &location, int status)
{
    FakeResponse response;
    response.status = status;
    response.headers.append(FakeHeader("Location", location.toUtf8()));
    return response;
}

FakeResponse FakeResponse::closeAbruptly()
{
    return FakeResponse().withBehaviour(Behaviour::CloseAbruptly);
}

FakeResponse FakeResponse::neverAnswer()
{
    return FakeResponse().withBehaviour(Behaviour::NeverAnswer);
}

FakeResponse &FakeResponse::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append(FakeHeader(name, value));
    return *this;
}

FakeResponse &FakeResponse::withDelay(std::chrono::milliseconds wait)
{
    delay = wait;
    return *this;
}

FakeResponse &FakeResponse::withBehaviour(Behaviour newBehaviour)
{
    behaviour = newBehaviour;
    return *this;
}

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::acceptConnections);
}

FakeHttpServer::~FakeHttpServer()
{
    closeConnections();
}

bool FakeHttpServer::listen()
{
    if (m_server.isListening())
        return true;
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        qWarning() << "fake HTTP server could not listen:" << m_server.errorString();
        return false;
    }
    return true;
}

quint16 FakeHttpServer::port() const
{
    return m_server.serverPort();
}

QUrl FakeHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

QString FakeHttpServer::url(const QString &pathAndQuery) const
{
    return baseUrl().toString() + pathAndQuery;
}

void FakeHttpServer::on(const QByteArray &method, const QString &path, FakeResponse response)
{
    on(method, path, [response = std::move(response)](const RecordedRequest &) { return response; });
}

void FakeHttpServer::on(const QByteArray &method, const QString &path, Handler handler)
{
    m_routes.append(Route{method, path, std::nullopt, std::move(handler)});
}

void FakeHttpServer::on(const QByteArray &method, const QString &path, const QUrlQuery &query,
                        FakeResponse response)
{
    on(method, path, query, [response = std::move(response)](const RecordedRequest &) { return response; });
}

void FakeHttpServer::on(const QByteArray &method, const QString &path, const QUrlQuery &query,
                        Handler handler)
{
    m_routes.append(Route{method, path, query, std::move(handler)});
}

void FakeHttpServer::clearRoutes()
{
    m_routes.clear();
}

QList<RecordedRequest> FakeHttpServer::requests(const QByteArray &method, const QString &path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest &request : m_requests) {
        if (request.method == method && request.path == path)
            matching.append(request);
    }
    return matching;
}

void FakeHttpServer::closeConnections()
{
    const QList<QTcpSocket *> sockets = m_connections.keys();
    for (QTcpSocket *socket : sockets) {
        socket->abort();
        socket->deleteLater();
    }
    m_connections.clear();
}

void FakeHttpServer::acceptConnections()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_connections.insert(socket, Connection{++m_connectionCount, {}});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::readFrom(QTcpSocket *socket)
{
    auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    found->buffer += socket->readAll();
    // Several requests may arrive on one kept-alive connection; answer each complete one in turn.
    while (auto request = takeRequest(*found)) {
        m_requests.append(*request);
        emit requestReceived(*request);
        dispatch(socket, *request);
        found = m_connections.find(socket);
        if (found == m_connections.end())
            return;
    }
}

std::optional<RecordedRequest> FakeHttpServer::takeRequest(Connection &connection)
{
    const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = connection.buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');

    RecordedRequest request;
    request.connection = connection.number;
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype question = target.indexOf('?');
    request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
    request.query = question < 0 ? QString() : QString::fromLatin1(target.mid(question + 1));
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QByteArray line = lines[index].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    const qsizetype bodyLength = request.header("Content-Length").toLongLong();
    const qsizetype bodyStart = headerEnd + 4;
    if (connection.buffer.size() - bodyStart < bodyLength)
        return std::nullopt;
    request.body = connection.buffer.mid(bodyStart, bodyLength);
    connection.buffer.remove(0, bodyStart + bodyLength);
    return request;
}

void FakeHttpServer::dispatch(QTcpSocket *socket, const RecordedRequest &request)
{
    const Route *route = findRoute(request);
    FakeResponse response;
    if (route) {
        response = route->handler(request);
    } else {
        const QString line = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path +
                             (request.query.isEmpty() ? QString() : QLatin1Char('?') + request.query);
        m_unexpected.append(line);
        response = FakeResponse::text("no route for " + line.toUtf8(), 404);
    }

    if (response.delay.count() <= 0) {
        perform(socket, response);
        return;
    }
    QTimer::singleShot(response.delay, socket, [socket, response] { perform(socket, response); });
}

const FakeHttpServer::Route *FakeHttpServer::findRoute(const RecordedRequest &request) const
{
    for (auto route = m_routes.crbegin(); route != m_routes.crend(); ++route) {
        if (route->method == request.method && route->path == request.path &&
            (!route->query || sameQuery(*route->query, request.queryItems())))
            return &*route;
    }
    return nullptr;
}

void FakeHttpServer::perform(QTcpSocket *socket, const FakeResponse &response)
{
    switch (response.behaviour) {
    case FakeResponse::Behaviour::NeverAnswer:
        return;
    case FakeResponse::Behaviour::CloseAbruptly:
        socket->abort();
        return;
    case FakeResponse::Behaviour::Respond:
    case FakeResponse::Behaviour::CloseMidBody:
        break;
    }

    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";

    if (response.behaviour == FakeResponse::Behaviour::CloseMidBody) {
        socket->write(head + response.body.left(response.body.size() / 2));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    socket->write(head + response.body);
}

} // namespace TestSupport
