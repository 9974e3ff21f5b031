/*
 * Looks up reply headers by name without letter case, returning the first match, and reduces a
 * Content-Type value to its bare lower-case media type.
 */
#include "data/net/httpreply.h"

QByteArray HttpReply::headerValue(const QByteArray &name) const
{
    for (const auto &[headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QByteArray HttpReply::mimeType() const
{
    return mediaTypeOf(headerValue(QByteArrayLiteral("Content-Type")));
}

QByteArray mediaTypeOf(const QByteArray &headerValue)
{
    const qsizetype semicolon = headerValue.indexOf(';');
    // Example: " Text/HTML ; charset=utf-8" gives "text/html"; a value without ';' is trimmed
    // whole.
    return (semicolon < 0 ? headerValue : headerValue.left(semicolon)).trimmed().toLower();
}
