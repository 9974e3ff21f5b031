#include "weblinks.h"

namespace WebLinks {

std::optional<QUrl> webAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme(); // kept in lower case by QUrl
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

bool isWebAddress(const QString &text)
{
    return webAddress(text).has_value();
}

QUrl updatePageAddress(const std::optional<QString> &announced, const QUrl &backendBaseUrl,
                       const QString &locale)
{
    if (announced) {
        if (const auto address = webAddress(*announced))
            return *address;
    }
    QString base = backendBaseUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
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
    return webAddress(base + QStringLiteral("/icons/") + imageName);
}

} // namespace WebLinks
