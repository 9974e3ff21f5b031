#include "app/shell/servicesingletons.h"

#include "playback/analyzer/audioframefilteranalyzer.h"
#include "playback/eq/eqmanager.h"
#include "playback/history/historymanager.h"

// The station and account services land one by one; each is wired once its header exists.
#if __has_include("services/account/profilemanager.h")
#include "services/account/profilemanager.h"
#define PELLARIN_HAS_PROFILE_MANAGER 1
#endif
#if __has_include("services/favorites/favoritemanager.h")
#include "services/favorites/favoritemanager.h"
#define PELLARIN_HAS_FAVORITE_MANAGER 1
#endif
#if __has_include("services/stations/radiolistmanager.h")
#include "services/stations/radiolistmanager.h"
#define PELLARIN_HAS_RADIO_LIST_MANAGER 1
#endif
#if __has_include("services/stations/radiocountrylistmanager.h")
#include "services/stations/radiocountrylistmanager.h"
#define PELLARIN_HAS_COUNTRY_LIST_MANAGER 1
#endif
#if __has_include("services/lastfm/lastfmmanager.h")
#include "services/lastfm/lastfmmanager.h"
#define PELLARIN_HAS_LASTFM_MANAGER 1
#endif
#if __has_include("services/links/linksmanager.h")
#include "services/links/linksmanager.h"
#define PELLARIN_HAS_LINKS_MANAGER 1
#endif
#if __has_include("services/donations/donationmanager.h")
#include "services/donations/donationmanager.h"
#define PELLARIN_HAS_DONATION_MANAGER 1
#endif
#if __has_include("services/userstations/userstationmanager.h")
#include "services/userstations/userstationmanager.h"
#define PELLARIN_HAS_USER_STATION_MANAGER 1
#endif

QStringList createMainViewServices()
{
    QStringList created;
    EQManager::shared();
    created << QStringLiteral("EQManager");
#ifdef PELLARIN_HAS_RADIO_LIST_MANAGER
    RadioListManager::shared();
    created << QStringLiteral("RadioListManager");
#endif
#ifdef PELLARIN_HAS_PROFILE_MANAGER
    ProfileManager::shared();
    created << QStringLiteral("ProfileManager");
#endif
#ifdef PELLARIN_HAS_LASTFM_MANAGER
    LastFMManager::shared();
    created << QStringLiteral("LastFMManager");
#endif
#ifdef PELLARIN_HAS_LINKS_MANAGER
    LinksManager::shared();
    created << QStringLiteral("LinksManager");
#endif
#ifdef PELLARIN_HAS_DONATION_MANAGER
    DonationManager::shared();
    created << QStringLiteral("DonationManager");
#endif
#ifdef PELLARIN_HAS_COUNTRY_LIST_MANAGER
    RadioCountryListManager::shared();
    created << QStringLiteral("RadioCountryListManager");
#endif
#ifdef PELLARIN_HAS_FAVORITE_MANAGER
    FavoriteManager::shared();
    created << QStringLiteral("FavoriteManager");
#endif
    return created;
}

QStringList createServiceSingletons()
{
    QStringList created;
#ifdef PELLARIN_HAS_PROFILE_MANAGER
    ProfileManager::shared();
    created << QStringLiteral("ProfileManager");
#endif
#ifdef PELLARIN_HAS_FAVORITE_MANAGER
    FavoriteManager::shared();
    created << QStringLiteral("FavoriteManager");
#endif
#ifdef PELLARIN_HAS_RADIO_LIST_MANAGER
    RadioListManager::shared();
    created << QStringLiteral("RadioListManager");
#endif
    EQManager::shared();
    created << QStringLiteral("EQManager");
    HistoryManager::shared();
    created << QStringLiteral("HistoryManager");
#ifdef PELLARIN_HAS_LASTFM_MANAGER
    LastFMManager::shared();
    created << QStringLiteral("LastFMManager");
#endif
#ifdef PELLARIN_HAS_LINKS_MANAGER
    LinksManager::shared();
    created << QStringLiteral("LinksManager");
#endif
#ifdef PELLARIN_HAS_DONATION_MANAGER
    DonationManager::shared();
    created << QStringLiteral("DonationManager");
#endif
#ifdef PELLARIN_HAS_USER_STATION_MANAGER
    UserStationManager::shared();
    created << QStringLiteral("UserStationManager");
#endif
    return created;
}

void createAudioAnalyzer()
{
    AudioFrameFilterAnalyzer::shared();
}

void reloginAccount()
{
#ifdef PELLARIN_HAS_PROFILE_MANAGER
    ProfileManager::shared()->relogin();
#endif
}
