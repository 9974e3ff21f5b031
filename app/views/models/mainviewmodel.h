#pragma once

#include "app/views/models/tabmenumodel.h"
#include "data/settings/radiouserdefaults.h"
#include "data/store/modelcontainer.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QtQml/qqmlregistration.h>

class ProfileManager;
class Tips;

// The state of the main view, the root of the interface: which screen is selected (through the tab
// bar only, starting on the large player), whether the mini player shows (on every screen but the
// large player), the size of the view (from `size_player`), and which screen is on display.
//
// A screen is on display while it is selected and the window that hosts the view is shown. Each
// change sends screenDisappeared for the screen that leaves and then screenAppeared for the one that
// comes; screens hang their appear and disappear actions on these two signals (or on
// `screenOnDisplay`). The host reports its window through setPopoverShown().
class MainViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The host of the main view creates its model.")
    Q_PROPERTY(int selection READ selection NOTIFY selectionChanged)
    Q_PROPERTY(bool miniPlayerVisible READ miniPlayerVisible NOTIFY selectionChanged)
    Q_PROPERTY(TabMenuModel *tabMenu READ tabMenu CONSTANT)
    Q_PROPERTY(bool popoverShown READ popoverShown WRITE setPopoverShown NOTIFY popoverShownChanged)
    Q_PROPERTY(int screenOnDisplay READ screenOnDisplay NOTIFY screenOnDisplayChanged)
    // The view has been on display at least once: the screens are made from then on.
    Q_PROPERTY(bool hasBeenShown READ hasBeenShown NOTIFY popoverShownChanged)
    Q_PROPERTY(int viewWidth READ viewWidth NOTIFY viewSizeChanged)
    Q_PROPERTY(int viewHeight READ viewHeight NOTIFY viewSizeChanged)
    Q_PROPERTY(bool closeButtonHovered READ closeButtonHovered WRITE setCloseButtonHovered NOTIFY
                   closeButtonHoveredChanged)
    // A line above the screens when the saved data could not be used as it was at start; empty
    // when it could.
    Q_PROPERTY(QString storeNotice READ storeNotice NOTIFY storeNoticeChanged)

public:
    enum Screen {
        LargePlayer = 0,
        Equalizer = 1,
        StationSearch = 2,
        Favorites = 3,
        Settings = 4,
        OwnStations = 5
    };
    Q_ENUM(Screen)

    // The view's size for a `size_player` value: 320 × 510 (small) or 400 × 655 (large).
    static QSize viewSize(RadioUserDefaults::SizesPlayer size);

    // The program's: on its settings and tips, with the settings item's badge following the update
    // check of ProfileManager::shared(), and taps on the first four items cancelling a Last.fm link
    // that waits for approval (LastFMManager::shared()).
    explicit MainViewModel(QObject *parent = nullptr);
    // On `settings` and `tips` only (either may be null).
    MainViewModel(RadioUserDefaults *settings, Tips *tips, QObject *parent = nullptr);

    // The settings item carries its badge while `profile` offers an update.
    void followUpdateState(ProfileManager *profile);

    int selection() const { return m_tabMenu->selection(); }
    bool miniPlayerVisible() const { return selection() != LargePlayer; }
    TabMenuModel *tabMenu() const { return m_tabMenu; }

    bool popoverShown() const { return m_popoverShown; }
    bool hasBeenShown() const { return m_hasBeenShown; }
    void setPopoverShown(bool shown);

    // The selected screen while the view is shown, else -1.
    int screenOnDisplay() const { return m_screenOnDisplay; }

    int viewWidth() const { return viewSize(sizePlayer()).width(); }
    int viewHeight() const { return viewSize(sizePlayer()).height(); }

    bool closeButtonHovered() const { return m_closeButtonHovered; }
    void setCloseButtonHovered(bool hovered);

    QString storeNotice() const { return m_storeNotice; }
    // What the listener is told of the store: a damaged file set aside (and what could be read of
    // it copied), a store kept in memory because the data folder cannot be written, or both;
    // nothing when it opened as it was. A store in memory that moves to its file later is then
    // reported by its container's condition(): `opened`, which takes the line away, or for a
    // damaged file what became of it. What could be read of a damaged file names the kinds of
    // record of which some may be missing, by `tablesMissingRows` (as the container gives them).
    static QString storeNoticeFor(ModelContainer::StartCondition condition,
                                  const QStringList &tablesMissingRows = {});
    void setStoreCondition(ModelContainer::StartCondition condition,
                           const QStringList &tablesMissingRows = {});

    // The quit control: asks the program to end at once, without confirmation.
    Q_INVOKABLE void quit();
    // Escape in the view: asks the host to close its window.
    Q_INVOKABLE void requestClose();

signals:
    void selectionChanged();
    void popoverShownChanged();
    void screenOnDisplayChanged();
    void screenAppeared(int screen);
    void screenDisappeared(int screen);
    void viewSizeChanged();
    void closeButtonHoveredChanged();
    void storeNoticeChanged();
    void quitRequested();
    void closeRequested();

private:
    RadioUserDefaults::SizesPlayer sizePlayer() const;
    void updateScreenOnDisplay();

    QPointer<RadioUserDefaults> m_settings;
    QPointer<Tips> m_tips;
    TabMenuModel *m_tabMenu;
    bool m_popoverShown = false;
    bool m_hasBeenShown = false;
    int m_screenOnDisplay = -1;
    bool m_closeButtonHovered = false;
    QString m_storeNotice;
};
