/*
 * Serves a flat menu over the com.canonical.dbusmenu interface. StatusMenu holds the entries and a
 * revision counter; setEntries raises the revision and, once the menu is exported, sends
 * LayoutUpdated itself. StatusMenuAdaptor, created as the menu's child, answers the panel's calls
 * by building properties on demand from the entries: id 0 is the root and every other known id is
 * an entry. A click on an enabled entry comes back to the owner as a queued triggered(id) signal.
 * The lower part holds the QDBusArgument streaming for the dbusmenu structures, which
 * registerStatusMenuTypes() registers once per process.
 */
#include "platform/statusitem/statusmenu.h"

#include "platform/statusitem/statusmenuadaptor.h"

#include <QDBusError>
#include <QDBusMetaType>
#include <QMetaObject>

StatusMenu::StatusMenu(QObject *parent)
    : QObject(parent)
    , m_connection(QString())
{
    registerStatusMenuTypes();
    // The adaptor is parented to the menu and has to exist before exportOn(), because
    // ExportAdaptors exports only adaptors the object already has.
    new StatusMenuAdaptor(this);
}

void StatusMenu::setEntries(const QList<StatusMenuEntry> &entries)
{
    // An unchanged list leaves the revision as it is and sends nothing.
    if (m_entries == entries)
        return;
    m_entries = entries;
    // The revision rises even while the menu is not exported, so AboutToShow can notice a change
    // made by its handler.
    ++m_revision;
    if (!m_exported)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(objectPath, menuInterface, QStringLiteral("LayoutUpdated"));
    // Parent 0 in LayoutUpdated tells the panel that the whole menu, from the root down, has
    // changed.
    signal << m_revision << 0;
    m_connection.send(signal);
}

bool StatusMenu::exportOn(const QDBusConnection &connection)
{
    // A second call keeps the first export. A failed registration, for example on a path that is
    // already taken, leaves m_exported false.
    if (m_exported)
        return true;
    m_connection = connection;
    m_exported = m_connection.registerObject(objectPath, this, QDBusConnection::ExportAdaptors);
    return m_exported;
}

void StatusMenu::unexport()
{
    if (!m_exported)
        return;
    m_connection.unregisterObject(objectPath);
    m_exported = false;
}

const StatusMenuEntry *StatusMenu::entry(int id) const
{
    // The search is linear and returns the first entry with that id. The pointer points into
    // m_entries and is valid only until the next setEntries.
    for (const StatusMenuEntry &entry : m_entries) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

// The D-Bus types.

QDBusArgument &operator<<(QDBusArgument &argument, const StatusMenuLayout &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    // The children go as variants (av), each holding a layout of its own.
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const StatusMenuLayout &child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusMenuLayout &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    // Clearing the children first keeps a reused item from mixing in children it had before.
    item.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        const QVariant value = child.variant();
        // A variant holding an undecoded QDBusArgument is decoded recursively through this
        // operator; otherwise the variant is read as a layout directly.
        if (value.canConvert<QDBusArgument>())
            item.children.append(qdbus_cast<StatusMenuLayout>(value.value<QDBusArgument>()));
        else
            item.children.append(value.value<StatusMenuLayout>());
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const StatusMenuItemProperties &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusMenuItemProperties &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const StatusMenuItemPropertyNames &item)
{
    argument.beginStructure();
    argument << item.id << item.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusMenuItemPropertyNames &item)
{
    argument.beginStructure();
    argument >> item.id >> item.names;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const StatusMenuEvent &event)
{
    argument.beginStructure();
    // The event structure is (isvu): item id, event name, event data and timestamp.
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusMenuEvent &event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

void registerStatusMenuTypes()
{
    // Runs once per process; the StatusMenu constructor calls it before any of these types are
    // used.
    static const bool registered = [] {
        qDBusRegisterMetaType<StatusMenuLayout>();
        qDBusRegisterMetaType<StatusMenuItemProperties>();
        qDBusRegisterMetaType<StatusMenuItemPropertiesList>();
        qDBusRegisterMetaType<StatusMenuItemPropertyNames>();
        qDBusRegisterMetaType<StatusMenuItemPropertyNamesList>();
        qDBusRegisterMetaType<StatusMenuEvent>();
        qDBusRegisterMetaType<StatusMenuEventList>();
        return true;
    }();
    Q_UNUSED(registered);
}

// The adaptor.

namespace {

const QString unknownIdError = QStringLiteral("com.canonical.dbusmenu.UnknownId");

// In a menu label "_" marks the access key; the entries' texts carry none, so each "_" in them
// stands for itself.
QString menuLabel(const QString &text)
{
    // Example: "Save_as" becomes "Save__as", which shows as "Save_as" with no access key.
    QString label = text;
    return label.replace(QLatin1Char('_'), QStringLiteral("__"));
}

QVariantMap filtered(const QVariantMap &properties, const QStringList &names)
{
    // An empty name list asks for every property. Names the item lacks are skipped, so ["label",
    // "icon-name"] on an entry gives only "label".
    if (names.isEmpty())
        return properties;
    QVariantMap kept;
    for (const QString &name : names) {
        if (properties.contains(name))
            kept.insert(name, properties.value(name));
    }
    return kept;
}

} // namespace

StatusMenuAdaptor::StatusMenuAdaptor(StatusMenu *menu)
    : QDBusAbstractAdaptor(menu)
    , m_menu(menu)
{
    // LayoutUpdated goes out through StatusMenu::setEntries.
    setAutoRelaySignals(false);
}

bool StatusMenuAdaptor::isKnown(int id) const
{
    // The root, id 0, is known even when the menu has no entries.
    return id == 0 || m_menu->entry(id);
}

QVariantMap StatusMenuAdaptor::properties(int id, const QStringList &names) const
{
    QVariantMap all;
    if (id == 0) {
        all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (const StatusMenuEntry *entry = m_menu->entry(id)) {
        all.insert(QStringLiteral("type"), QStringLiteral("standard"));
        all.insert(QStringLiteral("label"), menuLabel(entry->label));
        all.insert(QStringLiteral("enabled"), entry->enabled);
        all.insert(QStringLiteral("visible"), true);
    }
    return filtered(all, names);
}

uint StatusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                  const QDBusMessage &message, StatusMenuLayout &layout)
{
    // For an unknown id, the error reply is sent by hand and the return value is never sent.
    if (!isKnown(parentId)) {
        replyUnknownId(message, parentId);
        return 0;
    }
    layout.id = parentId;
    layout.properties = properties(parentId, propertyNames);
    // Depth 0 asks for the item alone. Any other depth on the root gives one level of entries,
    // each with no children of its own; entries are never expanded further.
    if (parentId == 0 && recursionDepth != 0) {
        for (const StatusMenuEntry &entry : m_menu->entries())
            layout.children.append({entry.id, properties(entry.id, propertyNames), {}});
    }
    return m_menu->revision();
}

StatusMenuItemPropertiesList StatusMenuAdaptor::GetGroupProperties(const QList<int> &ids,
                                                                   const QStringList &propertyNames)
{
    QList<int> wanted = ids;
    // An empty list stands for the root and every entry. Ids that are not known are skipped
    // without an error.
    if (wanted.isEmpty()) {
        wanted.append(0);
        for (const StatusMenuEntry &entry : m_menu->entries())
            wanted.append(entry.id);
    }
    StatusMenuItemPropertiesList found;
    for (int id : std::as_const(wanted)) {
        if (isKnown(id))
            found.append({id, properties(id, propertyNames)});
    }
    return found;
}

QDBusVariant StatusMenuAdaptor::GetProperty(int id, const QString &name, const QDBusMessage &message)
{
    if (!isKnown(id)) {
        replyUnknownId(message, id);
        return {};
    }
    const QVariantMap all = properties(id, {});
    // An unknown property name gets an InvalidArgs error sent by hand in place of the method's
    // return.
    if (!all.contains(name)) {
        message.setDelayedReply(true);
        m_menu->m_connection.send(message.createErrorReply(QDBusError::InvalidArgs,
                                                           QStringLiteral("No property %1").arg(name)));
        return {};
    }
    return QDBusVariant(all.value(name));
}

void StatusMenuAdaptor::Event(int id, const QString &eventId, const QDBusVariant &, uint, const QDBusMessage &message)
{
    if (!isKnown(id)) {
        replyUnknownId(message, id);
        return;
    }
    // The event data and timestamp are not used.
    trigger(id, eventId);
}

QList<int> StatusMenuAdaptor::EventGroup(const StatusMenuEventList &events)
{
    // Known ids are triggered in order, and the unknown ones are returned as the call's result.
    QList<int> idErrors;
    for (const StatusMenuEvent &event : events) {
        if (!isKnown(event.id))
            idErrors.append(event.id);
        else
            trigger(event.id, event.eventId);
    }
    return idErrors;
}

bool StatusMenuAdaptor::AboutToShow(int id)
{
    // Entries have no submenus, so only the root can ask for an update.
    if (id != 0)
        return false;
    // The signal is emitted directly, so a slot that calls setEntries during it raises the
    // revision. Example: revision 4 before, new entries set by the slot, revision 5 after: the
    // answer is true.
    const uint before = m_menu->revision();
    emit m_menu->aboutToShow();
    // Whether the panel should fetch the layout again.
    return m_menu->revision() != before;
}

QList<int> StatusMenuAdaptor::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    // Unknown ids are reported through idErrors; no item ever asks for an update, so the returned
    // list is always empty.
    for (int id : ids) {
        if (!isKnown(id))
            idErrors.append(id);
    }
    return {};
}

void StatusMenuAdaptor::trigger(int id, const QString &eventId)
{
    const StatusMenuEntry *entry = m_menu->entry(id);
    // Only "clicked" on an existing, enabled entry counts; every other event is ignored.
    if (eventId != QLatin1String("clicked") || !entry || !entry->enabled)
        return;
    // Queued, so triggered arrives after the D-Bus call has been answered, and only the id is
    // carried, never a pointer into m_entries.
    QMetaObject::invokeMethod(
        m_menu, [menu = m_menu, id] { emit menu->triggered(id); }, Qt::QueuedConnection);
}

void StatusMenuAdaptor::replyUnknownId(const QDBusMessage &message, int id) const
{
    // setDelayedReply stops QtDBus from sending the method's own return, so the panel receives
    // only this error.
    message.setDelayedReply(true);
    m_menu->m_connection.send(
        message.createErrorReply(unknownIdError, QStringLiteral("No menu item with the id %1").arg(id)));
}
