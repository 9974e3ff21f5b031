#include "services/lastfm/lastfmconfiguration.h"

#include "data/buildconfig.h"
#include "data/net/backendurl.h"
#include "data/net/httpdiagnostics.h"
#include "data/settings/userdefaultsstore.h"
#include "data/util/diagnostics.h"

namespace {

QUrl withoutTrailingSlash(QUrl url)
{
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path);
    return url;
}

QUrl addressWithOverride(const char *constant, const char *variable)
{
    const QString override = qEnvironmentVariable(variable);
    if (!override.isEmpty()) {
        const QUrl overrideUrl(override, QUrl::StrictMode);
        if (isLoopbackHttpUrl(overrideUrl))
            return withoutTrailingSlash(overrideUrl);
        printDiagnostic(
            QStringLiteral("%1 ignored: only a loopback http address may replace Last.fm (got \"%2\")")
                .arg(QString::fromLatin1(variable), HttpDiagnostics::maskedText(override)));
    }
    return QUrl(QString::fromLatin1(constant));
}

QString settingOr(const UserDefaultsStore &settings, const char *key, const char *buildValue)
{
    const QString stored = settings.object(QString::fromLatin1(key)).toString();
    return stored.isEmpty() ? QString::fromUtf8(buildValue) : stored;
}

} // namespace

LastFMConfiguration LastFMConfiguration::program(const UserDefaultsStore &settings)
{
    LastFMConfiguration configuration;
    configuration.apiBaseUrl = addressWithOverride(apiAddress, "PELLARIN_LASTFM_API_URL");
    configuration.webBaseUrl = addressWithOverride(webAddress, "PELLARIN_LASTFM_WEB_URL");
    configuration.apiKey = settingOr(settings, apiKeySetting, BuildConfig::lastFmApiKey);
    configuration.apiSecret = settingOr(settings, apiSecretSetting, BuildConfig::lastFmApiSecret);
    return configuration;
}
