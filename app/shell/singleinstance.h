#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One program per user: the first start listens on a local socket in a folder that only the user
// can reach; a later start finds it, asks the first one to show itself and is told to end.
//
// The folder is the user's runtime folder, or, when that is unusable, "pellarin-<uid>" in the
// temporary folder, made 0700 and checked to be the user's alone. When neither can be had the
// program runs without single-instance rather than on a socket that another user could put there.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultRequestTimeout{3000};

    // `name` is the socket's file name in the private folder (or a full path, which is used as given).
    explicit SingleInstance(const QString &name = QStringLiteral("pellarin.instance"),
                            QObject *parent = nullptr);

    // True when this process is the one instance (it now listens, or it runs without single-instance);
    // false when another one runs and has been asked to show itself.
    bool claim();
    // Empty when there is no private folder for the socket.
    QString socketPath() const { return m_path; }

    // How long a client may take to send its request before it is dropped.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

    // The folder for the socket: the runtime folder when it is the user's alone, else our own folder
    // in the temporary folder (made when missing); none when neither is the user's alone.
    static std::optional<QString> privateFolder();

signals:
    // A later start asked this instance to show itself.
    void showRequested();

private:
    bool askRunningInstance();
    void serve(QLocalSocket *client);

    QString m_path;
    QLocalServer *m_server = nullptr;
    std::chrono::milliseconds m_requestTimeout = defaultRequestTimeout;
};
