#pragma once

#include "app/shell/clickrouting.h"
#include "data/settings/radiouserdefaults.h"
#include "playback/core/playermanager.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <memory>

class FrameState;
class ImageCacheFactory;
class MainViewModel;
class OutsideClickWatch;
class PopoverState;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class ScrollingText;
class StatusMenu;
class ViewClock;
class StatusNotifierItem;
class TrayFallbackIcon;

// The application's delegate: builds the program's presence when launching finishes (media keys,
// image cache, status item, the main view in its popover, the subscriptions to the settings and the
// player, the service singletons) and then routes the status item's clicks, keeps its icon, tool
// tip and label, and opens and closes the popover. One instance, living as long as the program.
class AppDelegate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString statusIconName READ statusIconName NOTIFY statusIconChanged)
    Q_PROPERTY(QString toolTip READ toolTip NOTIFY toolTipChanged)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY statusLabelChanged)

public:
    // The status item's label: this many characters, copies three apart, one step a quarter second.
    static constexpr int labelRoom = 20;
    static constexpr int labelSpacing = 3;
    static constexpr double labelSpeed = 24;

    explicit AppDelegate(ViewClock *clock = nullptr, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch steps, in order; call once, with the application object made.
    void applicationDidFinishLaunching();

    // A click on the status item at a screen point (the null point: where the pointer is).
    void togglePopover(Shell::TrayClick click, QPoint anchor = {});
    // Opens the popover at the anchor and makes it active. Without one (the item's menu, a second
    // start) it opens where a click on the item would open it (popoverAnchor()).
    void showPopover(QPoint anchor = {});
    void closePopover();
    // A mouse button went down at a screen point, anywhere on the desktop (the outside-click
    // watch's report): outside the program's windows it closes the popover, unless the popover is
    // kept open (keepPopoverOpen()).
    void pointerPressed(QPoint position);

    PopoverState *popoverState() const { return m_popover; }
    StatusNotifierItem *statusItem() const { return m_statusItem; }
    // The menu that panels drawing menus show on the right button.
    StatusMenu *trayMenu() const { return m_trayMenu; }
    // The popover's window, made on first use (the first click): see createMainView().
    QQuickWindow *popoverWindow();
    // Whether the window has been made yet.
    bool hasPopoverWindow() const { return m_window != nullptr; }
    QQmlEngine *viewEngine() const { return m_engine.get(); }
    // The main view's root item.
    QQuickItem *mainView() const { return m_mainView.get(); }
    QString statusIconName() const;
    QString toolTip() const { return m_toolTip; }
    QString statusLabel() const { return m_statusLabel; }
    // The service singletons the launch made, in order.
    QStringList createdServices() const { return m_createdServices; }

signals:
    void statusIconChanged();
    void toolTipChanged();
    void statusLabelChanged();
    // The popover's window drew its first frame after being shown.
    void popoverFramePresented();
    // The listener chose to quit (the main view's quit control, the item's menu); the program ends
    // on the next turn.
    void quitRequested();

private:
    void setupRemoteCommands();
    void reportStoreCondition();
    void createStatusItem();
    void createTrayMenu();
    void updateTrayMenu();
    void trayMenuChosen(int id);
    // Media keys' play/pause and the menu's: with no current station the remembered one becomes
    // current first.
    void togglePlaybackStartingRemembered();
    void createMainView();
    void subscribe();
    void updateStatusIcon();
    void setAnimationFrame(int frame);
    void placeIcon(const QString &picture);
    void statusTextSwitched(bool on);
    void metadataArrived(const PlayerMetadata &metadata);
    void updateToolTip(const PlayerMetadata &metadata);
    void updateLabel();
    void applyPopoverSize(RadioUserDefaults::SizesPlayer size);
    void presentPopoverWindow();
    void popoverShownChanged(bool shown);
    void popoverActiveChanged();
    void useTrayFallbackIfNeeded();
    void setToolTip(const QString &text);
    void traceNextTab();

    ViewClock *m_clock;
    RadioUserDefaults *m_settings = nullptr;
    PlayerManager *m_player = nullptr;
    FrameState *m_frameState;
    ScrollingText *m_labelText;
    PopoverState *m_popover;
    OutsideClickWatch *m_outsideClicks;
    StatusNotifierItem *m_statusItem = nullptr;
    StatusMenu *m_trayMenu = nullptr;
    std::unique_ptr<TrayFallbackIcon> m_trayIcon;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickItem> m_mainView;
    QQuickWindow *m_window = nullptr;
    MainViewModel *m_viewModel = nullptr;
    std::unique_ptr<ImageCacheFactory> m_imageCache;

    QString m_iconFolder;
    QString m_buttonImage;
    QString m_viewIcon;
    QString m_toolTip;
    QString m_statusLabel;
    std::optional<PlayerMetadata> m_lastMetadata;
    std::optional<Playback::PlayState> m_lastPlayStatus;
    // The item's place at its last activation (a click on it); none before the first.
    std::optional<QPoint> m_lastActivation;
    // Where the popover shown now was asked for; none: at the item's place.
    std::optional<QPoint> m_anchor;
    bool m_windowOnly = false;
    bool m_waitingForFirstFrame = false;
    QStringList m_createdServices;
    // The start-up benchmark's walk through the tabs (StartupTrace::tabWalkDelay()).
    QList<int> m_tabsToTrace;
    int m_tracedTab = -1;
    bool m_tabWalkStarted = false;
};
