#pragma once

#include <QObject>
#include <QPointer>

class MainViewModel;

// Follows whether one screen of the main view is on display (selected while the popover is shown)
// and reports each arrival and each departure once; closing the popover counts as a departure.
class ScreenPresence : public QObject
{
    Q_OBJECT

public:
    ScreenPresence(int screen, QObject *parent = nullptr);

    // The main view to follow; when its screen is on display already, that counts as an arrival.
    // Returns false when it follows that main view already.
    bool follow(MainViewModel *mainView);
    MainViewModel *mainView() const { return m_mainView; }
    bool onDisplay() const { return m_onDisplay; }

signals:
    void appeared();
    void disappeared();

private:
    void setOnDisplay(bool onDisplay);

    const int m_screen;
    QPointer<MainViewModel> m_mainView;
    bool m_onDisplay = false;
};
