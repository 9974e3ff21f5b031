#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

class UserDefaultsStore;

// Where the Last.fm client talks to and with what registration.
struct LastFMConfiguration
{
    // The program's constants.
    static constexpr const char *apiAddress = "https://ws.audioscrobbler.com";
    static constexpr const char *webAddress = "https://www.last.fm";
    // Settings-file keys that override the build's API key and shared secret.
    static constexpr const char *apiKeySetting = "lastfm_api_key";
    static constexpr const char *apiSecretSetting = "lastfm_api_secret";

    QUrl apiBaseUrl = QUrl(QString::fromLatin1(apiAddress)); // "/2.0/" is appended
    QUrl webBaseUrl = QUrl(QString::fromLatin1(webAddress)); // "/api/auth/" is appended
    QString apiKey;
    QString apiSecret;                                // signs every call; never sent, never printed
    std::chrono::milliseconds pollInterval{5000};     // the session poll while a link is pending
    std::chrono::milliseconds scrobbleShownFor{2000}; // how long a scrobble's result stays up
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };

    bool hasRegistration() const { return !apiKey.isEmpty() && !apiSecret.isEmpty(); }

    // The program's configuration: the constant addresses (PELLARIN_LASTFM_API_URL and
    // PELLARIN_LASTFM_WEB_URL in the environment may replace them with loopback http addresses, for
    // tests and local runs; anything else is ignored), and the key and secret of the build unless
    // `settings` holds non-empty ones.
    static LastFMConfiguration program(const UserDefaultsStore &settings);
};
