#pragma once

#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <QWebSocketProtocol>
#include <functional>
#include <optional>

class QWebSocket;
class QWebSocketServer;

namespace TestSupport {

// A WebSocket server on 127.0.0.1 with an ephemeral port: plain (ws) or, given a TLS
// configuration, secure (wss). Every text message a client sends is answered by `reply` (no
// answer when it returns nothing). Runs in the test's thread: spin the event loop while waiting.
class FakeWebSocketServer : public QObject
{
    Q_OBJECT

public:
    using Reply = std::function<std::optional<QString>(const QString &message)>;

    explicit FakeWebSocketServer(std::optional<QSslConfiguration> tls = std::nullopt,
                                 QObject *parent = nullptr);
    ~FakeWebSocketServer() override;

    bool listen();
    // "ws://127.0.0.1:<port>" or "wss://127.0.0.1:<port>"
    QUrl url() const;
    void setReply(Reply reply) { m_reply = std::move(reply); }

    // Sends a text or binary message to every connected client.
    void broadcastText(const QString &text);
    void broadcastBinary(const QByteArray &data);
    // Drops every connection without a closing handshake, as a network failure would.
    void dropConnections();
    // Closes every connection with a closing handshake.
    void closeConnections(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeGoingAway);
    // Stops accepting new connections (existing ones stay); listen() again resumes on the same port.
    void stopListening();

    int connectionCount() const { return m_connectionCount; }
    int openConnections() const { return static_cast<int>(m_clients.size()); }
    QStringList receivedMessages() const { return m_received; }
    // Close codes the clients sent when they closed.
    QList<int> clientCloseCodes() const { return m_clientCloseCodes; }

private:
    void onNewConnection();

    QWebSocketServer *m_server;
    Reply m_reply;
    quint16 m_port = 0;
    QList<QWebSocket *> m_clients;
    QStringList m_received;
    QList<int> m_clientCloseCodes;
    int m_connectionCount = 0;
};

// A certificate authority and a server certificate for 127.0.0.1 signed by it, made with the
// openssl command in a temporary folder, so TLS tests trust their own authority only.
struct TestCertificates
{
    QSslConfiguration server; // certificate, key and chain for the test server
    QSslConfiguration client; // the system defaults with only the test authority trusted
    bool valid = false;
    QString error;

    static TestCertificates make();
};

} // namespace TestSupport
