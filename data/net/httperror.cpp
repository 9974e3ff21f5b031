/*
 * Turns a failure kind, its detail text and an optional HTTP status into one readable sentence;
 * withReceivedBytes returns a marked copy and leaves the error it is called on unchanged.
 */
#include "data/net/httperror.h"

HttpError::HttpError(Kind kind, QString detail, std::optional<int> statusCode)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_statusCode(statusCode)
{}

HttpError HttpError::withReceivedBytes(qint64 bytes) const
{
    // Works on a copy, so the error it was called on keeps no byte count; the session calls this
    // right after building an error.
    HttpError error = *this;
    error.m_receivedBytes = bytes;
    return error;
}

QString HttpError::description() const
{
    switch (m_kind) {
    case Kind::InvalidAddress:
        return QStringLiteral("The address is not valid: %1").arg(m_detail);
    case Kind::HostNotAllowed:
        return QStringLiteral("The request was refused before sending: %1").arg(m_detail);
    case Kind::RedirectRefused:
        return QStringLiteral("A redirect was refused: %1").arg(m_detail);
    case Kind::TimedOut:
        return QStringLiteral("The request timed out: %1").arg(m_detail);
    case Kind::Transport:
        return QStringLiteral("The request failed: %1").arg(m_detail);
    case Kind::UnacceptableStatus:
        // This kind prints the status instead of the detail, which the session leaves empty here;
        // a missing status prints as 0.
        return QStringLiteral("Response status code was unacceptable: %1.").arg(m_statusCode.value_or(0));
    case Kind::UnacceptableContentType:
        return QStringLiteral("Response content type was unacceptable: %1").arg(m_detail);
    case Kind::Decoding:
        return QStringLiteral("Response could not be decoded: %1").arg(m_detail);
    case Kind::TooLarge:
        return QStringLiteral("Response was too large: %1").arg(m_detail);
    case Kind::DeadlinePassed:
        return QStringLiteral("The request did not finish in time: %1").arg(m_detail);
    }
    // Reached only for a Kind value outside the listed ones, which then shows the bare detail.
    return m_detail;
}
