/*
 * Brings the program's managers into being in fixed orders: each list pairs a name with a lambda
 * that calls the type's shared(), and create runs them in list order and returns the names.
 * createMainViewServices makes the subset the main view reads; createServiceSingletons walks the
 * full start-up list, which repeats every main-view entry but RadioCountryListManager and adds
 * HistoryManager and UserStationManager.
 */
#include "app/shell/servicesingletons.h"

#include "playback/analyzer/audioframefilteranalyzer.h"
#include "playback/eq/eqmanager.h"
#include "playback/history/historymanager.h"
#include "services/account/profilemanager.h"
#include "services/donations/donationmanager.h"
#include "services/favorites/favoritemanager.h"
#include "services/lastfm/lastfmmanager.h"
#include "services/links/linksmanager.h"
#include "services/stations/radiocountrylistmanager.h"
#include "services/stations/radiolistmanager.h"
#include "services/userstations/userstationmanager.h"

#include <functional>
#include <utility>
#include <vector>

namespace {

using Service = std::pair<QString, std::function<void()>>;

// A name is appended only after its make() has returned, so the list gives what was made and in
// what order; an empty list gives an empty result.
QStringList create(const std::vector<Service> &services)
{
    QStringList created;
    for (const auto &[name, make] : services) {
        make();
        created << name;
    }
    return created;
}

} // namespace

QStringList createMainViewServices()
{
    // This order follows the main view's first uses, not the start-up order below: EQManager comes
    // first here but fourth there.
    return create({
        {QStringLiteral("EQManager"), [] { EQManager::shared(); }},
        {QStringLiteral("RadioListManager"), [] { RadioListManager::shared(); }},
        {QStringLiteral("ProfileManager"), [] { ProfileManager::shared(); }},
        {QStringLiteral("LastFMManager"), [] { LastFMManager::shared(); }},
        {QStringLiteral("LinksManager"), [] { LinksManager::shared(); }},
        {QStringLiteral("DonationManager"), [] { DonationManager::shared(); }},
        {QStringLiteral("RadioCountryListManager"), [] { RadioCountryListManager::shared(); }},
        {QStringLiteral("FavoriteManager"), [] { FavoriteManager::shared(); }},
    });
}

QStringList createServiceSingletons()
{
    return create({
        {QStringLiteral("ProfileManager"), [] { ProfileManager::shared(); }},
        {QStringLiteral("FavoriteManager"), [] { FavoriteManager::shared(); }},
        {QStringLiteral("RadioListManager"), [] { RadioListManager::shared(); }},
        {QStringLiteral("EQManager"), [] { EQManager::shared(); }},
        {QStringLiteral("HistoryManager"), [] { HistoryManager::shared(); }},
        {QStringLiteral("LastFMManager"), [] { LastFMManager::shared(); }},
        {QStringLiteral("LinksManager"), [] { LinksManager::shared(); }},
        {QStringLiteral("DonationManager"), [] { DonationManager::shared(); }},
        {QStringLiteral("UserStationManager"), [] { UserStationManager::shared(); }},
    });
}

// Kept apart from both lists so the caller can make the analyser after all other services.
void createAudioAnalyzer()
{
    AudioFrameFilterAnalyzer::shared();
}

void reloginAccount()
{
    ProfileManager::shared()->relogin();
}
