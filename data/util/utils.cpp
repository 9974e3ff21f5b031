/*
 * Turns the build-time version text and build number into an AppVersion; build number text that
 * isn't a plain signed decimal becomes 0.
 */
#include "data/util/utils.h"

#include "data/buildconfig.h"

#include <QRegularExpression>

namespace Utils {

AppVersion appVersion()
{
    return AppVersion{QString::fromUtf8(BuildConfig::appVersion),
                      parseBuildNumber(QString::fromUtf8(BuildConfig::buildNumber))};
}

qint64 parseBuildNumber(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch()) {
        return 0;
    }
    // toLongLong clears inRange when the digits overflow 64 bits, e.g. twenty nines, which then
    // gives 0.
    bool inRange = false;
    const qint64 build = text.toLongLong(&inRange, 10);
    return inRange ? build : 0;
}

} // namespace Utils
