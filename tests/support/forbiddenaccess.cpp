/*
 * Watchers that record what happened while they lived. FileOpenWatch drains inotify open and
 * access events for one path. UdpPortWatch polls the kernel's UDP socket tables on a thread every
 * 5 ms. BaitListener accepts and counts TCP connections on a loopback port on its own thread. The
 * threads share atomic flags with their owners, whose destructors set m_stopping and join, so a
 * watcher must be created before the code under test runs and asked before it is destroyed.
 */
#include "tests/support/forbiddenaccess.h"

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {
namespace {

// Whether a socket in a /proc/net/udp-style table has `port` as its local port.
bool tableHasLocalPort(const char *table, int port)
{
    std::ifstream file(table);
    std::string line;
    std::getline(file, line); // the column names
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        fields >> slot >> local;
        const auto colon = local.rfind(':');
        // The local address column is the hex address, a colon, then the hex port, so the text
        // after the last colon is parsed in base 16; e.g. 0100007F:1F90 gives port 8080.
        if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port)
            return true;
    }
    return false;
}

} // namespace

FileOpenWatch::FileOpenWatch(const QString &path)
    : m_inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    // When inotify_init1 fails, m_inotify stays negative, no watch is added, and wasOpened keeps
    // reporting false.
    if (m_inotify >= 0)
        inotify_add_watch(m_inotify, path.toLocal8Bit().constData(), IN_OPEN | IN_ACCESS);
}

FileOpenWatch::~FileOpenWatch()
{
    if (m_inotify >= 0)
        ::close(m_inotify);
}

bool FileOpenWatch::wasOpened()
{
    alignas(inotify_event) char events[4096];
    // The descriptor is nonblocking, so read drains the queued events and stops once none are
    // left. Any event at all marks the file opened, and m_opened stays true for later calls.
    while (m_inotify >= 0 && ::read(m_inotify, events, sizeof events) > 0)
        m_opened = true;
    return m_opened;
}

UdpPortWatch::UdpPortWatch(int port)
    : m_port(port)
    , m_thread([this] {
        while (!m_stopping) {
            if (tableHasLocalPort("/proc/net/udp", m_port) || tableHasLocalPort("/proc/net/udp6", m_port))
                m_bound = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    })
{}

UdpPortWatch::~UdpPortWatch()
{
    m_stopping = true;
    // Joining here waits at most one 5 ms sleep plus a pass over both tables.
    m_thread.join();
}

BaitListener::BaitListener()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(m_listener, 16);
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
        while (!m_stopping) {
            pollfd waiting{m_listener, POLLIN, 0};
            // poll waits at most 20 ms, so the thread sees m_stopping within about that time and
            // the destructor's join never hangs on a blocking accept.
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                ++m_connections;
                ::close(connection);
            }
        }
    });
}

BaitListener::~BaitListener()
{
    m_stopping = true;
    // The thread is joined before the listening socket is closed, so it never polls a closed
    // descriptor.
    m_thread.join();
    ::close(m_listener);
}

std::string BaitListener::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

namespace {

// A port of `socketType` that the system hands out on 127.0.0.1, bound for a moment and let go.
int freeLoopbackPort(int socketType)
{
    const int probe = ::socket(AF_INET, socketType | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

} // namespace

int freeUdpPort()
{
    return freeLoopbackPort(SOCK_DGRAM);
}

int freeTcpPort()
{
    return freeLoopbackPort(SOCK_STREAM);
}

} // namespace TestSupport
