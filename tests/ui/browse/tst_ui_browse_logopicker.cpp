// The own-station form's logo comes from the desktop's own file dialog through the portal's
// FileChooser, where a portal answers; where none does, the form asks the view for Qt's dialog. A
// portal of the test's own on a private session bus.
#include "platform/portal/portalfilechooser.h"
#include "tests/app/shell/privatesessionbus.h"
#include "tests/support/testenvironment.h"
#include "ui/browse/models/ownstationformmodel.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Stands in for the desktop portal's FileChooser interface. OpenFile answers at once with a
// request path, then sends the portal's Response signal on that path 50 ms later, as a real dialog
// would. The public fields set the answer beforehand and record what was asked.
class FakeFileChooser : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    // choose answers with `file`, cancel answers with a non-zero response code, and refuse fails
    // the call itself with a D-Bus error.
    enum class Answer { choose, cancel, refuse };

    // Read when the delayed response is sent, not when OpenFile is called.
    Answer answer = Answer::choose;
    QString file; // what the listener picks
    // One entry per accepted OpenFile call. The test uses this to prove a second open sent
    // nothing.
    QStringList titles;
    // The options of the latest call only. Each call replaces them.
    QVariantMap options;

public slots:
    QDBusObjectPath OpenFile(const QString &parentWindow, const QString &title, const QVariantMap &asked)
    {
        Q_UNUSED(parentWindow);
        if (answer == Answer::refuse) {
            // A refused call returns nothing and never sends a Response, so the chooser must
            // conclude from the error alone.
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not for this program"));
            return {};
        }
        titles.append(title);
        options = asked;
        QString sender = message().service();
        // The request path is built from the caller's unique bus name. The leading ':' is dropped
        // and dots become underscores, so ":1.42" becomes "1_42". The caller's handle_token is
        // then appended, matching the path the chooser listens on.
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender +
                             QLatin1Char('/') + asked.value(QStringLiteral("handle_token")).toString();
        // The listener answers the dialog after the call has returned.
        QTimer::singleShot(50, this, [this, path, bus = connection()]() mutable {
            QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                               QStringLiteral("Response"));
            QVariantMap results;
            if (answer == Answer::choose)
                results.insert(QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(file).toString()});
            // Response code 0 means the file was chosen. Any other answer sends 1 with no "uris",
            // which the chooser should read as a cancel.
            response << uint(answer == Answer::choose ? 0 : 1) << results;
            bus.send(response);
        });
        // Returned before the timer fires, so the chooser must already be subscribed by the time
        // the signal comes.
        return QDBusObjectPath(path);
    }
};

class LogoPickerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void chooserEndsInOneAnswer_data();
    void chooserEndsInOneAnswer();
    void formTakesThePortalsPicture();
    void formAsksForItsOwnDialogWithoutAPortal();

private:
    void offerPortal(FakeFileChooser &fake);

    // The bus is created first and skipped without a daemon. Both portal tests and the form tests
    // need it.
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    QTemporaryDir m_pictures;
    QString m_logo;
    // A second connection to the private bus named "portal". The fake portal owns its service name
    // there, apart from the connection the code under test uses. It is optional so cleanup can
    // drop it.
    std::optional<QDBusConnection> m_desktop;
};

void LogoPickerTest::initTestCase()
{
    m_bus = std::make_unique<PrivateSessionBus>(PrivateSessionBus::Activation::none);
    if (!m_bus->isRunning())
        QSKIP("No dbus-daemon to start a private session bus");
    // Created after the bus, so the form and chooser write nothing into the real home.
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    // One shared 320×170 picture, used as the file the fake listener picks in every test.
    m_logo = m_pictures.filePath(QStringLiteral("logo.png"));
    QImage logo(320, 170, QImage::Format_RGB32);
    logo.fill(QColor(0x22, 0x88, 0x44));
    QVERIFY(logo.save(m_logo));
}

void LogoPickerTest::init()
{
    // Each test gets a fresh connection. So a portal registered by one test is gone for the next,
    // and the "absent" row finds no service.
    m_desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
}

void LogoPickerTest::cleanup()
{
    // Unregistering and disconnecting by name lets the next init reconnect under the same name.
    m_desktop->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    m_desktop->unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    m_desktop.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
}

void LogoPickerTest::offerPortal(FakeFileChooser &fake)
{
    // ExportAllSlots publishes OpenFile as a D-Bus method under the Q_CLASSINFO interface name.
    QVERIFY(m_desktop->registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &fake,
                                      QDBusConnection::ExportAllSlots));
    QVERIFY(m_desktop->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
}

void LogoPickerTest::chooserEndsInOneAnswer_data()
{
    QTest::addColumn<QString>("portal"); // "chooses", "cancels", "refuses" or "absent"
    QTest::addColumn<QString>("expected");
    QTest::newRow("the listener picks a file") << "chooses" << "chosen";
    QTest::newRow("the listener cancels") << "cancels" << "cancelled";
    QTest::newRow("the portal refuses") << "refuses" << "unavailable";
    QTest::newRow("no portal") << "absent" << "unavailable";
}

void LogoPickerTest::chooserEndsInOneAnswer()
{
    QFETCH(QString, portal);
    QFETCH(QString, expected);
    FakeFileChooser fake;
    fake.file = m_logo;
    // Any value other than "cancels" or "refuses", including "absent", leaves choose. For "absent"
    // the fake is simply never offered.
    fake.answer = portal == u"cancels"   ? FakeFileChooser::Answer::cancel
                  : portal == u"refuses" ? FakeFileChooser::Answer::refuse
                                         : FakeFileChooser::Answer::choose;
    if (portal != u"absent")
        offerPortal(fake);

    PortalFileChooser chooser;
    QSignalSpy chosen(&chooser, &PortalFileChooser::chosen);
    QSignalSpy cancelled(&chooser, &PortalFileChooser::cancelled);
    QSignalSpy unavailable(&chooser, &PortalFileChooser::unavailable);
    const PortalFileChooser::Filter pictures{QStringLiteral("Images"), {QStringLiteral("*.png")}, {QStringLiteral("image/png")}};
    // The start folder is passed as a file URL. The portal is expected to receive it as a byte
    // path.
    chooser.open(QStringLiteral("Choose a logo"), {pictures}, QUrl::fromLocalFile(m_pictures.path()));
    QVERIFY(chooser.isOpen());
    // A second request while one is open asks nothing.
    chooser.open(QStringLiteral("again"), {});
    // Whatever the portal does, exactly one of the three signals must arrive. The second open is
    // expected to be ignored rather than queued.
    QTRY_COMPARE(chosen.size() + cancelled.size() + unavailable.size(), 1);
    QVERIFY(!chooser.isOpen());

    if (expected == u"chosen") {
        QCOMPARE(chosen.first().first().toUrl(), QUrl::fromLocalFile(m_logo));
    } else if (expected == u"cancelled") {
        QCOMPARE(cancelled.size(), 1);
    } else {
        QCOMPARE(unavailable.size(), 1);
    }
    // Only these rows reach OpenFile. A refused call records no title and no options.
    if (portal == u"chooses" || portal == u"cancels") {
        QCOMPARE(fake.titles, QStringList{QStringLiteral("Choose a logo")});
        QVERIFY(fake.options.contains(QStringLiteral("filters")));
        QCOMPARE(fake.options.value(QStringLiteral("multiple")).toBool(), false);
        // The portal's current_folder is a NUL-terminated byte string, hence the single '\0'
        // appended to the encoded path.
        QCOMPARE(fake.options.value(QStringLiteral("current_folder")).toByteArray(),
                 QFile::encodeName(m_pictures.path()) + QByteArray(1, '\0'));
    }
    // Nothing more comes later.
    QTest::qWait(200);
    // The 200 ms wait is well past the fake's 50 ms timer, so a late second answer would show up
    // here.
    QCOMPARE(chosen.size() + cancelled.size() + unavailable.size(), 1);
}

void LogoPickerTest::formTakesThePortalsPicture()
{
    FakeFileChooser fake;
    fake.file = m_logo;
    offerPortal(fake);
    // Starts true so the check below proves openPicker actively switched it off.
    bool keepOpen = true;
    BrowseServices services;
    services.setKeepPopoverOpen = [&keepOpen](bool keep) { keepOpen = keep; };
    OwnStationFormModel form(services, nullptr);
    QSignalSpy ownPicker(&form, &OwnStationFormModel::ownPickerWanted);

    form.openPicker();
    // The popover may close on a click elsewhere while the dialog is up.
    QVERIFY(!keepOpen);
    QTRY_VERIFY(form.hasImage());
    QCOMPARE(fake.titles, QStringList{OwnStationFormModel::pickerTitle()});
    QCOMPARE(ownPicker.size(), 0);
    QCOMPARE(form.message(), QString());
}

void LogoPickerTest::formAsksForItsOwnDialogWithoutAPortal()
{
    BrowseServices services;
    OwnStationFormModel form(services, nullptr);
    QSignalSpy ownPicker(&form, &OwnStationFormModel::ownPickerWanted);
    // Nothing owns the portal name on the fresh connection, so the form falls back to asking the
    // view for its own dialog.
    form.openPicker();
    QTRY_COMPARE(ownPicker.size(), 1);
    QVERIFY(!form.hasImage());
    // The next click asks again.
    form.openPicker();
    QTRY_COMPARE(ownPicker.size(), 2);
}

QTEST_MAIN(LogoPickerTest)
#include "tst_ui_browse_logopicker.moc"
