#pragma once

#include "data/util/crypt.h"
#include "tests/support/fakehttpserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QUrlQuery>

namespace LastFMTest {

using TestSupport::FakeResponse;
using TestSupport::RecordedRequest;

// The application registration the tests use.
inline const QString apiKey = QStringLiteral("0123456789abcdef0123456789abcdef");
inline const QString apiSecret = QStringLiteral("fedcba9876543210fedcba9876543210");

// A scrobble as the fake Last.fm took it.
struct Scrobble
{
    QString artist;
    QString track;
    QString timestamp;
};

// Last.fm's API on a FakeHttpServer: "auth.getToken", "auth.getSession" and "track.scrobble".
// Every call must carry the test key and a signature made with the test secret; a call that does
// not is refused as Last.fm refuses it (error 13) and counted. Tokens wait for approve().
class FakeLastFM
{
public:
    explicit FakeLastFM(TestSupport::FakeHttpServer &server)
        : m_server(server)
    {
        installRoutes();
    }

    // Routes again after the server's routes were cleared.
    void installRoutes()
    {
        m_server.on("GET", QStringLiteral("/2.0/"),
                    [this](const RecordedRequest &request) { return answer(request); });
        m_server.on("POST", QStringLiteral("/2.0"),
                    [this](const RecordedRequest &request) { return answer(request); });
    }

    // The listener approves `token` on the web site as `user`; the session key is `sessionKey`.
    void approve(const QString &token, const QString &user, const QString &sessionKey)
    {
        m_approved.insert(token, {user, sessionKey});
    }

    QString lastToken() const { return m_tokenPrefix + QString::number(m_issuedTokens); }
    // Tokens are the prefix and a running number.
    void setTokenPrefix(const QString &prefix) { m_tokenPrefix = prefix; }
    int issuedTokens() const { return m_issuedTokens; }
    int badSignatures() const { return m_badSignatures; }
    QList<Scrobble> scrobbles() const { return m_scrobbles; }
    // Every call's parameters, in order of arrival.
    QList<QMap<QString, QString>> calls() const { return m_calls; }
    QList<QMap<QString, QString>> calls(const QString &method) const
    {
        QList<QMap<QString, QString>> found;
        for (const auto &call : m_calls) {
            if (call.value(QStringLiteral("method")) == method)
                found.append(call);
        }
        return found;
    }

    // The signature Last.fm expects for `parameters` (all but "api_sig", and "format" where it is
    // added after signing).
    static QString signature(QMap<QString, QString> parameters)
    {
        parameters.remove(QStringLiteral("api_sig"));
        if (parameters.value(QStringLiteral("method")) != QLatin1String("auth.getToken"))
            parameters.remove(QStringLiteral("format"));
        QString text;
        for (auto pair = parameters.cbegin(); pair != parameters.cend(); ++pair)
            text += pair.key() + pair.value();
        return Crypt::md5((text + apiSecret).toUtf8());
    }

    static QMap<QString, QString> parameters(const RecordedRequest &request)
    {
        const QByteArray encoded = request.method == "POST" ? request.body : request.query.toUtf8();
        QMap<QString, QString> parameters;
        for (const QByteArray &pair : encoded.split('&')) {
            const qsizetype equals = pair.indexOf('=');
            if (equals < 0)
                continue;
            parameters.insert(QUrl::fromPercentEncoding(pair.left(equals)),
                              QUrl::fromPercentEncoding(pair.mid(equals + 1)));
        }
        return parameters;
    }

private:
    static FakeResponse error(int code, const QString &message, int status = 200)
    {
        return FakeResponse::json(
            QJsonDocument(QJsonObject{{"error", code}, {"message", message}}).toJson(QJsonDocument::Compact),
            status);
    }

    FakeResponse answer(const RecordedRequest &request)
    {
        const QMap<QString, QString> call = parameters(request);
        m_calls.append(call);
        if (call.value(QStringLiteral("api_key")) != apiKey)
            return error(10, QStringLiteral("Invalid API key"), 403);
        if (call.value(QStringLiteral("api_sig")) != signature(call)) {
            ++m_badSignatures;
            return error(13, QStringLiteral("Invalid method signature supplied"), 403);
        }
        const QString method = call.value(QStringLiteral("method"));
        if (method == QLatin1String("auth.getToken"))
            return FakeResponse::json(
                QJsonDocument(QJsonObject{{"token", m_tokenPrefix + QString::number(++m_issuedTokens)}})
                    .toJson(QJsonDocument::Compact));
        if (method == QLatin1String("auth.getSession"))
            return session(call.value(QStringLiteral("token")));
        if (method == QLatin1String("track.scrobble"))
            return scrobble(request, call);
        return error(3, QStringLiteral("Invalid Method"));
    }

    FakeResponse session(const QString &token) const
    {
        const auto approved = m_approved.constFind(token);
        if (approved == m_approved.cend())
            return error(14, QStringLiteral("This token has not been authorized"));
        const QJsonObject session{{"name", approved->first}, {"key", approved->second}, {"subscriber", 0}};
        return FakeResponse::json(
            QJsonDocument(QJsonObject{{"session", session}}).toJson(QJsonDocument::Compact));
    }

    FakeResponse scrobble(const RecordedRequest &request, const QMap<QString, QString> &call)
    {
        if (request.queryItems().queryItemValue(QStringLiteral("format")) != QLatin1String("json") ||
            !request.header("Content-Type").startsWith("application/x-www-form-urlencoded"))
            return error(6, QStringLiteral("Invalid parameters"), 400);
        bool known = false;
        for (const auto &approved : m_approved)
            known = known || approved.second == call.value(QStringLiteral("sk"));
        if (!known)
            return error(9, QStringLiteral("Invalid session key"), 403);
        m_scrobbles.append({call.value(QStringLiteral("artist[0]")), call.value(QStringLiteral("track[0]")),
                            call.value(QStringLiteral("timestamp"))});
        const QJsonObject accepted{
            {"artist", QJsonObject{{"#text", call.value(QStringLiteral("artist[0]"))}}}};
        return FakeResponse::json(
            QJsonDocument(QJsonObject{{"scrobbles", QJsonObject{{"scrobble", accepted},
                                                                {"@attr", QJsonObject{{"accepted", 1}}}}}})
                .toJson(QJsonDocument::Compact));
    }

    TestSupport::FakeHttpServer &m_server;
    QHash<QString, std::pair<QString, QString>> m_approved; // token -> user name, session key
    QString m_tokenPrefix = QStringLiteral("token-");
    int m_issuedTokens = 0;
    int m_badSignatures = 0;
    QList<Scrobble> m_scrobbles;
    QList<QMap<QString, QString>> m_calls;
};

} // namespace LastFMTest
