#pragma once

#include "data/settings/radiouserdefaults.h"

#include <QImage>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class MainViewModel;
class MediaRemote;
class PlayerFacade;
class PlayerManager;
class QQmlComponent;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

// Renders the main view in named states to still pictures, for looking at the interface and for
// tests that check it is drawn at all. It plays nothing: a player controller of its own is told
// the states an engine would report. Uses the program's settings object, so callers point the XDG
// folders at a temporary home first, and the software scene graph, so it runs offscreen.
class MainViewSnapshot
{
public:
    enum class PlayerState { stopped, buffering, playing };

    struct State
    {
        QString name;
        PlayerState player = PlayerState::stopped;
        bool longTitle = false;
        int screen = 2;
        RadioUserDefaults::SizesPlayer size = RadioUserDefaults::SizesPlayer::large;
        RadioUserDefaults::InterfaceStyle style = RadioUserDefaults::InterfaceStyle::light;
        // Runs before the view is made (to put data in place: stations, an account, a preset).
        std::function<void()> prepare;
        // Runs once the view is shown, before the picture is taken (to open a panel, scroll).
        std::function<void(QQuickItem *root)> arrange;
        // The first-run tips are shown (they are set up as the program sets them up on screen).
        bool tips = false;
        // The player has lost its connection (the mini player's warning line).
        bool connectionFailed = false;
    };

    // Looks at the shown view just before the picture is taken (its window holds the view and
    // the panels open over it).
    using Inspection = std::function<void(QQuickWindow &window)>;

    // The same state in both sizes and both styles, named "<base>-<size>-<style>".
    static QList<State> inEverySizeAndStyle(const QString &base, const State &state);

    // Every named state: those of the shell (states/shell.cpp) and of each area's screens
    // (states/player.cpp, states/browse.cpp, states/settings.cpp).
    static QList<State> namedStates();

    // Needs a QGuiApplication.
    MainViewSnapshot();
    ~MainViewSnapshot();

    // The picture of one state; a null image with `error` set when the view cannot be built.
    QImage render(const State &state, QString *error = nullptr, const Inspection &inspect = {});

    // Uses the software scene graph for every window of the process; call before the application
    // object exists.
    static void useSoftwareRendering();

    // For the states' own preparations: the item below `root` (itself included) whose objectName is
    // `name`, null when there is none; and the event loop turned until `done` holds or `milliseconds`
    // have passed, returning whether it holds.
    static QQuickItem *findItem(QQuickItem *root, const QString &name);
    static bool waitUntil(const std::function<bool()> &done, int milliseconds = 5000);
    // Turns the event loop until no wheel, list or flickable below `root` moves any more (or
    // `milliseconds` have passed).
    static void waitForMotionToEnd(QQuickItem *root, int milliseconds = 3000);

private:
    void applyPlayerState(const State &state);
    static void settle();

    std::unique_ptr<MediaRemote> m_remote;
    std::unique_ptr<PlayerManager> m_player;
    std::unique_ptr<PlayerFacade> m_facade;
    std::unique_ptr<QQmlEngine> m_engine;
};
