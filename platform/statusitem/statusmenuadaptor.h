#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class StatusMenu;

// A menu item with its properties and children, as GetLayout sends it: (ia{sv}av).
struct StatusMenuLayout
{
    int id = 0;
    QVariantMap properties;
    QList<StatusMenuLayout> children;
};

// The properties of one item: (ia{sv}).
struct StatusMenuItemProperties
{
    int id = 0;
    QVariantMap properties;
};
using StatusMenuItemPropertiesList = QList<StatusMenuItemProperties>;

// Properties an item no longer has: (ias).
struct StatusMenuItemPropertyNames
{
    int id = 0;
    QStringList names;
};
using StatusMenuItemPropertyNamesList = QList<StatusMenuItemPropertyNames>;

// One event of EventGroup: (isvu).
struct StatusMenuEvent
{
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using StatusMenuEventList = QList<StatusMenuEvent>;

QDBusArgument &operator<<(QDBusArgument &argument, const StatusMenuLayout &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, StatusMenuLayout &item);
QDBusArgument &operator<<(QDBusArgument &argument, const StatusMenuItemProperties &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, StatusMenuItemProperties &item);
QDBusArgument &operator<<(QDBusArgument &argument, const StatusMenuItemPropertyNames &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, StatusMenuItemPropertyNames &item);
QDBusArgument &operator<<(QDBusArgument &argument, const StatusMenuEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &argument, StatusMenuEvent &event);

Q_DECLARE_METATYPE(StatusMenuLayout)
Q_DECLARE_METATYPE(StatusMenuItemProperties)
Q_DECLARE_METATYPE(StatusMenuItemPropertyNames)
Q_DECLARE_METATYPE(StatusMenuEvent)
// The lists by the names the adaptor's methods use, so D-Bus finds their types.
Q_DECLARE_METATYPE(StatusMenuItemPropertiesList)
Q_DECLARE_METATYPE(StatusMenuItemPropertyNamesList)
Q_DECLARE_METATYPE(StatusMenuEventList)

// Registers the D-Bus types above (once per process).
void registerStatusMenuTypes();

// com.canonical.dbusmenu for a StatusMenu: a root (id 0) whose children are the entries.
class StatusMenuAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit StatusMenuAdaptor(StatusMenu *menu);

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames, const QDBusMessage &message,
                   StatusMenuLayout &layout);
    StatusMenuItemPropertiesList GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames);
    QDBusVariant GetProperty(int id, const QString &name, const QDBusMessage &message);
    void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp,
               const QDBusMessage &message);
    QList<int> EventGroup(const StatusMenuEventList &events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);

signals:
    void ItemsPropertiesUpdated(const StatusMenuItemPropertiesList &updatedProps,
                                const StatusMenuItemPropertyNamesList &removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    bool isKnown(int id) const;
    QVariantMap properties(int id, const QStringList &names) const;
    // Runs the entry's choice on the next turn, once the panel has its answer and its menu is gone.
    void trigger(int id, const QString &eventId);
    void replyUnknownId(const QDBusMessage &message, int id) const;

    StatusMenu *m_menu;
};
