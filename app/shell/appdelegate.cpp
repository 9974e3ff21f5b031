#include "app/shell/appdelegate.h"

#include "app/shell/desktopnotification.h"
#include "app/shell/framestate.h"
#include "app/shell/imagecache.h"
#include "app/shell/outsideclickwatch.h"
#include "app/shell/popoverplacement.h"
#include "app/shell/popoverstate.h"
#include "app/shell/scrollingtext.h"
#include "app/shell/servicesingletons.h"
#include "app/shell/startuploads.h"
#include "app/shell/startuptrace.h"
#include "app/shell/statusicons.h"
#include "app/shell/trayfallback.h"
#include "app/shell/traymenu.h"
#include "app/views/items/videomodule.h"
#include "app/views/models/keeppopoveropen.h"
#include "app/views/models/mainviewmodel.h"
#include "app/views/models/viewclock.h"
#include "app/views/models/wakeupstation.h"
#include "app/views/registerviews.h"
#include "app/views/translations.h"
#include "data/store/modelcontainer.h"
#include "data/util/localization.h"
#include "platform/mpris/mediaremote.h"
#include "platform/statusitem/statusmenu.h"
#include "platform/statusitem/statusnotifieritem.h"
#include "playback/scheduler/radioplayerscheduler.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <malloc.h>

namespace {

const QString launchToolTip = QStringLiteral("Radio");
const QString itemId = QStringLiteral("pellarin");
const QString itemTitle = QStringLiteral("Pellarin");
constexpr double animationDuration = 2.0;

// The allocator gives a block of 128 KiB or more its own mapping, returned to the system when it is
// freed. Left to itself it raises that threshold to the largest such block freed so far, and after
// a favourites answer of tens of megabytes, every answer's pieces then stay in the heap between
// longer-lived blocks: each pass at the limit kept another share of them.
void keepLargeBlocksMapped()
{
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

QSize popoverSize(RadioUserDefaults::SizesPlayer size)
{
    return size == RadioUserDefaults::SizesPlayer::large ? QSize(400, 655) : QSize(320, 510);
}

// Escape closes the popover, wherever the focus is inside it, but for a panel open over the screens
// (a picker, a form): that panel takes the Escape and closes itself.
class EscapeFilter : public QObject
{
public:
    EscapeFilter(std::function<void()> onEscape, QObject *parent)
        : QObject(parent)
        , m_onEscape(std::move(onEscape))
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            auto *window = qobject_cast<QQuickWindow *>(watched);
            if (window && isInPanel(window->activeFocusItem()))
                return false;
            m_onEscape();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Whether `item` lies in an open popup (Qt Quick Controls' popup item).
    static bool isInPanel(QQuickItem *item)
    {
        for (; item; item = item->parentItem()) {
            if (item->inherits("QQuickPopupItem"))
                return true;
        }
        return false;
    }

private:
    std::function<void()> m_onEscape;
};

} // namespace

AppDelegate::AppDelegate(ViewClock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? clock : ViewClock::steady())
    , m_frameState(new FrameState(m_clock, this))
    , m_labelText(new ScrollingText(m_clock, this))
    , m_popover(new PopoverState(
          m_clock, [] { return keepPopoverOpen(); }, this))
    , m_outsideClicks(new OutsideClickWatch(this))
{
    keepLargeBlocksMapped();
    m_labelText->setSpacing(labelSpacing);
    m_labelText->setSpeed(labelSpeed);
    m_labelText->setLength(labelRoom);
    connect(m_labelText, &ScrollingText::changed, this, &AppDelegate::updateLabel);
    connect(m_popover, &PopoverState::shownChanged, this, &AppDelegate::popoverShownChanged);
    connect(m_popover, &PopoverState::monitorRunningChanged, this,
            [this](bool running) { m_outsideClicks->setRunning(running && !m_windowOnly); });
    connect(m_outsideClicks, &OutsideClickWatch::pressed, this, &AppDelegate::pointerPressed);
    connect(m_popover, &PopoverState::presented, this, [this] {
        reloginAccount();
        presentPopoverWindow();
    });
    connect(this, &AppDelegate::quitRequested, QCoreApplication::instance(), &QCoreApplication::quit,
            Qt::QueuedConnection);
}

AppDelegate::~AppDelegate()
{
    // The view's engine asks the factory for managers until the view is gone.
    if (m_mainView)
        m_mainView->setParentItem(nullptr);
    delete m_window;
    m_window = nullptr;
    m_mainView.reset();
    m_engine.reset();
}

void AppDelegate::applicationDidFinishLaunching()
{
    // A quit asked for while a damaged store was being read: the store is as it was, and nothing is
    // built on an empty one.
    if (sharedModelContainer().startCondition() == ModelContainer::StartCondition::interrupted) {
        emit quitRequested();
        return;
    }
    // Before anything looks a text up: the tool tip, the services' messages, the views.
    installTranslations();
    setupRemoteCommands();
    m_imageCache = std::make_unique<ImageCacheFactory>();
    createStatusItem();
    createMainViewServices();
    createMainView();
    subscribe();
    m_createdServices = createServiceSingletons();
    reportStoreCondition();

    // The tool tip and the icon follow the player from the next turn on.
    connect(m_player, &PlayerManager::metadataChanged, this, [this] {
        const PlayerMetadata metadata = m_player->metadata();
        QMetaObject::invokeMethod(
            this, [this, metadata] { updateToolTip(metadata); }, Qt::QueuedConnection);
    });
    // The station's name stands in the tool tip until a track is known, so another station or a
    // failed one changes it too.
    const auto refreshToolTip = [this] {
        QMetaObject::invokeMethod(
            this, [this] { updateToolTip(m_player->metadata()); }, Qt::QueuedConnection);
    };
    connect(m_player, &PlayerManager::isConnectedChanged, this, refreshToolTip);
    connect(m_player, &PlayerManager::stationChanged, this, refreshToolTip);
    const auto deliverPlayStatus = [this] {
        const Playback::PlayState state = m_player->playStatus();
        QMetaObject::invokeMethod(
            this,
            [this, state] {
                if (m_lastPlayStatus == state)
                    return;
                m_lastPlayStatus = state;
                updateStatusIcon();
                updateTrayMenu();
            },
            Qt::QueuedConnection);
    };
    connect(m_player, &PlayerManager::playStatusChanged, this, deliverPlayStatus);
    deliverPlayStatus();
    if (StartupTrace::videoAtFirstPlay())
        connect(m_player, &PlayerManager::playStatusChanged, this, [] { VideoModule::shared()->request(); });
    QMetaObject::invokeMethod(
        this, [this] { updateToolTip(m_player->metadata()); }, Qt::QueuedConnection);

    createAudioAnalyzer();
    // Last, once the item is on its way to the panel: nothing later on the main thread loads a library.
    StartupLoads::run();
    StartupTrace::mark("launched");

    if (m_windowOnly)
        showPopover();
}

void AppDelegate::reportStoreCondition()
{
    // Once per start: a damaged store was set aside, or nothing will be kept until the data folder
    // can be written again; once it can, the line above the screens goes.
    ModelContainer &store = sharedModelContainer();
    const ModelContainer::StartCondition condition = store.startCondition();
    m_viewModel->setStoreCondition(condition, store.tablesMissingRows());
    connect(&store, &ModelContainer::movedToFile, m_viewModel, [view = m_viewModel, &store] {
        view->setStoreCondition(store.condition(), store.tablesMissingRows());
    });
    const QString notice = MainViewModel::storeNoticeFor(condition, store.tablesMissingRows());
    if (!notice.isEmpty())
        DesktopNotification::send(localized("store_notice_title"), notice);
}

void AppDelegate::setupRemoteCommands()
{
    m_settings = RadioUserDefaults::shared();
    m_player = PlayerManager::shared();
    MediaRemote *remote = MediaRemote::shared();

    // One handler per command: the player controller's own set is replaced by these, which do what
    // it does and more, so a key press never toggles twice.
    remote->setHandler(MediaRemote::Command::pause, [this] {
        m_player->player()->stop();
        m_player->setPlayNotificationStatus(Playback::PlayState::stopped);
    });
    // Play right after start has no current station yet, only the remembered one: it starts that,
    // as the mini player does (the player starts a station made current by itself).
    remote->setHandler(MediaRemote::Command::play, [this] {
        if (!m_player->station()) {
            if (RadioItemPtr saved = m_settings->savedStation()) {
                m_player->setStation(saved);
                return;
            }
        }
        m_player->playCurrentStation();
    });
    remote->setHandler(MediaRemote::Command::togglePlayPause, [this] { togglePlaybackStartingRemembered(); });

    remote->setDesktopEntry(itemId);
    remote->setRaiseHandler([this] { showPopover(); });
    remote->setVolume(m_settings->player_volume() / 100.0);
    connect(m_settings, &RadioUserDefaults::player_volumeChanged, remote,
            [remote](double volume) { remote->setVolume(volume / 100.0); });
    connect(remote, &MediaRemote::volumeRequested, this,
            [this](double volume) { m_settings->setPlayer_volume(volume * 100.0); });
}

void AppDelegate::togglePlaybackStartingRemembered()
{
    if (!m_player->station()) {
        if (RadioItemPtr saved = m_settings->savedStation())
            m_player->setStation(saved);
    }
    m_player->togglePlayback();
}

void AppDelegate::createStatusItem()
{
    m_iconFolder = StatusIcons::themeFolder();
    m_statusItem = new StatusNotifierItem(itemId, this);
    m_statusItem->setTitle(itemTitle);
    m_statusItem->setIconThemePath(m_iconFolder);
    m_buttonImage = StatusIcons::clear;
    m_viewIcon = StatusIcons::clear;
    m_statusItem->setIconName(StatusIcons::panelIconName(StatusIcons::clear));
    setToolTip(launchToolTip);

    connect(m_statusItem, &StatusNotifierItem::activated, this, [this](int x, int y) {
        togglePopover(Shell::TrayClick::primary, {x, y});
    });
    connect(m_statusItem, &StatusNotifierItem::secondaryActivated, this, [this](int x, int y) {
        togglePopover(Shell::TrayClick::secondary, {x, y});
    });
    connect(m_statusItem, &StatusNotifierItem::contextMenuRequested, this, [this](int x, int y) {
        togglePopover(Shell::TrayClick::context, {x, y});
    });
    connect(m_statusItem, &StatusNotifierItem::registeredChanged, this, [this](bool registered) {
        if (!registered)
            return;
        StartupTrace::mark("status-item-registered");
        // A panel came: it carries the program from now on.
        if (m_trayIcon)
            m_trayIcon->hide();
        m_windowOnly = false;
    });

    createTrayMenu();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    m_statusItem->publish(bus);
    const bool watcherRuns =
        bus.isConnected() && bus.interface()->isServiceRegistered(StatusNotifierItem::watcherService).value();
    if (!watcherRuns)
        useTrayFallbackIfNeeded();
}

void AppDelegate::createTrayMenu()
{
    m_trayMenu = new StatusMenu(m_statusItem);
    updateTrayMenu();
    connect(m_trayMenu, &StatusMenu::aboutToShow, this, &AppDelegate::updateTrayMenu);
    connect(m_trayMenu, &StatusMenu::triggered, this, &AppDelegate::trayMenuChosen);
    connect(m_player, &PlayerManager::stationChanged, this, &AppDelegate::updateTrayMenu);
    m_statusItem->setMenu(m_trayMenu);
}

void AppDelegate::updateTrayMenu()
{
    if (!m_trayMenu)
        return;
    const bool hasStation = m_player->station() || m_settings->savedStation();
    m_trayMenu->setEntries(Shell::trayMenuEntries(m_player->playStatus(), hasStation));
}

void AppDelegate::trayMenuChosen(int id)
{
    switch (id) {
    case Shell::openPopoverEntry:
        showPopover();
        break;
    case Shell::playPauseEntry:
        togglePlaybackStartingRemembered();
        break;
    case Shell::quitEntry:
        emit quitRequested();
        break;
    default:
        break;
    }
}

void AppDelegate::useTrayFallbackIfNeeded()
{
    m_trayIcon = TrayFallback::makeIcon(
        [this](Shell::TrayClick click, QPoint anchor) { togglePopover(click, anchor); });
    if (!m_trayIcon) {
        // No panel at all: the main view opens as an ordinary window so the program stays usable.
        m_windowOnly = true;
        return;
    }
    m_trayIcon->setToolTip(m_toolTip);
    m_trayIcon->show();
}

void AppDelegate::createMainView()
{
    // The main view is made at launch, without a window: the window is made on the first click
    // (popoverWindow()), so the idle program carries neither it nor its scene.
    m_engine = std::make_unique<QQmlEngine>();
    preparePellarinEngine(*m_engine);
    m_engine->setNetworkAccessManagerFactory(m_imageCache.get());
    m_viewModel = new MainViewModel(this);
    connect(m_viewModel, &MainViewModel::quitRequested, this, &AppDelegate::quitRequested);
    connect(m_viewModel, &MainViewModel::closeRequested, this, &AppDelegate::closePopover);
    QQmlComponent component(m_engine.get(), mainViewUrl());
    m_mainView.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
        {{QStringLiteral("viewModel"), QVariant::fromValue(m_viewModel)}})));
    if (!m_mainView)
        qWarning("%s", qPrintable(component.errorString()));
}

QQuickWindow *AppDelegate::popoverWindow()
{
    if (m_window)
        return m_window;
    m_window = new QQuickWindow();
    m_window->setTitle(itemTitle);
    m_window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_window->setColor(Qt::transparent);
    // On a renderer with a graphics context (Rendering::chooseRenderer()), a hidden window lets its
    // scene and graphics resources go.
    m_window->setPersistentGraphics(false);
    m_window->setPersistentSceneGraph(false);
    m_window->resize(popoverSize(m_settings->size_player()));
    // As a Qt Quick view does: lists make the rows beyond the visible ones between frames.
    m_engine->setIncubationController(m_window->incubationController());
    if (m_mainView) {
        m_mainView->setParentItem(m_window->contentItem());
        m_mainView->forceActiveFocus();
    }
    m_window->installEventFilter(new EscapeFilter([this] { closePopover(); }, m_window));
    connect(m_window, &QWindow::activeChanged, this, &AppDelegate::popoverActiveChanged);
    // Closed from outside (the window manager's close of the ordinary window): the state follows.
    connect(m_window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible && m_popover->isShown())
            m_popover->close();
    });
    connect(m_window, &QQuickWindow::frameSwapped, this, [this] {
        if (m_tracedTab >= 0) {
            StartupTrace::mark("tab-" + QByteArray::number(m_tracedTab) + "-first-frame");
            m_tracedTab = -1;
            QTimer::singleShot(300, this, &AppDelegate::traceNextTab);
        }
        if (!m_waitingForFirstFrame)
            return;
        m_waitingForFirstFrame = false;
        StartupTrace::mark("popover-first-frame");
        emit popoverFramePresented();
        if (const double delay = StartupTrace::tabWalkDelay(); delay >= 0 && !m_tabWalkStarted) {
            m_tabWalkStarted = true;
            m_tabsToTrace = TabMenuModel::itemOrder();
            m_tabsToTrace.removeAll(m_viewModel->selection());
            m_tabsToTrace.append(m_viewModel->selection());
            QTimer::singleShot(static_cast<int>(delay * 1000), this, &AppDelegate::traceNextTab);
        }
    });
    return m_window;
}

void AppDelegate::traceNextTab()
{
    if (m_tabsToTrace.isEmpty() || !m_window || !m_window->isVisible())
        return;
    m_tracedTab = m_tabsToTrace.takeFirst();
    StartupTrace::mark("tab-" + QByteArray::number(m_tracedTab) + "-selected");
    m_viewModel->tabMenu()->setPrinter([](const QString &) {});
    m_viewModel->tabMenu()->tap(m_tracedTab);
    m_window->update();
}

void AppDelegate::subscribe()
{
    // The popover's size, now and on each change.
    applyPopoverSize(m_settings->size_player());
    connect(m_settings, &RadioUserDefaults::size_playerChanged, this, &AppDelegate::applyPopoverSize);

    m_settings->subscribe(&RadioUserDefaults::track_in_status_bar,
                          &RadioUserDefaults::track_in_status_barChanged, this,
                          [this](bool on) { statusTextSwitched(on); });

    // Only later changes of the style act.
    connect(m_settings, &RadioUserDefaults::interface_styleChanged, this,
            [this](RadioUserDefaults::InterfaceStyle style) {
                QMetaObject::invokeMethod(
                    this, [this, style] { m_popover->interfaceStyleChanged(style); }, Qt::QueuedConnection);
            });

    connect(m_player, &PlayerManager::metadataChanged, this, [this] {
        const PlayerMetadata metadata = m_player->metadata();
        QMetaObject::invokeMethod(
            this, [this, metadata] { metadataArrived(metadata); }, Qt::QueuedConnection);
    });

    connect(m_frameState, &FrameState::currentFrameChanged, this, [this](std::optional<int> frame) {
        if (frame)
            setAnimationFrame(*frame);
        else
            updateStatusIcon();
    });
    updateStatusIcon();

    // A wake-up time that starts nothing says why on the desktop: the popover is seldom open then.
    WakeUpStation::reportMissedStarts(RadioPlayerScheduler::shared(), this, &DesktopNotification::send);
}

void AppDelegate::updateStatusIcon()
{
    const Playback::PlayState state = m_player->playStatus();
    const QString picture = StatusIcons::forState(state);
    if (state == Playback::PlayState::buffering) {
        placeIcon(picture);
        m_frameState->start(animationDuration);
        return;
    }
    m_frameState->stop();
    placeIcon(picture);
}

void AppDelegate::setAnimationFrame(int frame)
{
    placeIcon(StatusIcons::waitFrame(frame));
}

void AppDelegate::placeIcon(const QString &picture)
{
    const bool textOn = m_settings->track_in_status_bar();
    m_buttonImage = textOn ? StatusIcons::clear : picture;
    m_viewIcon = textOn ? picture : StatusIcons::clear;
    // The panel draws our icon and the label side by side, so the item always shows the picture
    // that the text view or the button carries.
    const QString shown = statusIconName();
    if (m_statusItem && m_statusItem->iconName() != StatusIcons::panelIconName(shown)) {
        m_statusItem->setIconName(StatusIcons::panelIconName(shown));
        if (m_trayIcon && !m_iconFolder.isEmpty())
            m_trayIcon->setIconFile(StatusIcons::iconFile(m_iconFolder, shown));
        emit statusIconChanged();
    }
}

QString AppDelegate::statusIconName() const
{
    return m_settings && m_settings->track_in_status_bar() ? m_viewIcon : m_buttonImage;
}

void AppDelegate::statusTextSwitched(bool on)
{
    const QString text = on ? m_player->statusText() : QString();
    m_labelText->setup(text, text.size());
    updateStatusIcon();
}

void AppDelegate::metadataArrived(const PlayerMetadata &metadata)
{
    if (m_lastMetadata == metadata)
        return;
    m_lastMetadata = metadata;
    const QString text =
        m_settings->track_in_status_bar() ? metadata.statusText(m_player->station()) : QString();
    m_labelText->setup(text, text.size());
    if (m_popover->isShown())
        showPopover();
}

void AppDelegate::updateToolTip(const PlayerMetadata &metadata)
{
    // A station that failed says so under its name, as the players do.
    QString text = metadata.statusText(m_player->station());
    if (!m_player->isConnected())
        text += QLatin1Char('\n') + localized("alert_connection_failed");
    setToolTip(text);
}

void AppDelegate::setToolTip(const QString &text)
{
    if (m_toolTip == text)
        return;
    m_toolTip = text;
    m_statusItem->setToolTipTitle(text);
    if (m_trayIcon)
        m_trayIcon->setToolTip(text);
    emit toolTipChanged();
}

void AppDelegate::updateLabel()
{
    const QString text = m_labelText->text();
    const QString label = scrollingLabel(text, static_cast<int>(m_labelText->x()), labelRoom, labelSpacing);
    if (label == m_statusLabel)
        return;
    m_statusLabel = label;
    const QString guide = text.size() <= labelRoom ? text : QString(labelRoom, QLatin1Char('M'));
    m_statusItem->setLabel(label, guide);
    emit statusLabelChanged();
}

void AppDelegate::applyPopoverSize(RadioUserDefaults::SizesPlayer size)
{
    if (!m_window)
        return;
    const QSize wanted = popoverSize(size);
    m_window->resize(wanted);
    if (m_window->isVisible() && !m_windowOnly)
        presentPopoverWindow();
}

void AppDelegate::togglePopover(Shell::TrayClick click, QPoint anchor)
{
    // Panels that give no place for the click leave the pointer over the item.
    m_lastActivation = anchor.isNull() ? QCursor::pos() : anchor;
    m_anchor.reset();
    switch (Shell::routeTrayClick(click, m_settings->option_key_for_open_player(),
                                  m_popover->isShownForClick())) {
    case Shell::ClickAction::closePopover:
        m_popover->closeByClick();
        break;
    case Shell::ClickAction::showPopover:
        showPopover();
        break;
    case Shell::ClickAction::togglePlayback:
        m_player->togglePlayback();
        break;
    }
}

void AppDelegate::showPopover(QPoint anchor)
{
    // A start that ends at once (see applicationDidFinishLaunching()) has no view to show.
    if (!m_mainView)
        return;
    if (!anchor.isNull())
        m_anchor = anchor;
    else if (!m_popover->isShown())
        m_anchor.reset();
    m_popover->show();
}

void AppDelegate::closePopover()
{
    m_popover->close();
}

void AppDelegate::pointerPressed(QPoint position)
{
    if (m_windowOnly || !m_popover->isShown())
        return;
    // A press on a window of our own (the popover, the logo picker's window) is no outside click.
    const QWindowList windows = QGuiApplication::topLevelWindows();
    const bool onOwnWindow = std::any_of(windows.begin(), windows.end(), [position](const QWindow *window) {
        return window->isVisible() && window->frameGeometry().contains(position);
    });
    if (!onOwnWindow)
        m_popover->outsideClick();
}

void AppDelegate::presentPopoverWindow()
{
    popoverWindow();
    const QSize size = popoverSize(m_settings->size_player());
    if (m_windowOnly) {
        // An ordinary window that is open already stays where the listener put it, unraised.
        if (m_window->isVisible())
            return;
        m_window->setFlags(Qt::Window);
        m_window->resize(size);
    } else {
        m_window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        const std::optional<QPoint> asked = m_anchor ? m_anchor : m_lastActivation;
        QScreen *screen = asked ? QGuiApplication::screenAt(*asked) : nullptr;
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect whole = screen ? screen->geometry() : QRect(QPoint(), size);
        const QRect area = screen ? screen->availableGeometry() : whole;
        m_window->setGeometry(popoverGeometry(popoverAnchor(asked, whole, area), size, area));
    }
    if (!m_window->isVisible())
        m_waitingForFirstFrame = true;
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void AppDelegate::popoverShownChanged(bool shown)
{
    // The screens come into being with the view's first showing; they find their window there.
    if (shown)
        popoverWindow();
    m_viewModel->setPopoverShown(shown);
    if (!shown && m_window) {
        m_window->hide();
        m_window->releaseResources();
        // What the closed popover let go goes back to the system.
        QTimer::singleShot(500, this, [] { malloc_trim(0); });
    }
}

void AppDelegate::popoverActiveChanged()
{
    if (m_windowOnly || !m_window || m_window->isActive() || !m_popover->isShown())
        return;
    // Decide once the focus has settled: a dialog of our own keeps the popover, another
    // application closes it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_window->isActive() || !m_popover->isShown())
                return;
            if (!QGuiApplication::focusWindow())
                m_popover->outsideClick();
        },
        Qt::QueuedConnection);
}
