// The outside-click watch on a real X server of the test's own, with presses made by the server's
// test extension as a mouse would make them: the watch reports the primary, middle and secondary
// buttons wherever they go down, while it runs only, and not the wheel's steps. Through the
// application delegate: a press outside the popover closes it, a press on it does not, a press on
// the status item closes it once and leaves it closed, and nothing closes it while it is kept open.
#include "app/shell/appdelegate.h"
#include "app/shell/outsideclickwatch.h"
#include "app/shell/popoverstate.h"
#include "app/views/models/keeppopoveropen.h"
#include "app/views/models/viewclock.h"
#include "panelsession.h"
#include "platform/statusitem/statusnotifieritem.h"
#include "privatexserver.h"
#include "tests/support/testenvironment.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <dlfcn.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace {

// The server's test extension (XTEST): its request that makes input as a device would.
xcb_extension_t testExtension = {"XTEST", 0};
constexpr uint8_t fakeInputRequest = 2;
constexpr uint8_t buttonPressType = 4;
constexpr uint8_t buttonReleaseType = 5;
constexpr uint8_t motionType = 6;
constexpr uint8_t wheelUp = 4;

// Moves the pointer and presses buttons on the application's own X connection, through libxcb as
// the platform plugin has loaded it. The server handles a connection's requests in order and sends
// their events in order, and Qt hands them on in order: a marker sent after some presses comes
// back after every event they made, so what a press did not do is known once its marker is back.
class FakeMouse : public QAbstractNativeEventFilter
{
public:
    ~FakeMouse() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool open()
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_connection = x11 ? x11->connection() : nullptr;
        resolve(m_sendRequest, "xcb_send_request");
        resolve(m_flush, "xcb_flush");
        resolve(m_extensionData, "xcb_get_extension_data");
        resolve(m_setup, "xcb_get_setup");
        resolve(m_roots, "xcb_setup_roots_iterator");
        resolve(m_sendEvent, "xcb_send_event");
        if (!m_connection || !m_sendRequest || !m_flush || !m_extensionData || !m_setup || !m_roots ||
            !m_sendEvent)
            return false;
        m_markerWindow.create();
        QCoreApplication::instance()->installNativeEventFilter(this);
        const xcb_query_extension_reply_t *extension = m_extensionData(m_connection, &testExtension);
        if (!extension || !extension->present)
            return false;
        m_root = m_roots(m_setup(m_connection)).data->root;
        return true;
    }

    // The button goes down and up again at `position` (screen coordinates).
    void click(QPoint position, uint8_t button = 1)
    {
        send(motionType, 0, position);
        send(buttonPressType, button, position);
        send(buttonReleaseType, button, position);
        m_flush(m_connection);
    }

    // Returns once every event of the presses made so far has been handed on.
    bool sync()
    {
        xcb_client_message_event_t marker{};
        marker.response_type = XCB_CLIENT_MESSAGE;
        marker.format = 32;
        marker.window = xcb_window_t(m_markerWindow.winId());
        marker.type = XCB_ATOM_STRING;
        marker.data.data32[0] = ++m_markersSent;
        m_sendEvent(m_connection, 0, marker.window, XCB_EVENT_MASK_NO_EVENT,
                    reinterpret_cast<const char *>(&marker));
        m_flush(m_connection);
        return QTest::qWaitFor([this] { return m_markersBack == m_markersSent; }, 10000);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_client_message_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE ||
            event->window != xcb_window_t(m_markerWindow.winId()) || event->type != XCB_ATOM_STRING)
            return false;
        m_markersBack = event->data.data32[0];
        return true;
    }

private:
    template<typename Pointer>
    static void resolve(Pointer &pointer, const char *name)
    {
        pointer = reinterpret_cast<Pointer>(dlsym(RTLD_DEFAULT, name));
    }

    void send(uint8_t type, uint8_t detail, QPoint position)
    {
        struct
        {
            uint8_t header[4]; // filled in by xcb: opcodes and length
            uint8_t type;
            uint8_t detail;
            uint16_t pad0;
            uint32_t time;
            uint32_t root;
            uint8_t pad1[8];
            int16_t rootX;
            int16_t rootY;
            uint8_t pad2[7];
            uint8_t device;
        } request{};
        request.type = type;
        request.detail = detail;
        request.root = m_root;
        request.rootX = int16_t(position.x());
        request.rootY = int16_t(position.y());
        iovec parts[3];
        parts[2].iov_base = &request;
        parts[2].iov_len = sizeof(request);
        const xcb_protocol_request_t info{1, &testExtension, fakeInputRequest, 1};
        m_sendRequest(m_connection, 0, parts + 2, &info);
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    decltype(&xcb_send_request) m_sendRequest = nullptr;
    decltype(&xcb_flush) m_flush = nullptr;
    decltype(&xcb_get_extension_data) m_extensionData = nullptr;
    decltype(&xcb_get_setup) m_setup = nullptr;
    decltype(&xcb_setup_roots_iterator) m_roots = nullptr;
    decltype(&xcb_send_event) m_sendEvent = nullptr;
    QWindow m_markerWindow;
    uint32_t m_markersSent = 0;
    uint32_t m_markersBack = 0;
};

} // namespace

class TestShellOutsideClickWatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void watchReportsPressesWhileItRuns();
    void pressClosesThePopoverOnlyOutside_data();
    void pressClosesThePopoverOnlyOutside();
    void cleanupTestCase();

private:
    QDBusConnection panel() const { return m_session.panel(); }
    void activateItem(QPoint position);

    PanelSession m_session;
    ManualViewClock m_timers;
    std::unique_ptr<AppDelegate> m_delegate;
    FakeMouse m_mouse;
};

void TestShellOutsideClickWatch::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("No X server of the test's own (Xvfb).");
    QVERIFY(m_mouse.open());
    if (!m_session.startBus())
        QSKIP("No session bus (run under dbus-run-session).");
    QVERIFY(m_session.startPanel());
    m_delegate = std::make_unique<AppDelegate>(&m_timers);
    m_delegate->applicationDidFinishLaunching();
}

void TestShellOutsideClickWatch::cleanupTestCase()
{
    m_delegate.reset();
}

void TestShellOutsideClickWatch::activateItem(QPoint position)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_delegate->statusItem()->serviceName(), StatusNotifierItem::objectPath,
        StatusNotifierItem::itemInterface, QStringLiteral("Activate"));
    call << position.x() << position.y();
    QCOMPARE(panel().call(call, QDBus::BlockWithGui).type(), QDBusMessage::ReplyMessage);
}

void TestShellOutsideClickWatch::watchReportsPressesWhileItRuns()
{
    OutsideClickWatch watch;
    QSignalSpy pressed(&watch, &OutsideClickWatch::pressed);
    m_mouse.click({100, 100});
    QVERIFY(m_mouse.sync());
    QCOMPARE(pressed.count(), 0);

    watch.setRunning(true);
    QVERIFY(watch.isAvailable());
    for (const uint8_t button : {1, 2, 3}) {
        m_mouse.click({200 + button, 150}, button);
        QVERIFY(m_mouse.sync());
        QCOMPARE(pressed.count(), int(button));
        QCOMPARE(pressed.last().at(0).toPoint(), QPoint(200 + button, 150));
    }
    // The wheel's steps come as buttons too; they are no presses.
    m_mouse.click({300, 300}, wheelUp);
    QVERIFY(m_mouse.sync());
    QCOMPARE(pressed.count(), 3);

    // Stopped, the server sends it nothing more; started again, it sees presses again.
    watch.setRunning(false);
    m_mouse.click({320, 300});
    QVERIFY(m_mouse.sync());
    QCOMPARE(pressed.count(), 3);
    watch.setRunning(true);
    m_mouse.click({330, 300});
    QVERIFY(m_mouse.sync());
    QCOMPARE(pressed.count(), 4);
    QCOMPARE(pressed.last().at(0).toPoint(), QPoint(330, 300));
}

void TestShellOutsideClickWatch::pressClosesThePopoverOnlyOutside_data()
{
    QTest::addColumn<QPoint>("offset");  // from the popover's top left corner
    QTest::addColumn<bool>("onTheItem"); // the panel reports the click on the item as well
    QTest::addColumn<bool>("keptOpen");
    QTest::addColumn<bool>("staysOpen");
    QTest::newRow("on the desktop beside it") << QPoint(-30, 200) << false << false << false;
    QTest::newRow("on the popover") << QPoint(40, 40) << false << false << true;
    QTest::newRow("on its last pixel") << QPoint(319, 509) << false << false << true;
    QTest::newRow("just past its last pixel") << QPoint(320, 510) << false << false << false;
    QTest::newRow("on the status item above it") << QPoint(0, -10) << true << false << false;
    QTest::newRow("beside it, the own-station form open") << QPoint(-30, 200) << false << true << true;
}

void TestShellOutsideClickWatch::pressClosesThePopoverOnlyOutside()
{
    QFETCH(QPoint, offset);
    QFETCH(bool, onTheItem);
    QFETCH(bool, keptOpen);
    QFETCH(bool, staysOpen);
    RadioUserDefaults::shared()->setSize_player(RadioUserDefaults::SizesPlayer::small);
    PopoverState *popover = m_delegate->popoverState();
    const QPoint item(400, 10);
    activateItem(item);
    QTRY_VERIFY(popover->isShown());
    QQuickWindow *window = m_delegate->popoverWindow();
    QTRY_VERIFY(window->isExposed());
    QCOMPARE(window->size(), QSize(320, 510));
    QVERIFY(popover->isMonitorRunning());
    setKeepPopoverOpen(keptOpen);
    QSignalSpy shown(popover, &PopoverState::shownChanged);

    const QPoint press = onTheItem ? item : window->position() + offset;
    m_mouse.click(press);
    QVERIFY(m_mouse.sync());
    if (onTheItem)
        activateItem(item);
    m_timers.advance(1.0); // the second close after an outside click
    QCOMPARE(popover->isShown(), staysOpen);
    QCOMPARE(window->isVisible(), staysOpen);
    // Closed, it closed once and stayed so: the item's click did not open it again.
    QCOMPARE(shown.count(), staysOpen ? 0 : 1);
    QCOMPARE(popover->isMonitorRunning(), staysOpen);

    setKeepPopoverOpen(false);
    if (popover->isShown())
        activateItem(item);
    QTRY_VERIFY(!popover->isShown());
    m_timers.advance(1.0);
}

int main(int argc, char *argv[])
{
    PrivateXServer xServer;
    QGuiApplication application(argc, argv);
    TestShellOutsideClickWatch test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "moc_fakewatcher.cpp"
#include "tst_shell_outsideclickwatch.moc"
