#pragma once

#include "data/net/httpdiagnostics.h"
#include "data/net/httperror.h"
#include "data/net/httpreply.h"
#include "data/net/httprequest.h"

#include <optional>
#include <variant>

// One finished exchange: the request, the reply when one arrived (it is also kept when the
// reply failed validation or decoding), and the outcome: the decoded value or the error.
template<typename T>
class HttpResponse
{
public:
    HttpResponse(HttpRequest request, std::optional<HttpReply> reply, std::variant<T, HttpError> result)
        : m_request(std::move(request))
        , m_reply(std::move(reply))
        , m_result(std::move(result))
    {}

    const HttpRequest &request() const { return m_request; }
    const std::optional<HttpReply> &reply() const { return m_reply; }
    std::optional<int> statusCode() const
    {
        return m_reply ? std::optional<int>(m_reply->statusCode) : std::nullopt;
    }

    bool succeeded() const { return std::holds_alternative<T>(m_result); }
    // Only valid when succeeded().
    const T &value() const { return std::get<T>(m_result); }
    // Only valid when !succeeded().
    const HttpError &error() const { return std::get<HttpError>(m_result); }
    std::optional<T> valueOrNone() const { return succeeded() ? std::optional<T>(value()) : std::nullopt; }

    // Request, reply and outcome in a readable form for diagnostics, secrets masked.
    QString debugDescription() const;

private:
    HttpRequest m_request;
    std::optional<HttpReply> m_reply;
    std::variant<T, HttpError> m_result;
};

template<typename T>
QString HttpResponse<T>::debugDescription() const
{
    return HttpDiagnostics::exchangeDescription(
        m_request, m_reply,
        succeeded() ? QStringLiteral("success") : QStringLiteral("failure: ") + error().description());
}
