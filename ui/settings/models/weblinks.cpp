/*
 * Both functions build addresses from the backend's base URL and accept a result only when
 * webAddress returns a non-empty URL for it.
 */
#include "weblinks.h"

#include "app/views/models/webaddress.h"

namespace WebLinks {

QUrl updatePageAddress(const std::optional<QString> &announced, const QUrl &backendBaseUrl,
                       const QString &locale)
{
    if (announced) {
        // An announced text that webAddress rejects falls through to the project page.
        if (const QUrl address = webAddress(*announced); !address.isEmpty())
            return address;
    }
    QString base = backendBaseUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The locale is percent-encoded, so characters such as & or a space stay inside the lang
    // value.
    return QUrl(base + QStringLiteral("/projects?lang=") + QString::fromUtf8(QUrl::toPercentEncoding(locale)),
                QUrl::StrictMode);
}

std::optional<QUrl> donationIconAddress(const QUrl &backendBaseUrl, const QString &imageName)
{
    if (imageName.isEmpty())
        return std::nullopt;
    QString base = backendBaseUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The image name is appended unencoded.
    const QUrl icon = webAddress(base + QStringLiteral("/icons/") + imageName);
    if (icon.isEmpty())
        return std::nullopt;
    return icon;
}

} // namespace WebLinks
