#pragma once

#include "data/json/jsoncoding.h"
#include "data/net/answerlimits.h"
#include "data/net/httpresponse.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

class QNetworkReply;

// The one HTTP session for backend calls, on QNetworkAccessManager.
//
// - Admission, checked before anything is sent: https only to the backend's own host, plain http
//   only to loopback addresses (tests, local runs); everything else fails with HostNotAllowed.
//   Redirects are followed only to the same host and only when the target is admitted as well.
// - TLS is verified by Qt's default policy with host-name checking; certificate errors are never ignored.
// - A request fails with TimedOut after the transfer time-out (60 s) passes without any data, and
//   with DeadlinePassed when the whole exchange outlasts the deadline, however the bytes trickle.
// - An answer whose announced length or arrived body passes its size limit (the request's own,
//   else the session's) is ended there and fails with TooLarge. An exchange the session ends itself
//   (TooLarge, DeadlinePassed) carries the body bytes taken in by then, and its status when the
//   answer had begun, so a slow answer is told from a dead connection.
// - Connections per host: Qt opens at most 6 parallel HTTP/1.1 connections to one host (HTTP/2
//   multiplexes over one) and queues the rest, which keeps within the limit of 20; Qt 6.4 offers
//   no setting to raise it.
//
// Completions always run on the session's (main) thread, on a later turn of the event loop, and only
// while `context` still exists. Requests still running when the session is destroyed end without one.
class HTTPSession : public QObject
{
    Q_OBJECT

public:
    struct Configuration
    {
        QUrl backendBaseUrl;                               // its host is the one admitted for https
        std::chrono::milliseconds transferTimeout{60'000}; // longest wait for data
        std::chrono::milliseconds deadline = AnswerLimits::backendDeadline; // longest whole exchange
        qint64 answerSizeLimit = AnswerLimits::backendAnswer; // for requests without a limit of their own
    };

    explicit HTTPSession(Configuration configuration, QObject *parent = nullptr);

    const Configuration &configuration() const { return m_configuration; }

    template<typename T>
    using Completion = std::function<void(const HttpResponse<T> &)>;

    // Sends `request`; on success the value is the body as it arrived.
    void send(const HttpRequest &request, const QObject *context, Completion<QByteArray> completion);

    // Sends `request` and decodes the body with `decode`; a decoding failure is a Decoding error.
    template<typename V>
    void send(const HttpRequest &request, std::function<DecodeResult<V>(const QByteArray &)> decode,
              const QObject *context, Completion<V> completion);

    // Sends `request` and decodes the body as one T with a copy of `decoder`.
    template<JSONDecodable T>
    void sendDecoding(const HttpRequest &request, const JSONDecoder &decoder, const QObject *context,
                      Completion<DecodedType<T>> completion)
    {
        send<DecodedType<T>>(
            request, [decoder](const QByteArray &body) { return decoder.decode<T>(body); }, context,
            std::move(completion));
    }

    // Sends `request` and decodes the body as a JSON array of T with a copy of `decoder`.
    template<JSONDecodable T>
    void sendDecodingArray(const HttpRequest &request, const JSONDecoder &decoder, const QObject *context,
                           Completion<QList<DecodedType<T>>> completion)
    {
        send<QList<DecodedType<T>>>(
            request, [decoder](const QByteArray &body) { return decoder.decodeArray<T>(body); }, context,
            std::move(completion));
    }

    // Why `url` may not be requested through this session; none when it may.
    std::optional<HttpError> admissionError(const QUrl &url) const;

private:
    struct Exchange;

    void deliverLater(const QObject *context, Completion<QByteArray> completion,
                      HttpResponse<QByteArray> response);
    void onRedirected(QNetworkReply *reply, Exchange &exchange, const QUrl &target) const;
    void holdToLimits(QNetworkReply *reply, const std::shared_ptr<Exchange> &exchange) const;
    static HttpResponse<QByteArray> responseOf(QNetworkReply *reply, const Exchange &exchange);
    static std::optional<HttpError> validationError(const HttpRequest &request, const HttpReply &reply);

    Configuration m_configuration;
    QNetworkAccessManager m_manager;
};

// The process-wide session for the backend at backendBaseUrl(), created on first use.
HTTPSession &sharedHTTPSession();

template<typename V>
void HTTPSession::send(const HttpRequest &request, std::function<DecodeResult<V>(const QByteArray &)> decode,
                       const QObject *context, Completion<V> completion)
{
    send(request, context,
         [decode = std::move(decode),
          completion = std::move(completion)](const HttpResponse<QByteArray> &raw) {
             if (!raw.succeeded()) {
                 completion(HttpResponse<V>(raw.request(), raw.reply(), raw.error()));
                 return;
             }
             DecodeResult<V> decoded = decode(raw.value());
             if (!decoded) {
                 completion(HttpResponse<V>(
                     raw.request(), raw.reply(),
                     HttpError(HttpError::Kind::Decoding, decoded.error().description(), raw.statusCode())));
                 return;
             }
             completion(HttpResponse<V>(raw.request(), raw.reply(), std::move(decoded).value()));
         });
}
