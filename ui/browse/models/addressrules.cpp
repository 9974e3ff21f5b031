/*
 * Turns typed text into a fully encoded web address, and builds picture addresses on the backend;
 * both give an empty string when the input is no web address.
 */
#include "addressrules.h"

#include "app/views/models/webaddress.h"

namespace AddressRules {

QString webAddress(const QString &text)
{
    const QUrl url = ::webAddress(text.trimmed());
    return url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded);
}

QString backendPicture(const QUrl &base, const QString &folder, const QString &name, const QString &suffix)
{
    QString address = base.toString(QUrl::FullyEncoded);
    if (name.isEmpty() || !isWebAddress(address))
        return QString();
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address + folder + QString::fromLatin1(QUrl::toPercentEncoding(name)) + suffix;
}

} // namespace AddressRules
