#pragma once

#include <QString>
#include <QUuid>

// A fresh random UUID in its canonical text form: upper-case hexadecimal, 8-4-4-4-12.
inline QString newUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
