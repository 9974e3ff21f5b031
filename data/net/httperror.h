#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The one failure type of backend requests: every way a request can fail ends here.
class HttpError
{
public:
    enum class Kind {
        InvalidAddress,     // the address text is not an absolute http or https address
        HostNotAllowed,     // refused before sending: not the backend over https, not loopback over http
        RedirectRefused,    // the server redirected to another host or to an address that is not admitted
        TimedOut,           // no data for longer than the session's transfer time-out
        Transport,          // connection, TLS or protocol failure: no complete HTTP reply
        UnacceptableStatus, // validation: status outside 200 to 299
        UnacceptableContentType, // validation: content type that the request's Accept header does not admit
        Decoding,                // the body could not be decoded as the expected value
        TooLarge,                // the answer announced or brought more bytes than the request admits
        DeadlinePassed,          // the whole exchange took longer than the session's overall deadline
    };

    HttpError(Kind kind, QString detail, std::optional<int> statusCode = std::nullopt);

    // The same error, noting how many bytes of the body the client had taken in when it ended the
    // exchange itself (at the size limit or the deadline).
    HttpError withReceivedBytes(qint64 bytes) const;

    Kind kind() const { return m_kind; }
    // Extra words of the failure (Qt's error text, the refused host, the decoder's message...).
    QString detail() const { return m_detail; }
    // The HTTP status of the reply, when a reply arrived.
    std::optional<int> statusCode() const { return m_statusCode; }
    // The body bytes taken in before the client ended the exchange; none when it did not end it.
    std::optional<qint64> receivedBytes() const { return m_receivedBytes; }
    // Whether any of the server's answer had come: its status line and headers, or body bytes.
    bool answerBegan() const { return m_statusCode || m_receivedBytes.value_or(0) > 0; }

    // One readable sentence for logs and for screens that show the failure as it is.
    QString description() const;

    bool operator==(const HttpError &) const = default;

private:
    Kind m_kind;
    QString m_detail;
    std::optional<int> m_statusCode;
    std::optional<qint64> m_receivedBytes;
};
