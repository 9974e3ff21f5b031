#pragma once

#include <QDateTime>
#include <QUrl>
#include <functional>
#include <optional>

class FavoriteManager;
class ModelContext;
class PlayerManager;
class RadioCountryListManager;
class RadioListManager;
class RadioUserDefaults;
class UserStationManager;

// What the browsing screens work on: the station services, the player, the settings, the store,
// the address the pictures come from, the clock and the popover's keep-open flag. The screens' view
// models are made by QML, so they take the installed set (tests and the snapshot tool install
// their own) or else the program's singletons.
struct BrowseServices
{
    RadioListManager *search = nullptr;
    RadioCountryListManager *countries = nullptr;
    FavoriteManager *favorites = nullptr;
    UserStationManager *ownStations = nullptr;
    PlayerManager *player = nullptr;
    RadioUserDefaults *settings = nullptr;
    ModelContext *store = nullptr;
    // Logos and flags are loaded from here ("/radiologos/<code>.png", "/country/<image>.png").
    QUrl imageBase;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    // Writes the popover's keep-open flag (app/views/models/keeppopoveropen.h).
    std::function<void(bool)> setKeepPopoverOpen;

    // The program's singletons; the first call makes those that do not exist yet.
    static BrowseServices program();
    // The installed set, else program().
    static BrowseServices current();
    // Installs a set for the view models made from now on; none puts the program's back.
    static void install(std::optional<BrowseServices> services);
};
