/*
 * Works out the backend's base address once: the build-time value, replaced by the environment
 * override only when that is a loopback http address, and always without trailing slashes so paths
 * starting with "/" append cleanly.
 */
#include "data/net/backendurl.h"

#include "data/buildconfig.h"
#include "data/net/httpdiagnostics.h"
#include "data/util/diagnostics.h"

#include <QHostAddress>

namespace {

// Callers append paths that start with "/".
QUrl withoutTrailingSlash(QUrl url)
{
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path);
    return url;
}

} // namespace

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isLoopbackHttpUrl(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

QUrl withLoopbackOverride(const QUrl &fixed, const QString &override, const QString &variable,
                          const QString &replaced)
{
    if (!override.isEmpty()) {
        // In strict mode a malformed override is invalid, fails the loopback check and is warned
        // about.
        const QUrl overrideUrl(override, QUrl::StrictMode);
        if (isLoopbackHttpUrl(overrideUrl))
            return withoutTrailingSlash(overrideUrl);
        // The override is masked because it may carry a password.
        printWarning(QStringLiteral("%1 ignored: only a loopback http address may replace %2 (got \"%3\")")
                         .arg(variable, replaced, HttpDiagnostics::maskedText(override)));
    }
    return withoutTrailingSlash(fixed);
}

QUrl resolveBackendBaseUrl(const QString &buildValue, const QString &override)
{
    return withLoopbackOverride(QUrl(buildValue, QUrl::StrictMode), override,
                                QStringLiteral("PELLARIN_BACKEND_URL"), QStringLiteral("the backend"));
}

QUrl backendBaseUrl()
{
    // A function-local static, so it is resolved on the first call only; later environment changes
    // are not seen.
    static const QUrl url = resolveBackendBaseUrl(QString::fromUtf8(BuildConfig::backendUrl),
                                                  qEnvironmentVariable("PELLARIN_BACKEND_URL"));
    return url;
}

QString backendAddress(const QString &path)
{
    return backendBaseUrl().toString(QUrl::FullyEncoded) + path;
}
