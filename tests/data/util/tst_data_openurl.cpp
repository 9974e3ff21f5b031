// Links open through the desktop portal, so an address (Last.fm's approval page carries the API key
// and a pending token) never shows on a command line; xdg-open gets it only when no portal answers.
// A portal of the test's own on a private session bus, and an xdg-open of its own on the PATH.
#include "data/util/openurl.h"
#include "tests/app/shell/privatesessionbus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Answers OpenURI on the private bus: it records each uri, or, when refuses is set, replies
// AccessDenied. QDBusContext is what lets the slot send that error.
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")

public:
    bool refuses = false;
    QStringList opened;

public slots:
    QDBusObjectPath OpenURI(const QString &parentWindow, const QString &uri, const QVariantMap &options)
    {
        Q_UNUSED(parentWindow);
        Q_UNUSED(options);
        if (refuses) {
            // After sendErrorReply the caller sees AccessDenied, and the empty path returned here
            // is not sent.
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not for this program"));
            return {};
        }
        opened.append(uri);
        // A request path as the reply counts as acceptance; no object is registered there.
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/t"));
    }
};

class OpenUrlTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void opensThroughThePortalWhereItAnswers_data();
    void opensThroughThePortalWhereItAnswers();

private:
    QStringList xdgOpenCalls() const;

    std::unique_ptr<PrivateSessionBus> m_bus;
    QTemporaryDir m_bin;
};

void OpenUrlTest::initTestCase()
{
    m_bus = std::make_unique<PrivateSessionBus>(PrivateSessionBus::Activation::none);
    if (!m_bus->isRunning())
        QSKIP("No dbus-daemon to start a private session bus");
    QFile script(m_bin.filePath(QStringLiteral("xdg-open")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Each argument is appended on its own line to xdg-open.calls beside the script ($0.calls),
    // where xdgOpenCalls reads it back.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.calls\"\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Prepending puts this xdg-open ahead of any other on the PATH.
    qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + qgetenv("PATH"));
    resetURLOpener();
}

QStringList OpenUrlTest::xdgOpenCalls() const
{
    QFile calls(m_bin.filePath(QStringLiteral("xdg-open.calls")));
    if (!calls.open(QIODevice::ReadOnly))
        return {};
    // A missing file means xdg-open never ran.
    return QString::fromUtf8(calls.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void OpenUrlTest::opensThroughThePortalWhereItAnswers_data()
{
    QTest::addColumn<QString>("portal"); // "answers", "refuses" or "absent"
    QTest::addColumn<bool>("throughPortal");

    QTest::newRow("the portal answers") << "answers" << true;
    QTest::newRow("the portal refuses") << "refuses" << false;
    QTest::newRow("no portal") << "absent" << false;
}

void OpenUrlTest::opensThroughThePortalWhereItAnswers()
{
    QFETCH(QString, portal);
    QFETCH(bool, throughPortal);

    // The file is cleared so each row counts only its own calls.
    QFile::remove(m_bin.filePath(QStringLiteral("xdg-open.calls")));
    const QString connectionName = QStringLiteral("portal");
    QDBusConnection desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    FakePortal fake;
    fake.refuses = portal == u"refuses";
    // For "absent" nothing is registered, so no service answers the call.
    if (portal != u"absent") {
        QVERIFY(desktop.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &fake,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    // The query with & and several parameters checks that the address arrives whole.
    const QString address = QStringLiteral("http://127.0.0.1:9/api/auth/?api_key=KEY&token=PENDING");
    openURLString(address);
    if (throughPortal) {
        // QTRY waits because the portal call can arrive after openURLString returns.
        QTRY_COMPARE(fake.opened, QStringList{address});
        QTest::qWait(300); // time enough for an xdg-open that should not come
        QCOMPARE(xdgOpenCalls(), QStringList());
    } else {
        // A refusing or absent portal both fall back to xdg-open; a refusing fake returns before
        // recording anything.
        QTRY_COMPARE(xdgOpenCalls(), QStringList{address});
        QCOMPARE(fake.opened, QStringList());
    }

    // Dropping the service, object and connection lets the next row start without a portal.
    desktop.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    desktop.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    QDBusConnection::disconnectFromBus(connectionName);
}

QTEST_GUILESS_MAIN(OpenUrlTest)
#include "tst_data_openurl.moc"
