/*
 * Builds a request step by step and derives its final URL. Header names are unique without letter
 * case, and setting a body also sets its Content-Type header. Query parameters are kept apart from
 * the address text until url() encodes them and appends them.
 */
#include "data/net/httprequest.h"

#include <QUrlQuery>

HttpRequest::HttpRequest(QString address, QByteArray method)
    : m_address(std::move(address))
    , m_method(std::move(method))
{}

HttpRequest &HttpRequest::header(const QByteArray &name, const QByteArray &value)
{
    // A repeated name in any letter case replaces the value in place, so the header keeps its
    // first position and its first spelling.
    for (auto &existing : m_headers) {
        if (existing.first.compare(name, Qt::CaseInsensitive) == 0) {
            existing.second = value;
            return *this;
        }
    }
    m_headers.append({name, value});
    return *this;
}

HttpRequest &HttpRequest::query(const QString &name, const QString &value)
{
    m_query.append({name, value});
    return *this;
}

HttpRequest &HttpRequest::jsonBody(const QJsonDocument &document)
{
    return jsonBody(document.toJson(QJsonDocument::Compact));
}

HttpRequest &HttpRequest::jsonBody(const QByteArray &encodedJson)
{
    return body(encodedJson, QByteArrayLiteral("application/json"));
}

HttpRequest &HttpRequest::body(const QByteArray &bytes, const QByteArray &contentType)
{
    m_body = bytes;
    // Going through header() means a second body call replaces the Content-Type instead of adding
    // another one.
    return header(QByteArrayLiteral("Content-Type"), contentType);
}

HttpRequest &HttpRequest::validate()
{
    m_validates = true;
    return *this;
}

HttpRequest &HttpRequest::printAsCurl()
{
    m_printsAsCurl = true;
    return *this;
}

HttpRequest &HttpRequest::limitAnswerSize(qint64 bytes)
{
    m_answerSizeLimit = bytes;
    return *this;
}

QByteArray HttpRequest::headerValue(const QByteArray &name) const
{
    for (const auto &[headerName, value] : m_headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QUrl HttpRequest::url() const
{
    QUrl url(m_address, QUrl::TolerantMode);
    // An unparsable address is returned as it is so that send can report it; without parameters
    // the address needs no rebuilding.
    if (!url.isValid() || m_query.isEmpty())
        return url;
    // Encode each part fully ("&", "=", "+" and the rest), then append to what the address already had.
    QStringList parts;
    for (const auto &[name, value] : m_query) {
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    const QString existing = url.query(QUrl::FullyEncoded);
    const QString joined = parts.join(QLatin1Char('&'));
    url.setQuery(existing.isEmpty() ? joined : existing + QLatin1Char('&') + joined, QUrl::StrictMode);
    return url;
}
