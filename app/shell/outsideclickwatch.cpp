#include "app/shell/outsideclickwatch.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <cstring>

#if QT_CONFIG(xcb) && __has_include(<xcb/xcb.h>) && __has_include(<xcb/xcbext.h>)
#define PELLARIN_WATCH_X11 1
#include <dlfcn.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#endif

#ifdef PELLARIN_WATCH_X11

namespace {

// The input extension's numbers (XI2): the request that selects events, the raw press, the
// selection for every master device, and the X generic event that carries the extension's events.
constexpr uint8_t selectEventsRequest = 46;
constexpr uint16_t rawButtonPress = 15;
constexpr uint16_t allMasterDevices = 1;
constexpr uint8_t genericEvent = 35;

xcb_extension_t inputExtension = {"XInputExtension", 0};

// The functions of libxcb, which the platform plugin has loaded; looked up rather than linked, so
// the program maps nothing more where it runs on another platform.
template<typename Pointer>
void resolve(Pointer &pointer, const char *name)
{
    pointer = reinterpret_cast<Pointer>(dlsym(RTLD_DEFAULT, name));
}

} // namespace

struct OutsideClickWatch::X11
{
    decltype(&xcb_send_request) sendRequest = nullptr;
    decltype(&xcb_flush) flush = nullptr;
    decltype(&xcb_get_extension_data) extensionData = nullptr;
    decltype(&xcb_get_setup) setup = nullptr;
    decltype(&xcb_setup_roots_iterator) roots = nullptr;
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    uint8_t opcode = 0;

    // The functions, looked up when the watch is made at start: a look-up takes the system loader's
    // lock, which a module being loaded holds for as long as its load takes, and the first showing
    // of the popover must not wait for that. None where the platform is not X11.
    static std::unique_ptr<X11> resolveFunctions()
    {
        auto *application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!application || !application->connection())
            return nullptr;
        auto x11 = std::make_unique<X11>();
        resolve(x11->sendRequest, "xcb_send_request");
        resolve(x11->flush, "xcb_flush");
        resolve(x11->extensionData, "xcb_get_extension_data");
        resolve(x11->setup, "xcb_get_setup");
        resolve(x11->roots, "xcb_setup_roots_iterator");
        if (!x11->sendRequest || !x11->flush || !x11->extensionData || !x11->setup || !x11->roots)
            return nullptr;
        return x11;
    }

    // Whether the server has the input extension; asked when the watch first runs.
    bool connect()
    {
        auto *application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!application || !application->connection())
            return false;
        connection = application->connection();
        // A request of an extension the server lacks would end the connection: asked first.
        const xcb_query_extension_reply_t *extension = extensionData(connection, &inputExtension);
        if (!extension || !extension->present)
            return false;
        opcode = extension->major_opcode;
        const xcb_screen_iterator_t screens = roots(setup(connection));
        if (!screens.data)
            return false;
        root = screens.data->root;
        return true;
    }

    // Selects the raw presses of every master device on the root window, or no events there.
    void selectPresses(bool on)
    {
        struct
        {
            uint8_t header[4]; // filled in by xcb: opcodes and length
            uint32_t window;
            uint16_t maskCount;
            uint16_t pad;
            uint16_t device;
            uint16_t maskLength; // in 4-byte units
            uint8_t mask[4];
        } request{};
        request.window = root;
        request.maskCount = 1;
        request.device = allMasterDevices;
        request.maskLength = 1;
        if (on)
            request.mask[rawButtonPress / 8] = uint8_t(1u << (rawButtonPress % 8));
        iovec parts[3];
        parts[2].iov_base = &request;
        parts[2].iov_len = sizeof(request);
        const xcb_protocol_request_t info{1, &inputExtension, selectEventsRequest, 1};
        sendRequest(connection, 0, parts + 2, &info);
        flush(connection);
    }

    // The button of a raw press in `event`; 0 for any other event.
    uint32_t pressedButton(const void *event) const
    {
        const auto *bytes = static_cast<const uint8_t *>(event);
        if ((bytes[0] & 0x7f) != genericEvent || bytes[1] != opcode)
            return 0;
        uint16_t type = 0;
        std::memcpy(&type, bytes + 8, sizeof(type));
        if (type != rawButtonPress)
            return 0;
        uint32_t button = 0;
        std::memcpy(&button, bytes + 16, sizeof(button));
        return button;
    }
};

#else

struct OutsideClickWatch::X11
{
    static std::unique_ptr<X11> resolveFunctions() { return nullptr; }
    bool connect() { return false; }
    void selectPresses(bool) {}
    uint32_t pressedButton(const void *) const { return 0; }
};

#endif

OutsideClickWatch::OutsideClickWatch(QObject *parent)
    : QObject(parent)
    , m_x11(X11::resolveFunctions())
{}

OutsideClickWatch::~OutsideClickWatch()
{
    // After the application object the connection is gone, and with it the selection.
    if (QCoreApplication::instance())
        setRunning(false);
}

bool OutsideClickWatch::isAvailable() const
{
    return m_x11 != nullptr;
}

void OutsideClickWatch::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    if (!m_triedX11) {
        m_triedX11 = true;
        if (m_x11 && !m_x11->connect())
            m_x11.reset();
    }
    if (!m_x11)
        return;
    if (running)
        QCoreApplication::instance()->installNativeEventFilter(this);
    else
        QCoreApplication::instance()->removeNativeEventFilter(this);
    m_x11->selectPresses(running);
}

bool OutsideClickWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_running || !m_x11 || eventType != "xcb_generic_event_t")
        return false;
    const uint32_t button = m_x11->pressedButton(message);
    if (button == 0)
        return false;
    // Buttons 4 to 7 are the wheel's steps.
    if (button <= 3)
        emit pressed(QCursor::pos());
    return true;
}
