#pragma once

// Watchers for what a player must never do with a hostile body: open a local file it names,
// bind a UDP port it names, connect to an address it names. Each one watches from construction
// to destruction and is asked afterwards.

#include <QString>
#include <atomic>
#include <string>
#include <thread>

namespace TestSupport {

// Tells whether anything opened one file, through inotify. The file must exist.
class FileOpenWatch
{
public:
    explicit FileOpenWatch(const QString &path);
    ~FileOpenWatch();
    FileOpenWatch(const FileOpenWatch &) = delete;
    FileOpenWatch &operator=(const FileOpenWatch &) = delete;

    bool wasOpened();

private:
    int m_inotify = -1;
    bool m_opened = false;
};

// Tells whether a UDP socket was bound to `port` on this machine while it watched, by reading
// /proc/net/udp and /proc/net/udp6 every few milliseconds on a thread of its own.
class UdpPortWatch
{
public:
    explicit UdpPortWatch(int port);
    ~UdpPortWatch();
    UdpPortWatch(const UdpPortWatch &) = delete;
    UdpPortWatch &operator=(const UdpPortWatch &) = delete;

    bool wasBound() const { return m_bound; }

private:
    int m_port;
    std::atomic<bool> m_bound{false};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// A TCP listener on 127.0.0.1 that counts the connections it gets and closes each at once: an
// address a player must never connect to.
class BaitListener
{
public:
    BaitListener();
    ~BaitListener();
    BaitListener(const BaitListener &) = delete;
    BaitListener &operator=(const BaitListener &) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string &path) const;
    int connections() const { return m_connections; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// A UDP port that nothing on 127.0.0.1 uses right now.
int freeUdpPort();

// A TCP port on which nothing on 127.0.0.1 listens right now.
int freeTcpPort();

} // namespace TestSupport
