/*
 * Sends HttpRequest values through one QNetworkAccessManager and turns each finished transfer into
 * an HttpResponse carrying either the body bytes or an HttpError. send checks the address first,
 * then starts the transfer and ties a shared Exchange to it. The redirect handler and the size and
 * deadline callbacks record a refusal in the Exchange, and responseOf reads that refusal when the
 * reply finishes. A refusal outranks Qt's own error, a transport failure outranks validation, and
 * the completion is called from the event loop, never from inside send.
 */
#include "data/net/httpsession.h"

#include "data/net/backendurl.h"
#include "data/net/httpdiagnostics.h"
#include "data/util/diagnostics.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QNetworkRequest>

// Per-transfer state shared through a shared_ptr by the redirect handler, both limit callbacks and
// the finished handler, so it lives as long as any of them.
struct HTTPSession::Exchange
{
    HttpRequest request;
    QUrl origin;                      // the address first requested; redirects must stay on its host
    std::optional<HttpError> refusal; // set when the session itself ended the transfer
};

namespace {

bool sameHost(const QUrl &a, const QUrl &b)
{
    return a.host().compare(b.host(), Qt::CaseInsensitive) == 0;
}

// Media types admitted by an Accept header value, without parameters or weights.
QList<QByteArray> acceptedMimeTypes(const QByteArray &accept)
{
    QList<QByteArray> types;
    for (const QByteArray &entry : accept.split(',')) {
        const QByteArray type = mediaTypeOf(entry);
        if (!type.isEmpty())
            types.append(type);
    }
    return types;
}

bool mimeTypeMatches(const QByteArray &accepted, const QByteArray &actual)
{
    if (accepted == "*/*" || accepted == actual)
        return true;
    const QList<QByteArray> acceptedParts = accepted.split('/');
    const QList<QByteArray> actualParts = actual.split('/');
    return acceptedParts.size() == 2 && actualParts.size() == 2 && acceptedParts[1] == "*" &&
           acceptedParts[0] == actualParts[0];
}

// Qt reports HTTP error statuses as network errors too; these codes still mean a complete reply arrived.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    // Relies on Qt's numbering, where the content errors and the server errors each form one block
    // standing for 4xx and 5xx replies, and ProtocolInvalidOperationError stands for 400.
    return error == QNetworkReply::NoError ||
           (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

} // namespace

HTTPSession::HTTPSession(Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
{
    // Qt then holds each redirect until redirectAllowed is emitted, which only onRedirected does,
    // after checking the target.
    m_manager.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    m_manager.setTransferTimeout(static_cast<int>(m_configuration.transferTimeout.count()));
}

std::optional<HttpError> HTTPSession::admissionError(const QUrl &url) const
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return HttpError(HttpError::Kind::InvalidAddress, HttpDiagnostics::maskedText(url.toString()));
    const QString scheme = url.scheme();
    // https is admitted only to the backend's host, on any port; plain http only to a host
    // isLoopbackHost accepts; every other scheme is refused.
    if (scheme == QLatin1String("https")) {
        if (sameHost(url, m_configuration.backendBaseUrl))
            return std::nullopt;
        return HttpError(HttpError::Kind::HostNotAllowed,
                         QStringLiteral("no trust entry for host %1").arg(url.host()));
    }
    if (scheme == QLatin1String("http")) {
        if (isLoopbackHost(url.host()))
            return std::nullopt;
        return HttpError(
            HttpError::Kind::HostNotAllowed,
            QStringLiteral("plain http is only allowed to loopback addresses, not to %1").arg(url.host()));
    }
    return HttpError(HttpError::Kind::InvalidAddress,
                     QStringLiteral("only http and https addresses are fetched (scheme \"%1\")").arg(scheme));
}

void HTTPSession::send(const HttpRequest &request, const QObject *context, Completion<QByteArray> completion)
{
    if (!context)
        context = this;
    // Printed before the admission check, so a refused request is printed too.
    if (request.printsAsCurl())
        printDiagnostic(HttpDiagnostics::curlCommand(request));

    const QUrl url = request.url();
    // For an unparsable address the error quotes the request's own address text, masked, rather
    // than the URL.
    if (const auto refused = url.isValid() ? admissionError(url)
                                           : HttpError(HttpError::Kind::InvalidAddress,
                                                       HttpDiagnostics::maskedText(request.address()))) {
        // Refusals go through the event loop like real replies, so a caller never sees its
        // completion run inside send.
        deliverLater(context, std::move(completion),
                     HttpResponse<QByteArray>(request, std::nullopt, *refused));
        return;
    }

    QNetworkRequest networkRequest(url);
    for (const auto &[name, value] : request.headers())
        networkRequest.setRawHeader(name, value);
    QNetworkReply *reply =
        request.bodyBytes().isEmpty()
            ? m_manager.sendCustomRequest(networkRequest, request.method(), static_cast<QIODevice *>(nullptr))
            : m_manager.sendCustomRequest(networkRequest, request.method(), request.bodyBytes());

    // The origin is the URL after the query parameters were added; every redirect is checked
    // against its host, not against the previous hop's host.
    auto exchange = std::make_shared<Exchange>(Exchange{request, url, std::nullopt});
    // The reply is the context, so the handler goes away with the reply; it captures the session,
    // which must outlive its replies.
    connect(reply, &QNetworkReply::redirected, reply,
            [this, reply, exchange](const QUrl &target) { onRedirected(reply, *exchange, target); });
    holdToLimits(reply, exchange);
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    // With context as the receiver, Qt drops the completion if that object is destroyed first and
    // queues it when the object lives in another thread.
    connect(reply, &QNetworkReply::finished, context, [reply, exchange, completion = std::move(completion)] {
        completion(responseOf(reply, *exchange));
    });
}

void HTTPSession::deliverLater(const QObject *context, Completion<QByteArray> completion,
                               HttpResponse<QByteArray> response)
{
    // Queuing runs the completion on the context's next event loop pass, or not at all if the
    // context is gone by then.
    QMetaObject::invokeMethod(
        const_cast<QObject *>(context),
        [completion = std::move(completion), response = std::move(response)] { completion(response); },
        Qt::QueuedConnection);
}

void HTTPSession::holdToLimits(QNetworkReply *reply, const std::shared_ptr<Exchange> &exchange) const
{
    const qint64 sizeLimit = exchange->request.answerSizeLimit().value_or(m_configuration.answerSizeLimit);
    AnswerLimits::abortWhenLarger(reply, sizeLimit, [exchange](const QString &reason, qint64 received) {
        // An earlier refusal is kept, so a later size report does not replace the reason the
        // transfer was ended.
        if (!exchange->refusal)
            exchange->refusal = HttpError(HttpError::Kind::TooLarge, reason).withReceivedBytes(received);
    });

    const auto limit = m_configuration.deadline;
    AnswerLimits::abortAtDeadline(reply, limit, [reply, exchange, limit](qint64 received) {
        if (exchange->refusal)
            return;
        // Whether the answer had begun tells a dead connection from a slow answer.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        exchange->refusal = HttpError(HttpError::Kind::DeadlinePassed,
                                      QStringLiteral("no complete answer within %1 ms").arg(limit.count()),
                                      status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt)
                                .withReceivedBytes(received);
    });
}

void HTTPSession::onRedirected(QNetworkReply *reply, Exchange &exchange, const QUrl &target) const
{
    const QUrl &from = exchange.origin;
    const auto refused = admissionError(target);
    // A target must both pass admission and keep the original host: a redirect from the backend to
    // a loopback http address is admitted but still refused.
    if (!refused && sameHost(from, target)) {
        emit reply->redirectAllowed();
        return;
    }
    // This replaces any refusal set before; the detail names the admission reason when there was
    // one, otherwise the foreign host.
    exchange.refusal = HttpError(
        HttpError::Kind::RedirectRefused,
        QStringLiteral("from host %1 to %2").arg(from.host(), refused ? refused->detail() : target.host()));
    // Aborting finishes the reply with an error, but responseOf reports this refusal instead of
    // that error.
    reply->abort();
}

HttpResponse<QByteArray> HTTPSession::responseOf(QNetworkReply *reply, const Exchange &exchange)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError networkError = reply->error();

    std::optional<HttpReply> httpReply;
    if (status.isValid()) {
        // What came of an answer ended for its size is not kept: it may be most of the limit.
        const bool keepsBody =
            reply->isOpen() && !(exchange.refusal && exchange.refusal->kind() == HttpError::Kind::TooLarge);
        // After an abort the reply is closed, so nothing is read and the body stays empty.
        httpReply = HttpReply{reply->url(), status.toInt(), reply->rawHeaderPairs(),
                              keepsBody ? reply->readAll() : QByteArray()};
    }

    // A refusal outranks whatever Qt reports, since the session's own abort shows up as a
    // cancelled transfer.
    if (exchange.refusal)
        return {exchange.request, httpReply, *exchange.refusal};
    // No status means no headers arrived; a status with a non-HTTP error means the transfer broke
    // after them.
    if (!status.isValid() || !isHttpStatusError(networkError)) {
        const QString detail = HttpDiagnostics::maskedText(reply->errorString());
        // Qt ends a transfer that exceeded its time-out as cancelled; the session cancels nothing else.
        const bool timedOut = networkError == QNetworkReply::TimeoutError ||
                              networkError == QNetworkReply::OperationCanceledError;
        return {exchange.request, httpReply,
                HttpError(timedOut ? HttpError::Kind::TimedOut : HttpError::Kind::Transport, detail,
                          httpReply ? std::optional<int>(httpReply->statusCode) : std::nullopt)};
    }
    if (exchange.request.validates()) {
        if (auto invalid = validationError(exchange.request, *httpReply))
            return {exchange.request, httpReply, *invalid};
    }
    // Without validation any status, 404 included, succeeds with its body.
    return {exchange.request, httpReply, httpReply->body};
}

std::optional<HttpError> HTTPSession::validationError(const HttpRequest &request, const HttpReply &reply)
{
    // Status is checked before content type, so a 500 HTML page fails as UnacceptableStatus with
    // an empty detail.
    if (reply.statusCode < 200 || reply.statusCode > 299)
        return HttpError(HttpError::Kind::UnacceptableStatus, {}, reply.statusCode);

    const QByteArray accept = request.headerValue("Accept");
    if (accept.isEmpty())
        return std::nullopt;
    const QList<QByteArray> accepted = acceptedMimeTypes(accept);
    const QByteArray actual = reply.mimeType();
    if (actual.isEmpty()) {
        // An empty body needs no type; a body without one is only fine when anything is accepted.
        if (reply.body.isEmpty() || accepted.contains("*/*"))
            return std::nullopt;
        return HttpError(
            HttpError::Kind::UnacceptableContentType,
            QStringLiteral("the reply has no content type, expected %1").arg(QString::fromLatin1(accept)),
            reply.statusCode);
    }
    for (const QByteArray &type : accepted) {
        if (mimeTypeMatches(type, actual))
            return std::nullopt;
    }
    return HttpError(
        HttpError::Kind::UnacceptableContentType,
        QStringLiteral("%1, expected %2").arg(QString::fromLatin1(actual), QString::fromLatin1(accept)),
        reply.statusCode);
}

HTTPSession &sharedHTTPSession()
{
    // Created on the first call, bound to the backend address read then, never deleted and with no
    // parent; C++ makes this first creation thread-safe.
    static HTTPSession *session = new HTTPSession(HTTPSession::Configuration{backendBaseUrl()});
    return *session;
}
