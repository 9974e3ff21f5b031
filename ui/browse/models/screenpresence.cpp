/*
 * Turns one MainViewModel's screenAppeared and screenDisappeared signals into this object's own
 * appeared and disappeared signals, kept only for the screen number given at construction.
 * follow() swaps the view it listens to, and setOnDisplay() drops any report that repeats the
 * current state.
 */
#include "screenpresence.h"

#include "app/views/models/mainviewmodel.h"

ScreenPresence::ScreenPresence(int screen, QObject *parent)
    : QObject(parent)
    , m_screen(screen)
{}

bool ScreenPresence::follow(MainViewModel *mainView)
{
    if (mainView == m_mainView)
        return false;
    if (m_mainView)
        disconnect(m_mainView, nullptr, this, nullptr);
    m_mainView = mainView;
    if (!m_mainView)
        return true;
    connect(m_mainView, &MainViewModel::screenAppeared, this, [this](int screen) {
        if (screen == m_screen)
            setOnDisplay(true);
    });
    connect(m_mainView, &MainViewModel::screenDisappeared, this, [this](int screen) {
        if (screen == m_screen)
            setOnDisplay(false);
    });
    // Reads the view's current screen at once, so a view that already shows this screen gives an
    // arrival without waiting for a signal.
    setOnDisplay(m_mainView->screenOnDisplay() == m_screen);
    return true;
}

void ScreenPresence::setOnDisplay(bool onDisplay)
{
    if (onDisplay == m_onDisplay)
        return;
    m_onDisplay = onDisplay;
    if (onDisplay)
        emit appeared();
    else
        emit disappeared();
}
