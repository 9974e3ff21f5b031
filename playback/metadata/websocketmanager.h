#pragma once

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <chrono>
#include <optional>

// One WebSocket connection to a station's metadata server: it connects, sends the poll message,
// and keeps the last text message the server sent (kept across reconnections and after the end).
//
// A connection that was open and drops without a closing handshake is opened again after a pause
// that doubles with every attempt that fails (capped), so a dead server is not hammered. A close by
// the server, a first connection that fails (refused handshake, certificate, no server) and our own
// close end it for good. Lives on the main thread.
class WebSocketManager : public QObject
{
    Q_OBJECT

public:
    struct ReconnectPolicy
    {
        std::chrono::milliseconds firstDelay{1000};
        std::chrono::milliseconds longestDelay{60000};
    };

    explicit WebSocketManager(QObject *parent = nullptr);
    ~WebSocketManager() override;

    // Opens a new connection to `url`, replacing any earlier one. Returns at once.
    void connect(const QUrl &url);
    // Writes `text` as one text frame when a connection exists; prints it in any case.
    void send(const QString &text);
    // Closes with code 1000 (normal closure); no reconnection follows.
    void close();

    std::optional<QString> result() const { return m_result; }
    std::optional<QUrl> url() const { return m_url; }
    bool hasSocket() const { return m_socket != nullptr; }
    bool isOpen() const;
    bool isReconnectScheduled() const { return m_reconnect.isActive(); }
    std::chrono::milliseconds nextReconnectDelay() const { return m_nextDelay; }

    // For every connection made from now on: how to reconnect, and the TLS settings (tests
    // trust their own certificate authority this way; the program keeps the system's).
    static void setReconnectPolicy(ReconnectPolicy policy);
    static void setSslConfiguration(std::optional<QSslConfiguration> configuration);

signals:
    void textReceived(const QString &text);
    void connected();
    // The connection is down: for good, or until isReconnectScheduled()'s attempt.
    void ended();

private:
    void openSocket();
    void dropSocket();
    void onConnected();
    void onDisconnected();
    void connectionEnded(bool dropped);
    void onTextMessage(const QString &text);
    void onBinaryMessage(const QByteArray &data);
    void onError(QAbstractSocket::SocketError error);

    QWebSocket *m_socket = nullptr; // owned; deleted later, as it may be signalling
    std::optional<QString> m_result;
    std::optional<QUrl> m_url;
    QTimer m_connectTimeout;
    QTimer m_reconnect;
    std::chrono::milliseconds m_nextDelay;
    // Set once a connection was open: only then does a drop lead to reconnecting.
    bool m_reconnecting = false;
    // What the current socket went through.
    bool m_socketOpened = false;
    bool m_socketFailed = false;
};
