/*
 * Keeps one WebSocket to a station's side channel, remembers its latest text message, and
 * reconnects with a growing delay after a connection drops. connect() stores the address and calls
 * openSocket(), which replaces any previous socket, wires its signals and starts the connect
 * time-out. Each way a connection ends (time-out, error, disconnect) leads to connectionEnded,
 * which decides between a retry and stopping. Retries are armed only once a connection has opened.
 * The reconnect policy and TLS configuration are process-wide statics set through the static
 * setters, and close() ends the socket without emitting ended().
 */
#include "playback/metadata/websocketmanager.h"

#include "data/util/diagnostics.h"
#include "playback/metadata/metadatamanager.h"

#include <algorithm>

namespace {

// An attempt still not open after this long is counted as dropped.
constexpr std::chrono::seconds kConnectTimeout{5};

// Shared by every instance; a change takes effect at the next construction or connect(), where
// m_nextDelay is read from it.
WebSocketManager::ReconnectPolicy &reconnectPolicy()
{
    static WebSocketManager::ReconnectPolicy policy;
    return policy;
}

std::optional<QSslConfiguration> &sslConfiguration()
{
    static std::optional<QSslConfiguration> configuration;
    return configuration;
}

} // namespace

WebSocketManager::WebSocketManager(QObject *parent)
    : QObject(parent)
    , m_nextDelay(reconnectPolicy().firstDelay)
{
    m_connectTimeout.setSingleShot(true);
    m_connectTimeout.setInterval(kConnectTimeout);
    QObject::connect(&m_connectTimeout, &QTimer::timeout, this, [this] {
        // Counted as dropped, but it leads to a retry only if a connection had opened earlier.
        if (m_socket && !isOpen()) {
            printDiagnostic(QStringLiteral("WebSocket error: The connection timed out"));
            connectionEnded(true);
        }
    });
    m_reconnect.setSingleShot(true);
    QObject::connect(&m_reconnect, &QTimer::timeout, this, &WebSocketManager::openSocket);
}

WebSocketManager::~WebSocketManager()
{
    dropSocket();
}

void WebSocketManager::setReconnectPolicy(ReconnectPolicy policy)
{
    reconnectPolicy() = policy;
}

void WebSocketManager::setSslConfiguration(std::optional<QSslConfiguration> configuration)
{
    sslConfiguration() = std::move(configuration);
}

bool WebSocketManager::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void WebSocketManager::connect(const QUrl &url)
{
    m_url = url;
    m_reconnect.stop();
    // Retry state is cleared, so a failed first attempt is not retried; m_reconnecting is set only
    // in onConnected.
    m_reconnecting = false;
    m_nextDelay = reconnectPolicy().firstDelay;
    openSocket();
}

void WebSocketManager::send(const QString &text)
{
    // Without a socket the message goes nowhere, yet it is still printed.
    if (m_socket)
        m_socket->sendTextMessage(text);
    printDiagnostic(QStringLiteral("Request sent: ") + text);
}

void WebSocketManager::close()
{
    m_reconnect.stop();
    m_reconnecting = false;
    if (m_socket) {
        // Signals are cut first, so this close produces no onDisconnected: no retry and no
        // ended().
        m_socket->disconnect(this);
        m_socket->close(QWebSocketProtocol::CloseCodeNormal);
    }
    dropSocket();
}

void WebSocketManager::openSocket()
{
    if (!m_url)
        return;
    dropSocket();
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
    // The socket refuses larger messages, so m_result never exceeds kMaxBodyBytes.
    m_socket->setMaxAllowedIncomingMessageSize(MetadataManager::kMaxBodyBytes);
    if (sslConfiguration())
        m_socket->setSslConfiguration(*sslConfiguration());
    QObject::connect(m_socket, &QWebSocket::connected, this, &WebSocketManager::onConnected);
    QObject::connect(m_socket, &QWebSocket::disconnected, this, &WebSocketManager::onDisconnected);
    QObject::connect(m_socket, &QWebSocket::textMessageReceived, this, &WebSocketManager::onTextMessage);
    QObject::connect(m_socket, &QWebSocket::binaryMessageReceived, this, &WebSocketManager::onBinaryMessage);
    QObject::connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     &WebSocketManager::onError);
    m_connectTimeout.start();
    m_socket->open(*m_url);
}

void WebSocketManager::dropSocket()
{
    m_connectTimeout.stop();
    // Reset so the next socket's end is judged only by its own events.
    m_socketFailed = false;
    m_socketOpened = false;
    if (!m_socket)
        return;
    // Signals are cut before the abort, so the abort does not re-enter the handlers.
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void WebSocketManager::onConnected()
{
    m_connectTimeout.stop();
    m_socketOpened = true;
    // From now on a dropped connection is retried, starting again from the first delay.
    m_reconnecting = true;
    m_nextDelay = reconnectPolicy().firstDelay;
    printDiagnostic(QStringLiteral("WebSocket connected: ") + m_socket->requestUrl().toString());
    emit connected();
}

void WebSocketManager::onDisconnected()
{
    printDiagnostic(QStringLiteral("WebSocket disconnected: %1 with code: %2")
                        .arg(m_socket->closeReason())
                        .arg(static_cast<int>(m_socket->closeCode())));
    // Qt reports a vanished connection and a failed attempt with code 1000 too; only the socket
    // error before the end, or never having been open, tells them from a closing handshake.
    connectionEnded(m_socketFailed || !m_socketOpened ||
                    m_socket->closeCode() == QWebSocketProtocol::CloseCodeAbnormalDisconnection);
}

void WebSocketManager::connectionEnded(bool dropped)
{
    dropSocket();
    // A closing handshake from the server means it is done with us; a connection that just
    // vanished is tried again, later each time the attempt fails.
    if (m_reconnecting && dropped) {
        // Each failure doubles the next wait up to longestDelay; with a first delay of 1 s the
        // waits run 1, 2, 4, 8 s, and a successful connect starts over.
        m_reconnect.start(m_nextDelay);
        m_nextDelay = std::min(m_nextDelay * 2, reconnectPolicy().longestDelay);
    } else {
        m_reconnecting = false;
    }
    // Emitted for every end, retried or not.
    emit ended();
}

void WebSocketManager::onTextMessage(const QString &text)
{
    printDiagnostic(QStringLiteral("Received text: ") + text);
    // Only the latest text is kept; binary messages are just logged.
    m_result = text;
    emit textReceived(text);
}

void WebSocketManager::onBinaryMessage(const QByteArray &data)
{
    printDiagnostic(QStringLiteral("Received data: %1 bytes").arg(data.size()));
}

void WebSocketManager::onError(QAbstractSocket::SocketError)
{
    const QString description = m_socket->errorString();
    printDiagnostic(QStringLiteral("WebSocket error: ") +
                    (description.isEmpty() ? QStringLiteral("Unknown error") : description));
    // Makes a following disconnect count as dropped, even when it reports code 1000.
    m_socketFailed = true;
    // An open connection reports its end through disconnected; an attempt that failed may not.
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        connectionEnded(true);
}
