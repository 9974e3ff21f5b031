#pragma once

#include <QByteArray>
#include <QString>

// Hexadecimal digests (lower case, two digits per byte, no separators).
class Crypt
{
public:
    Crypt() = delete;

    static QString sha256(const QByteArray &bytes);
    static QString md5(const QByteArray &bytes);
};
