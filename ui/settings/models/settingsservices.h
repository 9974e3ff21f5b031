#pragma once

#include <QUrl>
#include <functional>

class DonationManager;
class Keychain;
class LastFMManager;
class LinksManager;
class ProfileManager;
class RadioUserDefaults;

// What the settings, account and Last.fm screens work on. The program's screens use its own
// services; tests and the snapshot tool install others before QML makes a screen.
struct SettingsServices
{
    RadioUserDefaults *settings = nullptr;
    ProfileManager *profile = nullptr;
    LastFMManager *lastfm = nullptr;
    LinksManager *links = nullptr;
    DonationManager *donations = nullptr;
    // Where the account screen reads the user name stored at the last sign-in.
    Keychain *keychain = nullptr;
    // The backend's base address: the update page's fallback and the donation icons.
    QUrl backendBaseUrl;
    // Starts the current station again after an engine pick.
    std::function<void()> restartPlayback;

    // The installed services, with every field left empty filled in by the program's own.
    static SettingsServices current();
    // Screens made from now on use `services` (empty fields: the program's own).
    static void install(const SettingsServices &services);
    // Back to the program's own services.
    static void reset();
};
