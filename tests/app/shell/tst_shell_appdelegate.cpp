// The application delegate in this process, on a hand-moved clock and the private session bus with a
// fake panel watcher: what the launch creates, the status item's icon, tool tip and label following
// the player, the click routing into the popover, Escape, the item's menu, and the media remote's
// Raise, Volume, DesktopEntry and single set of media-key handlers.
#include "app/shell/appdelegate.h"
#include "app/shell/imagecache.h"
#include "app/shell/popoverstate.h"
#include "app/shell/statusicons.h"
#include "app/shell/traymenu.h"
#include "app/views/models/keeppopoveropen.h"
#include "app/views/models/viewclock.h"
#include "data/settings/radiouserdefaults.h"
#include "data/util/localization.h"
#include "panelsession.h"
#include "platform/mpris/mediaremote.h"
#include "platform/statusitem/statusmenu.h"
#include "platform/statusitem/statusmenuadaptor.h"
#include "platform/statusitem/statusnotifieritem.h"
#include "playback/core/playermanager.h"
#include "tests/support/mappedlibraries.h"
#include "tests/support/testenvironment.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

using Playback::PlayState;

class TestShellAppDelegate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void launchCreatesTheItemAndOneHandlerSet();
    void iconFollowsThePlayState();
    void bufferingIconRestartsWithOneTimer();
    void trackTextScrollsInTheLabel();
    void clicksOpenAndCloseThePopover();
    void escapeClosesThePopover();
    void pressOutsideClosesUnlessKeptOpen_data();
    void pressOutsideClosesUnlessKeptOpen();
    void menuOpensPlaysAndQuits();
    void mediaRemoteRaisesAndFollowsTheVolume();
    void playAfterStartPlaysTheRememberedStation();
    void toolTipTellsThatTheStationFailed();
    void largeBlocksLeaveTheHeapWhenFreed();
    void cleanupTestCase();

private:
    QDBusConnection panel() const { return m_session.panel(); }
    QDBusMessage callItem(const char *method, int x, int y);
    QDBusMessage callMenu(const char *method, const QVariantList &arguments);
    QStringList menuLabels();
    QVariant mprisProperty(const QString &interface, const QString &name);
    void settle() { QTest::qWait(20); }

    PanelSession m_session;
    ManualViewClock m_timers;
    std::unique_ptr<AppDelegate> m_delegate;
    RadioUserDefaults *m_settings = nullptr;
    PlayerManager *m_player = nullptr;
};

void TestShellAppDelegate::initTestCase()
{
    if (!m_session.startBus())
        QSKIP("No session bus (run under dbus-run-session).");
    QVERIFY(m_session.startPanel());

    m_delegate = std::make_unique<AppDelegate>(&m_timers);
    m_delegate->applicationDidFinishLaunching();
    m_settings = RadioUserDefaults::shared();
    m_player = PlayerManager::shared();
}

void TestShellAppDelegate::cleanupTestCase()
{
    m_delegate.reset();
}

QDBusMessage TestShellAppDelegate::callItem(const char *method, int x, int y)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_delegate->statusItem()->serviceName(), StatusNotifierItem::objectPath,
        StatusNotifierItem::itemInterface, QString::fromLatin1(method));
    call << x << y;
    return panel().call(call, QDBus::BlockWithGui);
}

QDBusMessage TestShellAppDelegate::callMenu(const char *method, const QVariantList &arguments)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(m_delegate->statusItem()->serviceName(), StatusMenu::objectPath,
                                       StatusMenu::menuInterface, QString::fromLatin1(method));
    call.setArguments(arguments);
    return panel().call(call, QDBus::BlockWithGui);
}

// The labels of the item's menu as the panel reads them before it shows the menu; "!" marks a
// disabled entry.
QStringList TestShellAppDelegate::menuLabels()
{
    callMenu("AboutToShow", {0});
    const QDBusMessage reply = callMenu("GetLayout", {0, -1, QStringList()});
    QStringList labels;
    for (const StatusMenuLayout &child : qdbus_cast<StatusMenuLayout>(reply.arguments().value(1)).children)
        labels.append(
            (child.properties.value(QStringLiteral("enabled")).toBool() ? QString() : QStringLiteral("!")) +
            child.properties.value(QStringLiteral("label")).toString());
    return labels;
}

QVariant TestShellAppDelegate::mprisProperty(const QString &interface, const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        MediaRemote::shared()->serviceName(), MediaRemote::objectPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = panel().call(get, QDBus::BlockWithGui);
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

void TestShellAppDelegate::launchCreatesTheItemAndOneHandlerSet()
{
    StatusNotifierItem *item = m_delegate->statusItem();
    QTRY_VERIFY_WITH_TIMEOUT(item->isRegistered(), 10000);
    QCOMPARE(m_session.watcher().registered.size(), 1);
    QVERIFY(m_session.watcher().registered.first().startsWith(item->serviceName()));
    QVERIFY(QFileInfo::exists(item->iconThemePath() + QStringLiteral("/ic_play.svg")));

    // At once the icon of the play state; the tool tip "Radio" until the first track delivery, then
    // with no station the program's name.
    QCOMPARE(m_delegate->statusIconName(), QStringLiteral("ic_play"));
    settle();
    QVERIFY(!m_player->station());
    QCOMPARE(m_delegate->toolTip(), QStringLiteral("Pellarin"));

    // Every service singleton exists, in the start-up order of the list; the popover waits for a click.
    QCOMPARE(
        m_delegate->createdServices(),
        (QStringList{"ProfileManager", "FavoriteManager", "RadioListManager", "EQManager", "HistoryManager",
                     "LastFMManager", "LinksManager", "DonationManager", "UserStationManager"}));
    // Every image the QML loads goes through the disk cache.
    auto *cache =
        qobject_cast<QNetworkDiskCache *>(m_delegate->viewEngine()->networkAccessManager()->cache());
    QVERIFY(cache);
    // 300 MiB in all: what is kept stays below it by what pictures being written may take.
    QCOMPARE(ImageCacheFactory::Limits().cacheBytes, qint64(300) * 1024 * 1024);
    QCOMPARE(cache->maximumCacheSize(), ImageCacheFactory::keptBytes(ImageCacheFactory::Limits()));
    QVERIFY(cache->cacheDirectory().contains(QStringLiteral("com.quenby.datacache")));
    QVERIFY(!m_delegate->popoverState()->isShown());
    // The popover's window (and with it the graphics driver) waits for the first click.
    QVERIFY(!m_delegate->hasPopoverWindow());
    // The engines' libraries and Qt Multimedia wait for the first play in modules of their own.
    const QStringList playback =
        TestSupport::librariesNamed(TestSupport::mappedLibraries(), TestSupport::playbackLibraryPrefixes());
    QVERIFY2(playback.isEmpty(), qPrintable(playback.join(QLatin1String(", "))));

    // One handler per media command, so a key press toggles once.
    for (auto command :
         {MediaRemote::Command::play, MediaRemote::Command::pause, MediaRemote::Command::togglePlayPause})
        QCOMPARE(MediaRemote::shared()->handlerCount(command), 1);
    // The desktop sees the real state, not "Playing".
    QCOMPARE(mprisProperty(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("PlaybackStatus"))
                 .toString(),
             QStringLiteral("Paused"));
}

void TestShellAppDelegate::iconFollowsThePlayState()
{
    QSignalSpy icons(m_delegate.get(), &AppDelegate::statusIconChanged);
    m_player->playerStateDidChange(PlayState::buffering);
    QTRY_COMPARE(m_delegate->statusIconName(), QStringLiteral("ic_wait_0"));
    QCOMPARE(m_delegate->statusItem()->iconName(), QStringLiteral("ic_wait_0-symbolic"));
    m_timers.advance(3 * 2.0 / 120);
    QCOMPARE(m_delegate->statusIconName(), QStringLiteral("ic_wait_3"));
    QCOMPARE(m_timers.activeTimerCount(), 1);

    m_player->playerStateDidChange(PlayState::playing);
    QTRY_COMPARE(m_delegate->statusIconName(), QStringLiteral("ic_pause"));
    QCOMPARE(m_timers.activeTimerCount(), 0);

    // Buffering again starts over at frame 0.
    m_player->playerStateDidChange(PlayState::buffering);
    QTRY_COMPARE(m_delegate->statusIconName(), QStringLiteral("ic_wait_0"));
    m_player->playerStateDidChange(PlayState::stopped);
    QTRY_COMPARE(m_delegate->statusIconName(), QStringLiteral("ic_play"));
    QCOMPARE(m_timers.activeTimerCount(), 0);
}

void TestShellAppDelegate::bufferingIconRestartsWithOneTimer()
{
    m_player->playerStateDidChange(PlayState::buffering);
    QTRY_COMPARE(m_delegate->statusIconName(), QStringLiteral("ic_wait_0"));
    // Each turn of the label switch shows the icon anew and so restarts the animation.
    for (int turn = 0; turn < 4; ++turn) {
        m_timers.advance(5 * 2.0 / 120);
        m_settings->setTrack_in_status_bar(!m_settings->track_in_status_bar());
        QTRY_COMPARE(m_delegate->statusIconName(), QStringLiteral("ic_wait_0"));
    }
    QCOMPARE(m_timers.activeTimerCount(), 1);

    // The status item hears of a new icon once a frame: sixty times a second.
    QSignalSpy icons(m_delegate.get(), &AppDelegate::statusIconChanged);
    m_timers.advance(1.0);
    QCOMPARE(icons.size(), 60);
    QCOMPARE(m_delegate->statusItem()->iconName(), StatusIcons::panelIconName(m_delegate->statusIconName()));

    m_player->playerStateDidChange(PlayState::stopped);
    QTRY_COMPARE(m_delegate->statusIconName(), QStringLiteral("ic_play"));
    QCOMPARE(m_timers.activeTimerCount(), 0);
    icons.clear();
    m_timers.advance(1.0);
    QCOMPARE(icons.size(), 0);
}

void TestShellAppDelegate::trackTextScrollsInTheLabel()
{
    const QString artist = QStringLiteral("The Artist");
    const QString track = QStringLiteral("A Title Too Long For The Panel");
    const QString full = artist + QStringLiteral(" - ") + track;
    m_player->playerMetadataDidChange(artist, track);
    QTRY_COMPARE(m_delegate->toolTip(), full);
    QCOMPARE(m_delegate->statusItem()->toolTipTitle(), full);
    QCOMPARE(m_delegate->statusLabel(), QString()); // the switch is off

    m_settings->setTrack_in_status_bar(true);
    QTRY_COMPARE(m_delegate->statusLabel(), full.left(AppDelegate::labelRoom));
    QCOMPARE(m_delegate->statusItem()->label(), full.left(AppDelegate::labelRoom));
    // Still for two seconds, then one character a step.
    m_timers.advance(1.9);
    QCOMPARE(m_delegate->statusLabel(), full.left(AppDelegate::labelRoom));
    m_timers.advance(0.1 + 3 * AppDelegate::labelSpeed / 100);
    QCOMPARE(m_delegate->statusLabel(), full.mid(3, AppDelegate::labelRoom));

    m_settings->setTrack_in_status_bar(false);
    QTRY_COMPARE(m_delegate->statusLabel(), QString());
    QCOMPARE(m_timers.activeTimerCount(), 0);
}

void TestShellAppDelegate::clicksOpenAndCloseThePopover()
{
    PopoverState *popover = m_delegate->popoverState();
    m_settings->setOption_key_for_open_player(false);
    m_settings->setSize_player(RadioUserDefaults::SizesPlayer::small);

    QCOMPARE(callItem("Activate", 600, 20).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(popover->isShown());
    QQuickWindow *window = m_delegate->popoverWindow();
    QVERIFY(window->isVisible());
    QCOMPARE(window->size(), QSize(320, 510));
    QCOMPARE(window->position().y(), 20);
    QCOMPARE(window->type(), Qt::Tool); // an ordinary frameless window, not a grabbing popup
    QVERIFY(window->flags() & Qt::FramelessWindowHint);
    const QString snapshots = qEnvironmentVariable("PELLARIN_SHELL_SNAPSHOT_DIR");
    if (!snapshots.isEmpty()) {
        QTest::qWait(200);
        window->grabWindow().save(snapshots + QStringLiteral("/popover-small.png"));
    }

    QCOMPARE(callItem("Activate", 600, 20).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(!popover->isShown());
    QVERIFY(!window->isVisible());

    // The middle button is the Option click: it toggles playback and leaves the popover closed.
    QCOMPARE(callItem("SecondaryActivate", 600, 20).type(), QDBusMessage::ReplyMessage);
    settle();
    QVERIFY(!popover->isShown());
    // With the setting on, it opens the popover, and the right button always does.
    m_settings->setOption_key_for_open_player(true);
    QCOMPARE(callItem("SecondaryActivate", 600, 20).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(popover->isShown());
    QCOMPARE(callItem("ContextMenu", 600, 20).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(!popover->isShown());
    QCOMPARE(callItem("ContextMenu", 600, 20).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(popover->isShown());

    // The large size, placed again.
    m_settings->setSize_player(RadioUserDefaults::SizesPlayer::large);
    QTRY_COMPARE(window->size(), QSize(400, 655));
    if (!snapshots.isEmpty()) {
        QTest::qWait(200);
        window->grabWindow().save(snapshots + QStringLiteral("/popover-large.png"));
    }
    m_delegate->closePopover();
    m_settings->setOption_key_for_open_player(false);
}

void TestShellAppDelegate::escapeClosesThePopover()
{
    m_delegate->showPopover({300, 10});
    QTRY_VERIFY(m_delegate->popoverWindow()->isVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(m_delegate->popoverWindow(), &escape);
    QVERIFY(!m_delegate->popoverState()->isShown());
    QVERIFY(!m_delegate->popoverWindow()->isVisible());

    // In an open panel, Escape closes the panel only.
    m_delegate->showPopover({300, 10});
    QTRY_VERIFY(m_delegate->popoverWindow()->isVisible());
    QQuickItem *root = m_delegate->mainView();
    QVERIFY(root && root->window() == m_delegate->popoverWindow());
    QQmlComponent component(m_delegate->viewEngine());
    component.setData("import QtQuick\nimport Pellarin\n"
                      "PopoverPanel { Item { width: 40; height: 40; focus: true } }",
                      QUrl());
    std::unique_ptr<QObject> panel(
        component.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(root)}}));
    QVERIFY2(panel, qPrintable(component.errorString()));
    QMetaObject::invokeMethod(panel.get(), "open");
    QTRY_VERIFY(panel->property("opened").toBool());
    QCoreApplication::sendEvent(m_delegate->popoverWindow(), &escape);
    QTRY_VERIFY(!panel->property("visible").toBool());
    QVERIFY(m_delegate->popoverState()->isShown());
    QCoreApplication::sendEvent(m_delegate->popoverWindow(), &escape);
    QVERIFY(!m_delegate->popoverState()->isShown());
    panel.reset();

    // A window hidden from outside leaves no popover that counts as shown.
    m_delegate->showPopover({300, 10});
    QTRY_VERIFY(m_delegate->popoverWindow()->isVisible());
    m_delegate->popoverWindow()->hide();
    QVERIFY(!m_delegate->popoverState()->isShown());
}

void TestShellAppDelegate::pressOutsideClosesUnlessKeptOpen_data()
{
    QTest::addColumn<QPoint>("offset"); // from the popover's top left corner
    QTest::addColumn<bool>("keptOpen");
    QTest::addColumn<bool>("staysOpen");
    QTest::newRow("on the popover") << QPoint(40, 40) << false << true;
    QTest::newRow("on the panel above it") << QPoint(40, -12) << false << false;
    QTest::newRow("on the desktop beside it") << QPoint(-30, 200) << false << false;
    QTest::newRow("beside it, the own-station form open") << QPoint(-30, 200) << true << true;
}

void TestShellAppDelegate::pressOutsideClosesUnlessKeptOpen()
{
    QFETCH(QPoint, offset);
    QFETCH(bool, keptOpen);
    QFETCH(bool, staysOpen);
    PopoverState *popover = m_delegate->popoverState();
    m_delegate->showPopover({300, 40});
    QTRY_VERIFY(m_delegate->popoverWindow()->isVisible());
    QVERIFY(popover->isMonitorRunning());
    setKeepPopoverOpen(keptOpen);

    m_delegate->pointerPressed(m_delegate->popoverWindow()->position() + offset);
    QCOMPARE(popover->isShown(), staysOpen);
    QCOMPARE(m_delegate->popoverWindow()->isVisible(), staysOpen);

    setKeepPopoverOpen(false);
    m_delegate->closePopover();
    m_timers.advance(1.0);
}

void TestShellAppDelegate::menuOpensPlaysAndQuits()
{
    // Panels that draw menus find one next to the item.
    QDBusMessage get = QDBusMessage::createMethodCall(
        m_delegate->statusItem()->serviceName(), StatusNotifierItem::objectPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << StatusNotifierItem::itemInterface << QStringLiteral("Menu");
    const QDBusMessage menuPath = panel().call(get, QDBus::BlockWithGui);
    QCOMPARE(menuPath.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path(),
             StatusMenu::objectPath);

    // Nothing to play yet: play is there but cannot be chosen. The texts come from the tables.
    QVERIFY(!m_player->station());
    QVERIFY(!m_settings->savedStation());
    const QString open = localized("tray_menu_open");
    const QString play = localized("tray_menu_play");
    const QString quit = localized("quit_pellarin");
    QVERIFY(open != QStringLiteral("tray_menu_open") && quit != QStringLiteral("quit_pellarin"));
    QCOMPARE(menuLabels(), (QStringList{open, QLatin1Char('!') + play, quit}));

    const auto choose = [&](int id) {
        return callMenu("Event", {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u})
            .type();
    };
    QCOMPARE(choose(Shell::openPopoverEntry), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(m_delegate->popoverState()->isShown());
    // Where the last click on the item put it (at 600, 20), not where the pointer is.
    QQuickWindow *window = m_delegate->popoverWindow();
    QCOMPARE(window->position(), QPoint(600 - window->width() / 2, 20));
    m_delegate->closePopover();

    // With a remembered station, play makes it current, as the media keys' play/pause does.
    RadioItemModel::Fields fields;
    fields.id = QStringLiteral("menu-station");
    fields.name = QStringLiteral("Menu FM");
    fields.created_at = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    m_settings->setSavedStation(RadioItemModel::create(fields));
    QCOMPARE(menuLabels(), (QStringList{open, play, quit})); // brought up to date before showing
    QCOMPARE(choose(Shell::playPauseEntry), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(m_player->station());
    QCOMPARE(m_player->station()->id(), QStringLiteral("menu-station"));

    QSignalSpy quits(m_delegate.get(), &AppDelegate::quitRequested);
    QCOMPARE(choose(Shell::quitEntry), QDBusMessage::ReplyMessage);
    QTRY_COMPARE(quits.count(), 1);

    // Leave the player as the later cases expect it.
    m_player->setStation(nullptr);
    m_player->player()->stop();
    settle();
}

void TestShellAppDelegate::mediaRemoteRaisesAndFollowsTheVolume()
{
    const QString root = QStringLiteral("org.mpris.MediaPlayer2");
    const QString player = QStringLiteral("org.mpris.MediaPlayer2.Player");
    QCOMPARE(mprisProperty(root, QStringLiteral("DesktopEntry")).toString(), QStringLiteral("pellarin"));
    QCOMPARE(mprisProperty(root, QStringLiteral("CanRaise")).toBool(), true);

    QDBusMessage raise = QDBusMessage::createMethodCall(
        MediaRemote::shared()->serviceName(), MediaRemote::objectPath, root, QStringLiteral("Raise"));
    QCOMPARE(panel().call(raise, QDBus::BlockWithGui).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(m_delegate->popoverState()->isShown());
    m_delegate->closePopover();

    // The desktop sets the volume: the player's volume setting follows, clamped to 0..1.
    const auto setVolume = [&](double volume) {
        QDBusMessage set = QDBusMessage::createMethodCall(
            MediaRemote::shared()->serviceName(), MediaRemote::objectPath,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        set << player << QStringLiteral("Volume") << QVariant::fromValue(QDBusVariant(volume));
        return panel().call(set, QDBus::BlockWithGui).type();
    };
    QCOMPARE(setVolume(0.25), QDBusMessage::ReplyMessage);
    QTRY_COMPARE(m_settings->player_volume(), 25.0);
    QCOMPARE(mprisProperty(player, QStringLiteral("Volume")).toDouble(), 0.25);
    QCOMPARE(setVolume(7.0), QDBusMessage::ReplyMessage);
    QTRY_COMPARE(m_settings->player_volume(), 100.0);

    // The player's volume changes inside the program: the desktop reads it.
    m_settings->setPlayer_volume(40);
    QCOMPARE(mprisProperty(player, QStringLiteral("Volume")).toDouble(), 0.4);
}

void TestShellAppDelegate::playAfterStartPlaysTheRememberedStation()
{
    QVERIFY(!m_player->station());
    RadioItemModel::Fields fields;
    fields.id = QStringLiteral("remembered");
    fields.name = QStringLiteral("Remembered FM");
    fields.created_at = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    m_settings->setSavedStation(RadioItemModel::create(fields));

    QDBusMessage play = QDBusMessage::createMethodCall(
        MediaRemote::shared()->serviceName(), MediaRemote::objectPath,
        QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Play"));
    QCOMPARE(panel().call(play, QDBus::BlockWithGui).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(m_player->station());
    QCOMPARE(m_player->station()->id(), QStringLiteral("remembered"));
    m_player->player()->stop();
}

void TestShellAppDelegate::toolTipTellsThatTheStationFailed()
{
    m_player->setPlayNotificationStatus(PlayState::stopped);
    m_player->setIsConnected(true);
    const QString name = m_player->statusText();
    QTRY_COMPARE(m_delegate->toolTip(), name);

    m_player->setIsConnected(false);
    const QString failed = name + QLatin1Char('\n') + localized("alert_connection_failed");
    QTRY_COMPARE(m_delegate->toolTip(), failed);
    QCOMPARE(m_delegate->statusItem()->toolTipTitle(), failed);

    m_player->setIsConnected(true);
    QTRY_COMPARE(m_delegate->toolTip(), name);
}

void TestShellAppDelegate::largeBlocksLeaveTheHeapWhenFreed()
{
    // A large answer freed would otherwise raise the allocator's threshold for a mapping of its own
    // to its size, and the next answers' pieces would stay in the heap.
    constexpr size_t answerSize = 8 * 1024 * 1024;
    constexpr size_t pieceSize = 256 * 1024;
    void *answer = std::malloc(answerSize);
    QVERIFY(answer);
    std::memset(answer, 1, answerSize);
    std::free(answer);
    const auto mappedBefore = mallinfo2().hblks;
    void *piece = std::malloc(pieceSize);
    QVERIFY(piece);
    const auto mappedWith = mallinfo2().hblks;
    std::free(piece);
    QCOMPARE(mappedWith, mappedBefore + 1);
}

QTEST_MAIN(TestShellAppDelegate)
#include "moc_fakewatcher.cpp"
#include "tst_shell_appdelegate.moc"
