/*
 * Builds the program's Last.fm configuration: each base address starts from its constant and may
 * be replaced through an environment variable, and the API key and secret come from the settings
 * file when it holds a non-empty value, otherwise from the build.
 */
#include "services/lastfm/lastfmconfiguration.h"

#include "data/buildconfig.h"
#include "data/net/backendurl.h"
#include "data/settings/userdefaultsstore.h"
#include "data/util/diagnostics.h"

namespace {

// The variable's name is also passed to withLoopbackOverride, along with the label "Last.fm".
QUrl addressWithOverride(const char *constant, const char *variable)
{
    return withLoopbackOverride(QUrl(QString::fromLatin1(constant)), qEnvironmentVariable(variable),
                                QString::fromLatin1(variable), QStringLiteral("Last.fm"));
}

QString settingOr(const UserDefaultsStore &settings, const char *key, const char *buildValue)
{
    const QString stored = settings.object(QString::fromLatin1(key)).toString();
    // A missing key and a stored empty string both read as empty, so both fall back to the build's
    // value.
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
