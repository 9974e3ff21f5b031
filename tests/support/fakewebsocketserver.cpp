#include "tests/support/fakewebsocketserver.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>

namespace TestSupport {

FakeWebSocketServer::FakeWebSocketServer(std::optional<QSslConfiguration> tls, QObject *parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(
          QStringLiteral("fake"), tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode, this))
{
    if (tls)
        m_server->setSslConfiguration(*tls);
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeWebSocketServer::onNewConnection);
}

FakeWebSocketServer::~FakeWebSocketServer()
{
    for (QWebSocket *client : std::as_const(m_clients))
        client->abort();
}

bool FakeWebSocketServer::listen()
{
    // After a successful call m_port holds the port in use, so a later listen() after
    // stopListening() asks for that same port and url() stays the same.
    if (!m_server->listen(QHostAddress::LocalHost, m_port))
        return false;
    m_port = m_server->serverPort();
    return true;
}

QUrl FakeWebSocketServer::url() const
{
    const bool secure = m_server->secureMode() == QWebSocketServer::SecureMode;
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(secure ? "wss" : "ws").arg(m_port));
}

void FakeWebSocketServer::broadcastText(const QString &text)
{
    for (QWebSocket *client : std::as_const(m_clients))
        client->sendTextMessage(text);
}

void FakeWebSocketServer::broadcastBinary(const QByteArray &data)
{
    for (QWebSocket *client : std::as_const(m_clients))
        client->sendBinaryMessage(data);
}

void FakeWebSocketServer::dropConnections()
{
    // Taking the list first and disconnecting this object keeps the disconnected handler from
    // recording a close code or removing and deleting the client a second time.
    const QList<QWebSocket *> clients = std::exchange(m_clients, {});
    for (QWebSocket *client : clients) {
        client->disconnect(this);
        client->abort();
        client->deleteLater();
    }
}

void FakeWebSocketServer::closeConnections(QWebSocketProtocol::CloseCode code)
{
    for (QWebSocket *client : std::as_const(m_clients))
        client->close(code, QStringLiteral("server closes"));
}

void FakeWebSocketServer::stopListening()
{
    m_server->close();
}

void FakeWebSocketServer::onNewConnection()
{
    // Loops until the queue is empty because one signal may stand for several pending connections.
    while (QWebSocket *client = m_server->nextPendingConnection()) {
        ++m_connectionCount;
        m_clients.append(client);
        connect(client, &QWebSocket::textMessageReceived, this, [this, client](const QString &message) {
            m_received.append(message);
            if (m_reply) {
                // A reply function that returns no value leaves the message unanswered; the
                // message is recorded either way.
                if (const auto answer = m_reply(message))
                    client->sendTextMessage(*answer);
            }
        });
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            m_clientCloseCodes.append(static_cast<int>(client->closeCode()));
            m_clients.removeOne(client);
            client->deleteLater();
        });
    }
}

namespace {

bool runOpenssl(const QString &folder, const QStringList &arguments, QString &error)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.start(QStringLiteral("openssl"), arguments);
    // Fails on a 30-second timeout, a crash or a non-zero exit, giving the subcommand's name with
    // openssl's error output.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        error = QStringLiteral("openssl %1 failed: %2")
                    .arg(arguments.value(0), QString::fromLocal8Bit(openssl.readAllStandardError()));
        return false;
    }
    return true;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TestCertificates TestCertificates::make()
{
    TestCertificates made;
    // The folder and its files go away when make() returns, so the results are read into memory
    // first.
    QTemporaryDir folder;
    const QString dir = folder.path();
    {
        QFile extensions(dir + QStringLiteral("/server.ext"));
        if (!extensions.open(QIODevice::WriteOnly)) {
            made.error = QStringLiteral("no temporary folder");
            return made;
        }
        // The subjectAltName makes the server certificate valid for the IP address clients connect
        // to.
        extensions.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
    }
    const QList<QStringList> steps{
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Pellarin Test CA",
         "-keyout", "ca.key", "-out", "ca.pem"},
        {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key", "-out",
         "server.csr"},
        {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days",
         "2", "-extfile", "server.ext", "-out", "server.pem"},
    };
    for (const QStringList &step : steps) {
        if (!runOpenssl(dir, step, made.error))
            return made;
    }
    const QSslCertificate authority(readAll(dir + QStringLiteral("/ca.pem")), QSsl::Pem);
    const QSslCertificate certificate(readAll(dir + QStringLiteral("/server.pem")), QSsl::Pem);
    const QSslKey key(readAll(dir + QStringLiteral("/server.key")), QSsl::Rsa, QSsl::Pem);
    // An unreadable file gives empty data through readAll(), which shows up here as a null
    // certificate or key.
    if (authority.isNull() || certificate.isNull() || key.isNull()) {
        made.error = QStringLiteral("could not read the certificates openssl made");
        return made;
    }
    made.server = QSslConfiguration::defaultConfiguration();
    made.server.setLocalCertificate(certificate);
    made.server.setPrivateKey(key);
    // The server asks no certificate of its clients; the client below gets the generated authority
    // as its list of trusted CAs.
    made.server.setPeerVerifyMode(QSslSocket::VerifyNone);
    made.client = QSslConfiguration::defaultConfiguration();
    made.client.setCaCertificates({authority});
    made.valid = true;
    return made;
}

} // namespace TestSupport
