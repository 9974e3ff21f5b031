#pragma once

#include <QString>

// The program's version text and build number.
struct AppVersion
{
    QString version;
    qint64 build = 0;

    bool operator==(const AppVersion &) const = default;
};

namespace Utils {

// From the values fixed at build time.
AppVersion appVersion();

// A build number: an optional sign and decimal digits only, within 64 bits; anything else is 0.
qint64 parseBuildNumber(const QString &text);

} // namespace Utils
