#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

using HttpHeader = std::pair<QByteArray, QByteArray>;

// One request to send through HTTPSession: address text, method, headers, optional query
// parameters and body, and what the session should do with the reply. A plain value; the
// builder methods return the request itself so calls can be chained.
class HttpRequest
{
public:
    explicit HttpRequest(QString address, QByteArray method = QByteArrayLiteral("GET"));

    static HttpRequest get(QString address) { return HttpRequest(std::move(address)); }
    static HttpRequest post(QString address) { return HttpRequest(std::move(address), "POST"); }

    // Adds a header; headers keep their order. A second header of the same name replaces the first.
    HttpRequest &header(const QByteArray &name, const QByteArray &value);
    // Appends a query parameter; name and value are percent-encoded.
    HttpRequest &query(const QString &name, const QString &value);
    // Sends `document` as the body with "Content-Type: application/json".
    HttpRequest &jsonBody(const QJsonDocument &document);
    // Sends already encoded JSON bytes as the body with "Content-Type: application/json".
    HttpRequest &jsonBody(const QByteArray &encodedJson);
    HttpRequest &body(const QByteArray &bytes, const QByteArray &contentType);
    // Rejects a reply whose status is outside 200 to 299 and, when the request has an "Accept"
    // header, one whose content type that header does not admit.
    HttpRequest &validate();
    // Prints the request in command-line (curl) form, secrets masked, just before it is sent.
    HttpRequest &printAsCurl();
    // The most body bytes this request's answer may bring; a longer answer fails as TooLarge.
    // Without it the session's own limit holds.
    HttpRequest &limitAnswerSize(qint64 bytes);

    QString address() const { return m_address; }
    QByteArray method() const { return m_method; }
    const QList<HttpHeader> &headers() const { return m_headers; }
    // The value of the header `name` (compared without letter case); empty when absent.
    QByteArray headerValue(const QByteArray &name) const;
    const QByteArray &bodyBytes() const { return m_body; }
    bool validates() const { return m_validates; }
    bool printsAsCurl() const { return m_printsAsCurl; }
    std::optional<qint64> answerSizeLimit() const { return m_answerSizeLimit; }

    // The address with the query parameters added; invalid when the address text is no URL.
    QUrl url() const;

private:
    QString m_address;
    QByteArray m_method;
    QList<HttpHeader> m_headers;
    QList<std::pair<QString, QString>> m_query;
    QByteArray m_body;
    bool m_validates = false;
    bool m_printsAsCurl = false;
    std::optional<qint64> m_answerSizeLimit;
};
