#include "addressrules.h"

namespace AddressRules {

bool isWebAddress(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString webAddress(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QString();
    const QUrl url(trimmed, QUrl::StrictMode);
    return isWebAddress(url) ? url.toString(QUrl::FullyEncoded) : QString();
}

QString backendPicture(const QUrl &base, const QString &folder, const QString &name, const QString &suffix)
{
    if (name.isEmpty() || !isWebAddress(base))
        return QString();
    QString address = base.toString(QUrl::FullyEncoded);
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address + folder + QString::fromLatin1(QUrl::toPercentEncoding(name)) + suffix;
}

} // namespace AddressRules
