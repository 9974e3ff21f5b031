#pragma once

#include <QObject>
#include <QString>

// The program's in-process notifications ("FavoriteManagerDidChange", "UserStationsDidChange").
// A service posts a name; whoever cares connects to `posted` and compares the name.
// Lives on the main thread; post() from elsewhere is delivered there.
class NotificationCenter : public QObject
{
    Q_OBJECT

public:
    static NotificationCenter &shared();

    void post(const QString &name);

signals:
    void posted(const QString &name);

private:
    NotificationCenter() = default;
};
