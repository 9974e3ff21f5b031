/*
 * Keeps only absolute http or https URLs with a host; StrictMode parsing refuses malformed text
 * rather than tolerating it.
 */
#include "app/views/models/webaddress.h"

QUrl webAddress(const QString &text)
{
    if (text.isEmpty())
        return {};
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme(); // QUrl keeps schemes in lower case
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return {};
    return url;
}

bool isWebAddress(const QString &text)
{
    return !webAddress(text).isEmpty();
}
