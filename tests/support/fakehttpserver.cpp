/*
 * Scripts the shared HTTP core as a test server: each request the core parses comes to answer(),
 * which records it, emits requestReceived and hands it to the matching route's handler or answers
 * 404. Routes are kept in the order added and searched from the end, so a later on() for the same
 * method, path and query overrides an earlier one.
 */
#include "tests/support/fakehttpserver.h"

namespace TestSupport {
namespace {

bool sameQuery(const QUrlQuery &expected, const QUrlQuery &actual)
{
    // Compares the decoded item lists in order, so "a=1&b=2" does not match "b=2&a=1", and
    // repeated keys must repeat the same way.
    return expected.queryItems(QUrl::FullyDecoded) == actual.queryItems(QUrl::FullyDecoded);
}

} // namespace

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent)
    , m_core([this](const RecordedRequest &request) { return answer(request); })
{}

FakeHttpServer::~FakeHttpServer()
{
    closeConnections();
}

bool FakeHttpServer::listen()
{
    return m_core.listen();
}

quint16 FakeHttpServer::port() const
{
    return m_core.port();
}

QUrl FakeHttpServer::baseUrl() const
{
    return m_core.baseUrl();
}

QString FakeHttpServer::url(const QString &pathAndQuery) const
{
    return baseUrl().toString() + pathAndQuery;
}

void FakeHttpServer::on(const QByteArray &method, const QString &path, FakeResponse response)
{
    // The fixed response is captured by value and given back for every matching request.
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
    m_core.closeConnections();
}

FakeResponse FakeHttpServer::answer(const RecordedRequest &request)
{
    m_requests.append(request);
    emit requestReceived(request);
    if (const Route *route = findRoute(request))
        return route->handler(request);
    const QString line = request.line();
    m_unexpected.append(line);
    // The unmatched request line is also kept in m_unexpected for the test to check.
    return FakeResponse::text("no route for " + line.toUtf8(), 404);
}

const FakeHttpServer::Route *FakeHttpServer::findRoute(const RecordedRequest &request) const
{
    // Searching backwards makes the newest match win: after on("GET", "/a", r1) then on("GET",
    // "/a", r2), a GET /a gets r2. A route without a query accepts any query.
    for (auto route = m_routes.crbegin(); route != m_routes.crend(); ++route) {
        if (route->method == request.method && route->path == request.path &&
            (!route->query || sameQuery(*route->query, request.queryItems())))
            return &*route;
    }
    return nullptr;
}

} // namespace TestSupport
