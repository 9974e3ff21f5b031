// The status item on the private session bus, seen from a small fake panel watcher on a second
// connection: registration (also with a watcher that comes later), the clicks, and the icon, tool
// tip and label with their change signals.
#include "fakewatcher.h"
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
    QStringList names;
    QStringList labels;

public slots:
    void newIcon() { names.append(QStringLiteral("NewIcon")); }
    void newToolTip() { names.append(QStringLiteral("NewToolTip")); }
    void newLabel(const QString &label, const QString &guide)
    {
        names.append(QStringLiteral("XAyatanaNewLabel"));
        labels.append(label + QLatin1Char('|') + guide);
    }
};

} // namespace

class TestStatusNotifierItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void registersWhenTheWatcherAppears();
    void clicksArriveWithTheirPosition();
    void iconToolTipAndLabelAreReadAndAnnounced();

private:
    std::unique_ptr<PrivateSessionBus> m_bus;
    QVariant itemProperty(const StatusNotifierItem &item, const QString &name);
    QDBusConnection panel() const { return QDBusConnection(QStringLiteral("panel")); }
};

void TestStatusNotifierItem::initTestCase()
{
    m_bus = std::make_unique<PrivateSessionBus>();
    if (!m_bus->isRunning() || !QDBusConnection::sessionBus().isConnected())
        QSKIP("No session bus (run under dbus-run-session).");
    QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("panel"));
    QVERIFY(panel().isConnected());
}

QVariant TestStatusNotifierItem::itemProperty(const StatusNotifierItem &item, const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(item.serviceName(), StatusNotifierItem::objectPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << StatusNotifierItem::itemInterface << name;
    const QDBusMessage reply = panel().call(get, QDBus::BlockWithGui);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

void TestStatusNotifierItem::registersWhenTheWatcherAppears()
{
    StatusNotifierItem item(QStringLiteral("pellarin"));
    QVERIFY(item.publish(QDBusConnection::sessionBus()));
    QVERIFY(item.serviceName().startsWith(QStringLiteral("org.kde.StatusNotifierItem-")));
    QTest::qWait(0); // no watcher: the registration fails without harm
    QVERIFY(!item.isRegistered());

    FakeWatcher watcher(panel());
    QVERIFY(watcher.start());
    QTRY_VERIFY_WITH_TIMEOUT(item.isRegistered(), 10000);
    const QString ownName = QDBusConnection::sessionBus().baseService();
    QCOMPARE(watcher.registered, QStringList{item.serviceName() + QLatin1Char('@') + ownName});

    // The watcher goes (the panel restarts) and comes back: the item registers again.
    watcher.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!item.isRegistered(), 10000);
    QVERIFY(watcher.start());
    QTRY_VERIFY_WITH_TIMEOUT(item.isRegistered(), 10000);
    QCOMPARE(watcher.registered.size(), 2);
}

void TestStatusNotifierItem::clicksArriveWithTheirPosition()
{
    StatusNotifierItem item(QStringLiteral("pellarin"));
    QVERIFY(item.publish(QDBusConnection::sessionBus()));
    QSignalSpy activated(&item, &StatusNotifierItem::activated);
    QSignalSpy secondary(&item, &StatusNotifierItem::secondaryActivated);
    QSignalSpy context(&item, &StatusNotifierItem::contextMenuRequested);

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
    QTRY_COMPARE(context.count(), 1);
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.first(), (QVariantList{10, 20}));
    QCOMPARE(secondary.first(), (QVariantList{30, 40}));
    QCOMPARE(context.first(), (QVariantList{50, 60}));

    // No menu of its own, so the panel sends ContextMenu for the right button.
    QCOMPARE(itemProperty(item, QStringLiteral("ItemIsMenu")).toBool(), false);
}

void TestStatusNotifierItem::iconToolTipAndLabelAreReadAndAnnounced()
{
    StatusNotifierItem item(QStringLiteral("pellarin"));
    item.setIconThemePath(QStringLiteral("/tmp/icons"));
    item.setIconName(QStringLiteral("ic_clear_status"));
    item.setToolTipTitle(QStringLiteral("Radio"));
    QVERIFY(item.publish(QDBusConnection::sessionBus()));

    SignalLog log;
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
    QTRY_COMPARE(log.names, (QStringList{QStringLiteral("NewIcon"), QStringLiteral("NewToolTip"),
                                         QStringLiteral("XAyatanaNewLabel")}));
    QCOMPARE(log.labels, QStringList{QStringLiteral("Artist - Ti|MMMMMMMMMMM")});

    QCOMPARE(itemProperty(item, QStringLiteral("IconName")).toString(), QStringLiteral("ic_play"));
    QCOMPARE(itemProperty(item, QStringLiteral("XAyatanaLabel")).toString(), QStringLiteral("Artist - Ti"));
    StatusNotifierToolTip toolTip;
    itemProperty(item, QStringLiteral("ToolTip")).value<QDBusArgument>() >> toolTip;
    QCOMPARE(toolTip.title, QStringLiteral("Artist - Title"));
    QCOMPARE(toolTip.iconName, QStringLiteral("ic_play"));
}

QTEST_GUILESS_MAIN(TestStatusNotifierItem)
#include "moc_fakewatcher.cpp"
#include "tst_statusnotifieritem.moc"
