#pragma once

#include "data/net/httpreply.h"
#include "data/net/httprequest.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// The one printer of requests and replies. Everything it returns has the secrets masked:
// the values of "Authorization" headers (the scheme word stays) and of cookies, of "password",
// "token", "sk", "api_key", "api_sig", "access_token", "session_key" and "secret" fields in JSON
// and form bodies and in query strings, the "key" of a JSON "session" object, and the password of
// every address, also of one that does not parse and of one inside a JSON text value.
namespace HttpDiagnostics {

inline constexpr const char *mask = "***";
// Bodies are printed up to this many bytes; a longer one ends with a note of its whole size.
inline constexpr qsizetype printedBodyBytes = 4096;

// The request as a curl command line that could be pasted into a shell (with the secrets masked).
QString curlCommand(const HttpRequest &request);

// Request, reply (status, headers, body) and outcome, one item per line.
QString exchangeDescription(const HttpRequest &request, const std::optional<HttpReply> &reply,
                            const QString &outcome);

QByteArray maskedHeaderValue(const QByteArray &name, const QByteArray &value);
QUrl maskedUrl(const QUrl &url);
// Masks JSON and form-encoded bodies; other text is returned as it is, binary data is summarised.
QByteArray maskedBody(const QByteArray &body, const QByteArray &contentType);
// A body as it is printed: masked, then cut to printedBodyBytes. Only the beginning of a long body
// is looked at, so printing costs the same whatever came.
QByteArray printedBody(const QByteArray &body, const QByteArray &contentType);
// Masks secrets in free text such as an address text or an error message that quotes an address.
QString maskedText(const QString &text);
// Masks only the password of every address in `text` ("//user:***@host"), also in JSON text with
// escaped slashes. Every diagnostic line goes through this (printDiagnostic).
QString maskedAddresses(QString text);

} // namespace HttpDiagnostics
