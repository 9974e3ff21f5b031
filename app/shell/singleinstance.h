#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One program per user: the first start listens on a local socket in the user's runtime folder; a
// later start finds it, asks the first one to show itself and is told to end.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // `name` is the socket's file name in the runtime folder (or a full path).
    explicit SingleInstance(const QString &name = QStringLiteral("pellarin.instance"),
                            QObject *parent = nullptr);

    // True when this process is the one instance (it now listens); false when another one runs and
    // has been asked to show itself.
    bool claim();
    QString socketPath() const { return m_path; }

signals:
    // A later start asked this instance to show itself.
    void showRequested();

private:
    bool askRunningInstance();

    QString m_path;
    QLocalServer *m_server = nullptr;
};
