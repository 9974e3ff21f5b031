/*
 * Formats a byte count with a localized binary unit, choosing the largest power of 1024 that the
 * size reaches, up to tebibytes.
 */
#include "app/views/models/filesizetext.h"

#include "data/util/localization.h"

namespace {

// The unit of 1024 to the power `power`, up to tebibytes.
QString unitText(int power)
{
    switch (power) {
    case 0:
        return localized("size_unit_bytes");
    case 1:
        return localized("size_unit_kib");
    case 2:
        return localized("size_unit_mib");
    case 3:
        return localized("size_unit_gib");
    // Powers of 4 and above all use the tebibyte text.
    default:
        return localized("size_unit_tib");
    }
}

} // namespace

QString fileSizeText(qint64 bytes, const QLocale &locale)
{
    constexpr int largestPower = 4;
    if (bytes < 0)
        return {};
    if (bytes < 1024)
        return locale.toString(bytes) + QLatin1Char(' ') + unitText(0);
    double value = static_cast<double>(bytes);
    int power = 0;
    // Division stops at tebibytes, so 5 × 1024^5 bytes shows as 5120.00 TiB, while 2345 bytes
    // gives 2.29 KiB.
    while (value >= 1024 && power < largestPower) {
        value /= 1024;
        ++power;
    }
    return locale.toString(value, 'f', 2) + QLatin1Char(' ') + unitText(power);
}
