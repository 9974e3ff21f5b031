/*
 * Implements the panel item and its adaptor. The item keeps its state in plain fields and, once
 * published, exports itself and its adaptor at a fixed object path under a numbered service name,
 * then asks the watcher to register that name. Before publish the setters only store values,
 * because emitItemSignal drops signals until the item is published. A service watcher on the
 * watcher's name clears the registered flag on each change of owner and registers again whenever a
 * new owner appears. The rest supplies the marshalling for pixmaps and tool tips, plus the
 * adaptor's getters and slots, which read from or emit through the item.
 */
#include "platform/statusitem/statusnotifieritem.h"

#include "platform/statusitem/statusmenu.h"
#include "platform/statusitem/statusnotifieradaptor.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <atomic>

namespace {

QString nextServiceName()
{
    // Shared by every item in the process and never reset, so the first item gets "-<pid>-1", the
    // second "-<pid>-2", and no two collide.
    static std::atomic<int> counter{0};
    return QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(++counter);
}

} // namespace

// The title starts as the id; the connection is a placeholder until publish assigns the real one.
StatusNotifierItem::StatusNotifierItem(const QString &id, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_title(id)
    , m_connection(QString())
{
    // Registered before the adaptor exists, since its properties use these types; later calls do
    // nothing.
    registerStatusNotifierTypes();
    // Parented to the item, so registerObject with ExportAdaptors exposes it and it is deleted
    // along with the item.
    new StatusNotifierItemAdaptor(this);
}

StatusNotifierItem::~StatusNotifierItem()
{
    // Only a successful publish has anything to undo; the menu goes first, then the object, then
    // the name.
    if (!m_published)
        return;
    if (m_menu)
        m_menu->unexport();
    m_connection.unregisterObject(objectPath);
    m_connection.unregisterService(m_serviceName);
}

bool StatusNotifierItem::publish(const QDBusConnection &connection)
{
    // After one success, later calls return true and ignore the connection they are given.
    if (m_published)
        return true;
    if (!connection.isConnected())
        return false;
    m_connection = connection;
    if (!m_connection.registerObject(objectPath, this, QDBusConnection::ExportAdaptors))
        return false;
    // The menu is exported before the service name is claimed, so its path already exists when the
    // watcher learns of the item.
    if (m_menu)
        m_menu->exportOn(m_connection);
    m_serviceName = nextServiceName();
    // If the name cannot be taken, the object registration is undone and publish reports false.
    if (!m_connection.registerService(m_serviceName)) {
        m_connection.unregisterObject(objectPath);
        return false;
    }
    m_published = true;

    // Any change of owner clears the flag; an empty new owner means the watcher left, while a
    // non-empty one is a new watcher that needs the item's name again.
    m_watcherWatch =
        new QDBusServiceWatcher(watcherService, m_connection, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcherWatch, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                setRegistered(false);
                if (!newOwner.isEmpty())
                    registerWithWatcher();
            });
    // If no watcher runs, this call fails and registered stays false until one appears.
    registerWithWatcher();
    return true;
}

void StatusNotifierItem::setMenu(StatusMenu *menu)
{
    // The old menu is unexported before the swap, so only one menu sits at StatusMenu::objectPath;
    // before publish, the new menu is exported later by publish.
    if (m_menu == menu)
        return;
    if (m_menu)
        m_menu->unexport();
    m_menu = menu;
    if (m_menu && m_published)
        m_menu->exportOn(m_connection);
}

StatusMenu *StatusNotifierItem::menu() const
{
    return m_menu;
}

QString StatusNotifierItem::menuPath() const
{
    // m_menu is a QPointer, so a destroyed menu falls back to "/NO_DBUSMENU" here.
    return m_menu ? StatusMenu::objectPath : QStringLiteral("/NO_DBUSMENU");
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, watcherPath, watcherService,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    // Asynchronous, so publish does not wait on the watcher; the pending-call watcher deletes
    // itself once it has finished.
    auto *pending = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *watcher) {
        watcher->deleteLater();
        // Only a non-error reply marks the item registered.
        setRegistered(!watcher->isError());
    });
}

void StatusNotifierItem::setRegistered(bool registered)
{
    // Signals only on a real change, so repeated failures stay silent.
    if (m_registered == registered)
        return;
    m_registered = registered;
    emit registeredChanged(registered);
}

void StatusNotifierItem::emitItemSignal(const QString &name, const QVariantList &arguments)
{
    // Unpublished changes stay stored and are read by hosts through the properties later.
    if (!m_published)
        return;
    // The arguments must match the interface's signature; XAyatanaNewLabel, for example, carries
    // (ss).
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, itemInterface, name);
    signal.setArguments(arguments);
    m_connection.send(signal);
}

void StatusNotifierItem::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emitItemSignal(QStringLiteral("NewTitle"));
}

void StatusNotifierItem::setIconName(const QString &name)
{
    if (m_iconName == name)
        return;
    m_iconName = name;
    emitItemSignal(QStringLiteral("NewIcon"));
}

void StatusNotifierItem::setIconThemePath(const QString &path)
{
    if (m_iconThemePath == path)
        return;
    m_iconThemePath = path;
    // Hosts read the path again together with the icon.
    emitItemSignal(QStringLiteral("NewIcon"));
}

void StatusNotifierItem::setToolTipTitle(const QString &text)
{
    if (m_toolTipTitle == text)
        return;
    m_toolTipTitle = text;
    emitItemSignal(QStringLiteral("NewToolTip"));
}

void StatusNotifierItem::setLabel(const QString &label, const QString &guide)
{
    // Either part changing sends both, since the signal always carries the pair.
    if (m_label == label && m_labelGuide == guide)
        return;
    m_label = label;
    m_labelGuide = guide;
    emitItemSignal(QStringLiteral("XAyatanaNewLabel"), {label, guide});
}

// The adaptor.

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierPixmap &pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierToolTip &toolTip)
{
    argument.beginStructure();
    // The pixmap list is written element by element with the pixmap operator above.
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierToolTip &toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}

void registerStatusNotifierTypes()
{
    // A function-local static, so the registrations run once even when several items are built.
    static const bool registered = [] {
        qDBusRegisterMetaType<StatusNotifierPixmap>();
        // The list type is registered as well, because properties are declared with
        // StatusNotifierPixmaps.
        qDBusRegisterMetaType<StatusNotifierPixmaps>();
        qDBusRegisterMetaType<StatusNotifierToolTip>();
        return true;
    }();
    Q_UNUSED(registered);
}

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem *item)
    : QDBusAbstractAdaptor(item)
    , m_item(item)
{
    // Signals go out through StatusNotifierItem::emitItemSignal, so none is relayed from here.
    setAutoRelaySignals(false);
}

QString StatusNotifierItemAdaptor::id() const
{
    return m_item->id();
}

QString StatusNotifierItemAdaptor::title() const
{
    return m_item->title();
}

QString StatusNotifierItemAdaptor::status() const
{
    return m_item->status();
}

QString StatusNotifierItemAdaptor::iconName() const
{
    return m_item->iconName();
}

QString StatusNotifierItemAdaptor::iconThemePath() const
{
    return m_item->iconThemePath();
}

StatusNotifierToolTip StatusNotifierItemAdaptor::toolTip() const
{
    // The tool tip reuses the icon name and sends no pictures and an empty description.
    return {m_item->iconName(), {}, m_item->toolTipTitle(), QString()};
}

QDBusObjectPath StatusNotifierItemAdaptor::menu() const
{
    return QDBusObjectPath(m_item->menuPath());
}

QString StatusNotifierItemAdaptor::label() const
{
    return m_item->label();
}

QString StatusNotifierItemAdaptor::labelGuide() const
{
    return m_item->labelGuide();
}

void StatusNotifierItemAdaptor::Activate(int x, int y)
{
    // The host's screen coordinates are passed on unchanged as the item's signal.
    emit m_item->activated(x, y);
}

void StatusNotifierItemAdaptor::SecondaryActivate(int x, int y)
{
    emit m_item->secondaryActivated(x, y);
}

void StatusNotifierItemAdaptor::ContextMenu(int x, int y)
{
    emit m_item->contextMenuRequested(x, y);
}
