/*
 * Hashes bytes with Qt's SHA-256 or MD5 and returns the digest as hex text.
 */
#include "data/util/crypt.h"

#include <QCryptographicHash>

namespace {

QString hexDigest(const QByteArray &bytes, QCryptographicHash::Algorithm algorithm)
{
    // toHex gives only ASCII digits and letters, so Latin-1 decoding is exact.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, algorithm).toHex());
}

} // namespace

QString Crypt::sha256(const QByteArray &bytes)
{
    return hexDigest(bytes, QCryptographicHash::Sha256);
}

QString Crypt::md5(const QByteArray &bytes)
{
    return hexDigest(bytes, QCryptographicHash::Md5);
}
