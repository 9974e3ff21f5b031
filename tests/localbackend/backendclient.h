#pragma once

#include "data/net/httpsession.h"
#include "localbackend/localbackend.h"

#include <QJsonDocument>
#include <QObject>
#include <QTest>
#include <chrono>
#include <memory>
#include <optional>

// Talks to a LocalBackend through the program's own HTTP session, so every answer is checked the
// way the program would receive it.
class BackendClient
{
public:
    explicit BackendClient(const localbackend::LocalBackend &backend,
                           std::chrono::milliseconds transferTimeout = std::chrono::milliseconds(20000))
        : m_backend(backend)
        , m_session(HTTPSession::Configuration{backend.baseUrl(), transferTimeout})
    {}

    HttpRequest get(const QString &path) const { return HttpRequest::get(m_backend.url(path)); }
    HttpRequest post(const QString &path) const { return HttpRequest::post(m_backend.url(path)); }

    // The finished exchange; a failed one when nothing came back within 30 s.
    HttpResponse<QByteArray> send(HttpRequest request)
    {
        std::optional<HttpResponse<QByteArray>> result;
        QObject context;
        request.validate();
        m_session.send(request, &context,
                       [&](const HttpResponse<QByteArray> &response) { result = response; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 30000))
            result.emplace(request, std::nullopt, HttpError(HttpError::Kind::Transport, "no completion"));
        return *result;
    }

    // The JSON body of a successful exchange; an undefined value otherwise.
    QJsonValue json(HttpRequest request)
    {
        const HttpResponse<QByteArray> response = send(std::move(request));
        if (!response.succeeded())
            return QJsonValue(QJsonValue::Undefined);
        const QJsonDocument document = QJsonDocument::fromJson(response.value());
        return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    }

    static QByteArray basic(const QString &username, const QString &password)
    {
        return "Basic " + (username + QLatin1Char(':') + password).toUtf8().toBase64();
    }
    static QByteArray bearer(const QString &token) { return "Bearer " + token.toLatin1(); }

private:
    const localbackend::LocalBackend &m_backend;
    HTTPSession m_session;
};
