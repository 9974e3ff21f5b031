#pragma once

#include "services/lastfm/lastfmmanager.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace SecretsTest {

// Every form in which a secret could be printed: as it is, in Base64 (plain and for addresses),
// percent-encoded (in either case), form-encoded as Last.fm's requests carry it, and in hex.
inline QList<QByteArray> printedForms(const QString &secret)
{
    const QByteArray bytes = secret.toUtf8();
    return {bytes,
            bytes.toBase64(),
            bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
            QUrl::toPercentEncoding(secret),
            QUrl::toPercentEncoding(secret).toLower(),
            LastFMManager::formEncoded(secret),
            bytes.toHex()};
}

} // namespace SecretsTest
