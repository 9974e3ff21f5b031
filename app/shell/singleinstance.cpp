#include "app/shell/singleinstance.h"

#include "data/util/diagnostics.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray showRequest = QByteArrayLiteral("show\n");
// Longer than any request we know: a client that sends more without a line end is dropped.
constexpr qsizetype longestRequest = 64;
constexpr int askTimeoutMs = 2000;

// A real folder (not a link) that belongs to this user and that nobody else may enter.
bool isOursAlone(const QString &folder)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

QString socketPathFor(const QString &name)
{
    if (QDir::isAbsolutePath(name))
        return name;
    const std::optional<QString> folder = SingleInstance::privateFolder();
    return folder ? QDir(*folder).filePath(name) : QString();
}

} // namespace

std::optional<QString> SingleInstance::privateFolder()
{
    // Qt refuses a runtime folder that is not the user's and yields an empty path.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && isOursAlone(runtime))
        return runtime;
    // Never a name that another user could take first: a folder that is ours alone, or nothing.
    const QString own = QDir::tempPath() + QStringLiteral("/pellarin-") + QString::number(::geteuid());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    if (isOursAlone(own))
        return own;
    return std::nullopt;
}

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent)
    , m_path(socketPathFor(name))
{}

bool SingleInstance::claim()
{
    if (m_path.isEmpty()) {
        printWarning(QStringLiteral("Single instance: no folder of this user's alone for the socket; "
                                    "running without"));
        return true;
    }
    if (askRunningInstance())
        return false;
    // Nobody answered: a socket file left by a program that crashed goes.
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path))
        return true; // cannot listen: run anyway rather than not at all
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = m_server->nextPendingConnection())
            serve(client);
    });
    return true;
}

void SingleInstance::serve(QLocalSocket *client)
{
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    // A client that connects and says nothing (or too little) is not kept waiting on forever.
    auto *deadline = new QTimer(client);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, client, [client] {
        client->abort();
        client->deleteLater();
    });
    deadline->start(m_requestTimeout);

    // The request may come in pieces: it is read up to its line end, and answered once.
    struct Request
    {
        QByteArray received;
        bool answered = false;
    };
    auto request = std::make_shared<Request>();
    connect(client, &QLocalSocket::readyRead, this, [this, client, request] {
        if (request->answered)
            return;
        request->received += client->read(longestRequest + 1 - request->received.size());
        const qsizetype lineEnd = request->received.indexOf('\n');
        if (lineEnd < 0 && request->received.size() <= longestRequest)
            return;
        request->answered = true;
        // Only the one request is known; anything else is dropped.
        if (request->received.left(lineEnd + 1) == showRequest)
            emit showRequested();
        client->disconnectFromServer();
    });
}

bool SingleInstance::askRunningInstance()
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(askTimeoutMs))
        return false;
    socket.write(showRequest);
    socket.flush();
    socket.waitForBytesWritten(askTimeoutMs);
    socket.waitForDisconnected(askTimeoutMs);
    return true;
}
