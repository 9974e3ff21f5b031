#include "data/net/httpdiagnostics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrlQuery>

namespace HttpDiagnostics {
namespace {

// Field names whose values are secrets; "sk", "api_key" and "api_sig" are Last.fm's session key,
// the application's key and a call's signature.
const QStringList &secretFieldNames()
{
    static const QStringList names{QStringLiteral("password"),    QStringLiteral("token"),
                                   QStringLiteral("sk"),          QStringLiteral("api_key"),
                                   QStringLiteral("api_sig"),     QStringLiteral("access_token"),
                                   QStringLiteral("session_key"), QStringLiteral("secret")};
    return names;
}

bool isSecretField(const QString &name)
{
    return secretFieldNames().contains(name, Qt::CaseInsensitive);
}

// A "session" object's "key" is a session key (Last.fm's); elsewhere "key" names harmless things.
bool isSessionObject(const QString &name)
{
    return name.compare(QLatin1String("session"), Qt::CaseInsensitive) == 0;
}

// The password of an address: "//user:" stays, what follows up to the "@" is the secret. Also in
// JSON text, where the slashes may be escaped ("http:\/\/user:pw@host").
const QRegularExpression &addressPassword()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"re(((?:\\?/){2}(?:[^/?#@\s:"\\]|\\[^/])*:)(?:[^/?#\s"\\]|\\[^/])*@)re"));
    return pattern;
}

QJsonValue maskedJson(const QJsonValue &value, bool inSession = false)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto member = object.begin(); member != object.end(); ++member) {
            const bool secret =
                isSecretField(member.key()) ||
                (inSession && member.key().compare(QLatin1String("key"), Qt::CaseInsensitive) == 0);
            member.value() = secret ? QJsonValue(QLatin1String(mask))
                                    : maskedJson(member.value(), isSessionObject(member.key()));
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto element = array.begin(); element != array.end(); ++element)
            *element = maskedJson(*element);
        return array;
    }
    if (value.isString())
        return maskedAddresses(value.toString());
    return value;
}

// "name=value" pairs joined by "&": masks the values of secret names, keeps the rest byte for byte.
QString maskedPairs(const QString &pairs)
{
    QStringList parts = pairs.split(QLatin1Char('&'));
    for (QString &part : parts) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        const QString name = QUrl::fromPercentEncoding(part.left(equals < 0 ? part.size() : equals).toUtf8());
        if (equals >= 0 && isSecretField(name))
            part = part.left(equals + 1) + QLatin1String(mask);
    }
    return parts.join(QLatin1Char('&'));
}

// Last resort for text that is neither valid JSON nor a form: masks anything shaped like a
// JSON member or a form pair with a secret name.
QString maskedLooseText(QString text)
{
    static const QRegularExpression jsonMember(
        QStringLiteral(
            R"re(("(?:password|token|sk|api_key|api_sig|access_token|session_key|secret)"\s*:\s*))re"
            R"re(("(?:[^"\\]|\\.)*"?|[^,}\]\s]*))re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression sessionKey(
        QStringLiteral(R"re(("session"\s*:\s*\{[^{}]*?"key"\s*:\s*)("(?:[^"\\]|\\.)*"?|[^,}\]\s]*))re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression formPair(
        QStringLiteral(
            R"re((^|[&?\s])((?:password|token|sk|api_key|api_sig|access_token|session_key|secret)=)[^&\s]*)re"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(jsonMember, QStringLiteral("\\1\"") + QLatin1String(mask) + QStringLiteral("\""));
    text.replace(sessionKey, QStringLiteral("\\1\"") + QLatin1String(mask) + QStringLiteral("\""));
    text.replace(formPair, QStringLiteral("\\1\\2") + QLatin1String(mask));
    // The password of an address, also of one too broken for QUrl to parse.
    return maskedAddresses(text);
}

QString shellQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString bodyText(const QByteArray &body, const QByteArray &contentType)
{
    return body.isEmpty() ? QStringLiteral("(none)") : QString::fromUtf8(printedBody(body, contentType));
}

// Bodies up to this size are masked whole (JSON parsed); of longer ones only the beginning is read.
constexpr qsizetype wholeMaskingBytes = 64 * 1024;

// The beginning of a long body, masked as loose text: cut JSON no longer parses, and a secret cut
// off at the end is masked as far as it goes.
QByteArray maskedBeginning(const QByteArray &beginning, const QByteArray &contentType)
{
    // A stateful decoder leaves a character cut at the end pending instead of calling it an error.
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(beginning);
    if (decoder.hasError())
        return {};
    if (contentType.toLower().startsWith("application/x-www-form-urlencoded"))
        return maskedPairs(text).toUtf8();
    return maskedLooseText(text).toUtf8();
}

// The first `size` bytes of UTF-8 text, not ending inside a character.
QByteArray utf8Beginning(const QByteArray &text, qsizetype size)
{
    if (text.size() <= size)
        return text;
    qsizetype end = size;
    while (end > 0 && (static_cast<unsigned char>(text.at(end)) & 0xC0) == 0x80)
        --end;
    return text.left(end);
}

} // namespace

QByteArray maskedHeaderValue(const QByteArray &name, const QByteArray &value)
{
    // A cookie is as good as a password to whoever reads it.
    if (name.compare("Cookie", Qt::CaseInsensitive) == 0 ||
        name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
        return mask;
    const bool secret = name.compare("Authorization", Qt::CaseInsensitive) == 0 ||
                        name.compare("Proxy-Authorization", Qt::CaseInsensitive) == 0;
    if (!secret)
        return value;
    // Keep the scheme ("Bearer", "Basic") so the printed request still says what kind of credential went out.
    const QByteArray trimmed = value.trimmed();
    const qsizetype space = trimmed.indexOf(' ');
    return space > 0 ? trimmed.left(space + 1) + mask : QByteArray(mask);
}

QUrl maskedUrl(const QUrl &url)
{
    QUrl masked = url;
    if (!masked.password().isEmpty())
        masked.setPassword(QLatin1String(mask));
    if (masked.hasQuery())
        masked.setQuery(maskedPairs(masked.query(QUrl::FullyEncoded)), QUrl::StrictMode);
    return masked;
}

QByteArray maskedBody(const QByteArray &body, const QByteArray &contentType)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError) {
        const QJsonValue masked =
            maskedJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
        return masked.isObject() ? QJsonDocument(masked.toObject()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(masked.toArray()).toJson(QJsonDocument::Compact);
    }
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return QStringLiteral("<%1 bytes of binary data>").arg(body.size()).toUtf8();
    if (contentType.toLower().startsWith("application/x-www-form-urlencoded"))
        return maskedPairs(text).toUtf8();
    return maskedLooseText(text).toUtf8();
}

QByteArray printedBody(const QByteArray &body, const QByteArray &contentType)
{
    const bool whole = body.size() <= wholeMaskingBytes;
    const QByteArray masked =
        whole ? maskedBody(body, contentType) : maskedBeginning(body.left(2 * printedBodyBytes), contentType);
    if (!whole && masked.isEmpty())
        return QStringLiteral("<%1 bytes of binary data>").arg(body.size()).toUtf8();
    if (whole && masked.size() <= printedBodyBytes)
        return masked;
    return utf8Beginning(masked, printedBodyBytes) +
           QStringLiteral("... (%1 bytes in all)").arg(body.size()).toUtf8();
}

QString maskedText(const QString &text)
{
    return maskedLooseText(text);
}

QString maskedAddresses(QString text)
{
    if (!text.contains(QLatin1Char('@')))
        return text;
    text.replace(addressPassword(), QStringLiteral("\\1") + QLatin1String(mask) + QStringLiteral("@"));
    return text;
}

QString curlCommand(const HttpRequest &request)
{
    QStringList lines{QStringLiteral("$ curl -v")};
    lines.append(QStringLiteral("-X ") + QString::fromLatin1(request.method()));
    for (const auto &[name, value] : request.headers()) {
        lines.append(QStringLiteral("-H ") + shellQuoted(QString::fromLatin1(name) + QStringLiteral(": ") +
                                                         QString::fromUtf8(maskedHeaderValue(name, value))));
    }
    if (!request.bodyBytes().isEmpty()) {
        const QByteArray contentType = request.headerValue("Content-Type");
        lines.append(QStringLiteral("-d ") +
                     shellQuoted(QString::fromUtf8(printedBody(request.bodyBytes(), contentType))));
    }
    const QUrl url = request.url();
    lines.append(shellQuoted(url.isValid() ? maskedUrl(url).toString(QUrl::FullyEncoded)
                                           : maskedLooseText(request.address())));
    return lines.join(QStringLiteral(" \\\n\t"));
}

QString exchangeDescription(const HttpRequest &request, const std::optional<HttpReply> &reply,
                            const QString &outcome)
{
    QStringList lines;
    const QUrl url = request.url();
    lines.append(QStringLiteral("[Request]: %1 %2")
                     .arg(QString::fromLatin1(request.method()),
                          url.isValid() ? maskedUrl(url).toString(QUrl::FullyEncoded)
                                        : maskedLooseText(request.address())));
    for (const auto &[name, value] : request.headers())
        lines.append(QStringLiteral("    %1: %2")
                         .arg(QString::fromLatin1(name), QString::fromUtf8(maskedHeaderValue(name, value))));
    lines.append(QStringLiteral("[Request Body]: ") +
                 bodyText(request.bodyBytes(), request.headerValue("Content-Type")));
    if (reply) {
        lines.append(QStringLiteral("[Response]: %1 %2")
                         .arg(reply->statusCode)
                         .arg(maskedUrl(reply->url).toString(QUrl::FullyEncoded)));
        for (const auto &[name, value] : reply->headers)
            lines.append(
                QStringLiteral("    %1: %2")
                    .arg(QString::fromLatin1(name), QString::fromUtf8(maskedHeaderValue(name, value))));
        lines.append(QStringLiteral("[Response Body]: ") +
                     bodyText(reply->body, reply->headerValue("Content-Type")));
    } else {
        lines.append(QStringLiteral("[Response]: none"));
    }
    // A decoder's message may quote what it could not read, at any length.
    const QString printedOutcome =
        outcome.size() <= printedBodyBytes ? outcome : outcome.left(printedBodyBytes) + QStringLiteral("...");
    lines.append(QStringLiteral("[Result]: ") + printedOutcome);
    return lines.join(QLatin1Char('\n'));
}

} // namespace HttpDiagnostics
