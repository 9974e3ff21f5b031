// The status item on the private session bus, seen from a small fake panel watcher on a second
// connection: registration (also with a watcher that comes later), the clicks, the icon, tool
// tip and label with their change signals, and the menu that panels draw for the item.
#include "fakewatcher.h"
#include "platform/statusitem/statusmenu.h"
#include "platform/statusitem/statusmenuadaptor.h"
#include "platform/statusitem/statusnotifieradaptor.h"
#include "platform/statusitem/statusnotifieritem.h"
#include "privatesessionbus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QSignalSpy>
#include <QTest>

namespace {

// Collects the item's change signals as the panel sees them.
class SignalLog : public QObject
{
    Q_OBJECT

public:
    // Names of the item's change signals, in the order the panel received them.
    QStringList names;
    // One "label|guide" string per label signal.
    QStringList labels;

    // Revisions from LayoutUpdated, kept only for the root so changes inside a submenu are
    // ignored.
    QList<uint> layoutRevisions;

public slots:
    void layoutUpdated(uint revision, int parent)
    {
        if (parent == 0)
            layoutRevisions.append(revision);
    }
    void newIcon() { names.append(QStringLiteral("NewIcon")); }
    void newToolTip() { names.append(QStringLiteral("NewToolTip")); }
    // The guide string is joined to the label so both can be checked in one comparison.
    void newLabel(const QString &label, const QString &guide)
    {
        names.append(QStringLiteral("XAyatanaNewLabel"));
        labels.append(label + QLatin1Char('|') + guide);
    }
};

} // namespace

// Every test publishes its own item on the session bus and plays the panel through a second
// connection, so calls and signals pass through the bus daemon as they would from another process.
class TestStatusNotifierItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void registersWhenTheWatcherAppears();
    void clicksArriveWithTheirPosition();
    void iconToolTipAndLabelAreReadAndAnnounced();
    void menuLayoutIsReadAndAnnounced();
    void menuEventsTriggerEnabledEntriesOnly();

private:
    // Calls a dbusmenu method on the item's menu object and waits for the reply, error replies
    // included.
    QDBusMessage callMenu(const StatusNotifierItem &item, const char *method, const QVariantList &arguments);
    // Owns the private bus for the whole run; created in initTestCase and kept until the test
    // object is destroyed.
    std::unique_ptr<PrivateSessionBus> m_bus;
    QVariant itemProperty(const StatusNotifierItem &item, const QString &name);
    // Looks up the named connection opened in initTestCase; it is separate from sessionBus(), with
    // its own unique name.
    QDBusConnection panel() const { return QDBusConnection(QStringLiteral("panel")); }
};

void TestStatusNotifierItem::initTestCase()
{
    m_bus = std::make_unique<PrivateSessionBus>();
    // Without a running bus every test would fail, so the whole case is skipped instead.
    if (!m_bus->isRunning() || !QDBusConnection::sessionBus().isConnected())
        QSKIP("No session bus (run under dbus-run-session).");
    // A second connection to the same session bus, registered under the name that panel() looks
    // up.
    QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("panel"));
    QVERIFY(panel().isConnected());
}

// Reads one property through the standard Properties interface, as a panel would.
QVariant TestStatusNotifierItem::itemProperty(const StatusNotifierItem &item, const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(item.serviceName(), StatusNotifierItem::objectPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << StatusNotifierItem::itemInterface << name;
    // BlockWithGui keeps this thread's event loop running while waiting, which the item, living on
    // the same thread, needs in order to answer.
    const QDBusMessage reply = panel().call(get, QDBus::BlockWithGui);
    // An error reply yields an invalid QVariant, so the caller's comparison fails instead of
    // reading a missing argument.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {};
    // Get returns its value wrapped in a D-Bus variant, which arrives as a QDBusVariant and is
    // unwrapped here.
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

void TestStatusNotifierItem::registersWhenTheWatcherAppears()
{
    StatusNotifierItem item(QStringLiteral("pellarin"));
    // Publishing succeeds with no watcher present; only the registration waits for one.
    QVERIFY(item.publish(QDBusConnection::sessionBus()));
    QVERIFY(item.serviceName().startsWith(QStringLiteral("org.kde.StatusNotifierItem-")));
    QTest::qWait(0); // no watcher: the registration fails without harm
    QVERIFY(!item.isRegistered());

    // The watcher lives on the panel connection, so the item sees it appear as another client of
    // the bus.
    FakeWatcher watcher(panel());
    QVERIFY(watcher.start());
    QTRY_VERIFY_WITH_TIMEOUT(item.isRegistered(), 10000);
    const QString ownName = QDBusConnection::sessionBus().baseService();
    // The watcher records each registration as the item's service name, "@", and the unique name
    // of the connection that registered it.
    QCOMPARE(watcher.registered, QStringList{item.serviceName() + QLatin1Char('@') + ownName});

    // The watcher goes (the panel restarts) and comes back: the item registers again.
    watcher.stop();
    // The item notices the watcher's departure and counts itself unregistered.
    QTRY_VERIFY_WITH_TIMEOUT(!item.isRegistered(), 10000);
    QVERIFY(watcher.start());
    QTRY_VERIFY_WITH_TIMEOUT(item.isRegistered(), 10000);
    // The list now holds two entries: the registration before the restart and the one after.
    QCOMPARE(watcher.registered.size(), 2);
}

void TestStatusNotifierItem::clicksArriveWithTheirPosition()
{
    StatusNotifierItem item(QStringLiteral("pellarin"));
    QVERIFY(item.publish(QDBusConnection::sessionBus()));
    QSignalSpy activated(&item, &StatusNotifierItem::activated);
    QSignalSpy secondary(&item, &StatusNotifierItem::secondaryActivated);
    QSignalSpy context(&item, &StatusNotifierItem::contextMenuRequested);

    // Sends one of the item's click methods with a position and returns only the reply's type.
    const auto click = [&](const char *method, int x, int y) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(item.serviceName(), StatusNotifierItem::objectPath,
                                           StatusNotifierItem::itemInterface, QString::fromLatin1(method));
        call << x << y;
        return panel().call(call, QDBus::BlockWithGui).type();
    };
    QCOMPARE(click("Activate", 10, 20), QDBusMessage::ReplyMessage);
    QCOMPARE(click("SecondaryActivate", 30, 40), QDBusMessage::ReplyMessage);
    QCOMPARE(click("ContextMenu", 50, 60), QDBusMessage::ReplyMessage);
    // Waits for the last click's signal; the two earlier ones are then expected to have arrived
    // too.
    QTRY_COMPARE(context.count(), 1);
    QCOMPARE(activated.count(), 1);
    // Each spy entry holds the signal's arguments, here the x and y the panel sent.
    QCOMPARE(activated.first(), (QVariantList{10, 20}));
    QCOMPARE(secondary.first(), (QVariantList{30, 40}));
    QCOMPARE(context.first(), (QVariantList{50, 60}));

    // No menu, so a panel sends ContextMenu for the right button.
    QCOMPARE(itemProperty(item, QStringLiteral("ItemIsMenu")).toBool(), false);
    // This path tells the panel the item has no menu object.
    QCOMPARE(itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
             QStringLiteral("/NO_DBUSMENU"));
}

void TestStatusNotifierItem::iconToolTipAndLabelAreReadAndAnnounced()
{
    StatusNotifierItem item(QStringLiteral("pellarin"));
    // Set before publishing, so the first reads below must already show them with no change signal
    // needed.
    item.setIconThemePath(QStringLiteral("/tmp/icons"));
    item.setIconName(QStringLiteral("ic_clear_status"));
    item.setToolTipTitle(QStringLiteral("Radio"));
    QVERIFY(item.publish(QDBusConnection::sessionBus()));

    SignalLog log;
    // Connects the three change signals by name to the log, the SLOT form taking the slot's
    // signature as a string.
    for (const auto &[name, slot] :
         {std::pair{"NewIcon", SLOT(newIcon())}, std::pair{"NewToolTip", SLOT(newToolTip())},
          std::pair{"XAyatanaNewLabel", SLOT(newLabel(QString, QString))}})
        QVERIFY(panel().connect(item.serviceName(), StatusNotifierItem::objectPath,
                                StatusNotifierItem::itemInterface, QString::fromLatin1(name), &log, slot));

    QCOMPARE(itemProperty(item, QStringLiteral("IconName")).toString(), QStringLiteral("ic_clear_status"));
    QCOMPARE(itemProperty(item, QStringLiteral("IconThemePath")).toString(), QStringLiteral("/tmp/icons"));
    QCOMPARE(itemProperty(item, QStringLiteral("Id")).toString(), QStringLiteral("pellarin"));
    QCOMPARE(itemProperty(item, QStringLiteral("Status")).toString(), QStringLiteral("Active"));

    item.setIconName(QStringLiteral("ic_play"));
    item.setIconName(QStringLiteral("ic_play")); // unchanged: no signal
    item.setToolTipTitle(QStringLiteral("Artist - Title"));
    item.setLabel(QStringLiteral("Artist - Ti"), QStringLiteral("MMMMMMMMMMM"));
    // Exactly three names: the repeated icon name added nothing, and the label signal arrived with
    // its guide.
    QTRY_COMPARE(log.names, (QStringList{QStringLiteral("NewIcon"), QStringLiteral("NewToolTip"),
                                         QStringLiteral("XAyatanaNewLabel")}));
    QCOMPARE(log.labels, QStringList{QStringLiteral("Artist - Ti|MMMMMMMMMMM")});

    QCOMPARE(itemProperty(item, QStringLiteral("IconName")).toString(), QStringLiteral("ic_play"));
    QCOMPARE(itemProperty(item, QStringLiteral("XAyatanaLabel")).toString(), QStringLiteral("Artist - Ti"));
    StatusNotifierToolTip toolTip;
    // ToolTip is a structure, so it arrives as a QDBusArgument and is read with the type's
    // streaming operator.
    itemProperty(item, QStringLiteral("ToolTip")).value<QDBusArgument>() >> toolTip;
    QCOMPARE(toolTip.title, QStringLiteral("Artist - Title"));
    // The tool tip's icon name follows the item's icon name, though it is never set on the tool
    // tip itself here.
    QCOMPARE(toolTip.iconName, QStringLiteral("ic_play"));
}

QDBusMessage TestStatusNotifierItem::callMenu(const StatusNotifierItem &item, const char *method,
                                              const QVariantList &arguments)
{
    // The menu lives at its own object path under the item's service name.
    QDBusMessage call = QDBusMessage::createMethodCall(item.serviceName(), StatusMenu::objectPath,
                                                      StatusMenu::menuInterface, QString::fromLatin1(method));
    // Each QVariant is sent as its D-Bus type, so ints, strings and lists must match the method's
    // signature.
    call.setArguments(arguments);
    return panel().call(call, QDBus::BlockWithGui);
}

namespace {

// A layout as the panel reads it: "id label enabled" per child.
QStringList childLines(const QDBusMessage &reply)
{
    const StatusMenuLayout layout = qdbus_cast<StatusMenuLayout>(reply.arguments().value(1));
    QStringList lines;
    for (const StatusMenuLayout &child : layout.children)
        lines.append(QStringLiteral("%1 %2 %3")
                         .arg(child.id)
                         .arg(child.properties.value(QStringLiteral("label")).toString(),
                              child.properties.value(QStringLiteral("enabled"), true).toBool()
                                  ? QStringLiteral("enabled")
                                  : QStringLiteral("disabled")));
    return lines;
}

} // namespace

void TestStatusNotifierItem::menuLayoutIsReadAndAnnounced()
{
    StatusNotifierItem item(QStringLiteral("pellarin"));
    // The item is the menu's parent and deletes it along with itself.
    auto *menu = new StatusMenu(&item);
    menu->setEntries({{1, QStringLiteral("Open"), true}, {2, QStringLiteral("Play_it"), false}});
    item.setMenu(menu);
    QVERIFY(item.publish(QDBusConnection::sessionBus()));
    QCOMPARE(itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path(), StatusMenu::objectPath);

    SignalLog log;
    QVERIFY(panel().connect(item.serviceName(), StatusMenu::objectPath, StatusMenu::menuInterface,
                            QStringLiteral("LayoutUpdated"), &log, SLOT(layoutUpdated(uint, int))));

    // The whole menu: the root shows a submenu of the entries; "_" is no access key.
    QDBusMessage reply = callMenu(item, "GetLayout", {0, -1, QStringList()});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // Kept so the change below can be checked as exactly one revision later.
    const uint revision = reply.arguments().value(0).toUInt();
    const StatusMenuLayout root = qdbus_cast<StatusMenuLayout>(reply.arguments().value(1));
    QCOMPARE(root.id, 0);
    QCOMPARE(root.properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
    // The underscore is doubled so the panel shows it as a character, not as an access key marker.
    QCOMPARE(childLines(reply), (QStringList{"1 Open enabled", "2 Play__it disabled"}));

    // Only the properties asked for; an entry alone; the root without its children.
    reply = callMenu(item, "GetLayout", {0, -1, QStringList{QStringLiteral("label")}});
    const StatusMenuLayout labelsOnly = qdbus_cast<StatusMenuLayout>(reply.arguments().value(1));
    QCOMPARE(labelsOnly.children.value(0).properties.keys(), QStringList{QStringLiteral("label")});
    reply = callMenu(item, "GetLayout", {2, -1, QStringList()});
    QCOMPARE(qdbus_cast<StatusMenuLayout>(reply.arguments().value(1)).id, 2);
    // Depth 0 returns the root without its children.
    reply = callMenu(item, "GetLayout", {0, 0, QStringList()});
    QVERIFY(qdbus_cast<StatusMenuLayout>(reply.arguments().value(1)).children.isEmpty());
    // Id 7 is no entry, so the call fails with the menu protocol's unknown-id error.
    reply = callMenu(item, "GetLayout", {7, -1, QStringList()});
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), QStringLiteral("com.canonical.dbusmenu.UnknownId"));

    // Id 9 is unknown, so only entry 2's properties come back, without an error.
    reply = callMenu(item, "GetGroupProperties", {QVariant::fromValue(QList<int>{2, 9}), QStringList()});
    const auto group = qdbus_cast<StatusMenuItemPropertiesList>(reply.arguments().value(0));
    QCOMPARE(group.size(), 1);
    QCOMPARE(group.first().properties.value(QStringLiteral("enabled")).toBool(), false);
    reply = callMenu(item, "GetProperty", {1, QStringLiteral("label")});
    QCOMPARE(reply.arguments().value(0).value<QDBusVariant>().variant().toString(), QStringLiteral("Open"));
    // An unknown property name is an error, not an empty value.
    QCOMPARE(callMenu(item, "GetProperty", {1, QStringLiteral("no-such-property")}).type(),
             QDBusMessage::ErrorMessage);

    // A change reaches the panel as a new revision; the same entries again send nothing.
    menu->setEntries({{1, QStringLiteral("Open"), true}, {2, QStringLiteral("Pause"), true}});
    menu->setEntries(menu->entries());
    // The two calls yield exactly one LayoutUpdated, one revision after the one read above.
    QTRY_COMPARE(log.layoutRevisions, QList<uint>{revision + 1});
    QCOMPARE(childLines(callMenu(item, "GetLayout", {0, -1, QStringList()})),
             (QStringList{"1 Open enabled", "2 Pause enabled"}));

    // Before the panel shows the menu, the program may bring it up to date; the answer says whether
    // the panel must read it again.
    connect(menu, &StatusMenu::aboutToShow, this,
            [menu] { menu->setEntries({{1, QStringLiteral("Open"), true}, {2, QStringLiteral("Play"), true}}); });
    // The first call changes entry 2 from Pause to Play, so the answer is true; the second sets
    // the same entries and answers false.
    QCOMPARE(callMenu(item, "AboutToShow", {0}).arguments().value(0).toBool(), true);
    QCOMPARE(callMenu(item, "AboutToShow", {0}).arguments().value(0).toBool(), false);
}

void TestStatusNotifierItem::menuEventsTriggerEnabledEntriesOnly()
{
    StatusNotifierItem item(QStringLiteral("pellarin"));
    auto *menu = new StatusMenu(&item);
    // Entry 2 starts disabled, for the click that must do nothing.
    menu->setEntries({{1, QStringLiteral("Open"), true}, {2, QStringLiteral("Play"), false}});
    item.setMenu(menu);
    QVERIFY(item.publish(QDBusConnection::sessionBus()));
    QSignalSpy triggered(menu, &StatusMenu::triggered);

    // Event takes the id, the event kind, a data variant and a timestamp.
    const auto event = [&](int id, const QString &kind) {
        return callMenu(item, "Event", {id, kind, QVariant::fromValue(QDBusVariant(0)), 0u});
    };
    // Hovering and opening are no choice; a disabled entry does nothing; an unknown one is an error.
    QCOMPARE(event(1, QStringLiteral("hovered")).type(), QDBusMessage::ReplyMessage);
    // A click on the disabled entry still gets a normal reply; it just triggers nothing, as the
    // count of one below shows.
    QCOMPARE(event(2, QStringLiteral("clicked")).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(event(5, QStringLiteral("clicked")).errorName(), QStringLiteral("com.canonical.dbusmenu.UnknownId"));
    QCOMPARE(event(1, QStringLiteral("clicked")).type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE(triggered.count(), 1);
    // triggered carries the chosen entry's id as its first argument.
    QCOMPARE(triggered.first().first().toInt(), 1);

    // The grouped form: unknown ids come back, the known ones are chosen.
    StatusMenuEvent click{1, QStringLiteral("clicked"), QDBusVariant(0), 0};
    StatusMenuEvent unknown{8, QStringLiteral("clicked"), QDBusVariant(0), 0};
    const QDBusMessage reply =
        callMenu(item, "EventGroup", {QVariant::fromValue(StatusMenuEventList{click, unknown})});
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    // The reply lists only the unknown id 8.
    QCOMPARE(qdbus_cast<QList<int>>(reply.arguments().value(0)), QList<int>{8});
    QTRY_COMPARE(triggered.count(), 2);
    // A short wait shows no late trigger follows, so the unknown id chose nothing and entry 1 was
    // chosen once by the group.
    QTest::qWait(20);
    QCOMPARE(triggered.count(), 2);
}

QTEST_GUILESS_MAIN(TestStatusNotifierItem)
#include "moc_fakewatcher.cpp"
#include "tst_statusnotifieritem.moc"
