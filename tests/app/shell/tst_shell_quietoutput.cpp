// What the program writes to its output, which a desktop session keeps in its journal: the diagnostic
// lines (request command lines, whole requests and replies, the debug lines of the account, the
// views and the files) only when asked for, through the category
// "pellarin.diagnostics"; its warnings always. In this process and in the program itself, started
// plainly, with --verbose and with QT_LOGGING_RULES.
#include "app/views/models/tabmenumodel.h"
#include "data/net/httpsession.h"
#include "data/util/diagnostics.h"
#include "data/util/filemanagerhelper.h"
#include "fakewatcher.h"
#include "localbackend/localbackend.h"
#include "platform/keychain/keychain.h"
#include "privatesessionbus.h"
#include "services/account/profilemanager.h"
#include "services/stations/radiocountrylistmanager.h"
#include "tests/support/capturedoutput.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Each run signs up an account of its own.
const QString usernamePrefix = QStringLiteral("Journal.Listener");
const QString password = QStringLiteral("never-printed-9f2");
const QByteArray warningLine = "A failure the journal keeps";

// Lines of several kinds, each from its own part of the program.
const QList<QByteArray> diagnosticMarks{
    "curl",                 // a request's command line
    "/users/signup",        // the request itself
    "Switzerland",          // a whole reply body (the country list)
    "###relogin",           // a debug line of the account
    "Selection : 1",        // a debug line of the tab bar
    "Файл успешно записан", // a debug line of the shared files
};

QStringList marksIn(const QByteArray &printed)
{
    QStringList found;
    for (const QByteArray &mark : diagnosticMarks) {
        if (printed.contains(mark))
            found.append(QString::fromUtf8(mark));
    }
    return found;
}

QStringList allMarks()
{
    QStringList marks;
    for (const QByteArray &mark : diagnosticMarks)
        marks.append(QString::fromUtf8(mark));
    return marks;
}

} // namespace

class TestShellQuietOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void linesFollowTheCategory_data();
    void linesFollowTheCategory();
    void programIsQuietUnlessAsked_data();
    void programIsQuietUnlessAsked();
    void cleanup() { setDiagnosticsEnabled(false); }

private:
    void runScenario();

    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    localbackend::LocalBackend m_backend;
    MemoryKeychain m_keychain;
};

void TestShellQuietOutput::initTestCase()
{
    // Before anything touches the session bus: the program's runs use it too.
    m_bus = std::make_unique<PrivateSessionBus>();
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    QVERIFY(m_backend.listen());
}

void TestShellQuietOutput::runScenario()
{
    HTTPSession session(HTTPSession::Configuration{m_backend.baseUrl()});
    ProfileManager::Dependencies dependencies;
    dependencies.session = &session;
    dependencies.keychain = &m_keychain;
    dependencies.backendBaseUrl = m_backend.baseUrl();
    ProfileManager account(dependencies);
    static int runs = 0;
    account.signup(usernamePrefix + QString::number(++runs), password);
    QTRY_COMPARE(account.stateKind(), ProfileManager::StateKind::complete);
    const qsizetype asked = m_backend.requests(localbackend::Endpoint::Me).size();
    account.relogin();
    QTRY_VERIFY(m_backend.requests(localbackend::Endpoint::Me).size() > asked);

    RadioCountryListManager countries(session, QStringLiteral("ch"));
    QTRY_COMPARE(countries.state(), RadioCountryListManager::StateData::success);

    TabMenuModel tabs;
    tabs.tap(1);
    FileManagerHelper(QStringLiteral("group.test.output")).write(QStringLiteral("marker"), QStringLiteral("marker"));
    printWarning(QString::fromUtf8(warningLine));
}

void TestShellQuietOutput::linesFollowTheCategory_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("off, as by default") << false;
    QTest::newRow("on") << true;
}

void TestShellQuietOutput::linesFollowTheCategory()
{
    QFETCH(bool, enabled);
    setDiagnosticsEnabled(enabled);
    const QByteArray printed = TestSupport::printedBy([this] { runScenario(); });
    if (QTest::currentTestFailed()) {
        qInfo("%s", printed.constData());
        return;
    }

    const QStringList expected = enabled ? allMarks() : QStringList();
    QVERIFY2(marksIn(printed) == expected,
             qPrintable(marksIn(printed).join(QStringLiteral(", ")) + QStringLiteral("\n") + QString::fromUtf8(printed)));
    QVERIFY2(!printed.contains(password.toUtf8()), printed.constData());
    // Warnings stay on either way.
    QCOMPARE(printed.count(warningLine), 1);
}

void TestShellQuietOutput::programIsQuietUnlessAsked_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("diagnostics");

    QTest::newRow("plain start") << QStringList() << QString() << false;
    QTest::newRow("--verbose") << QStringList{QStringLiteral("--verbose")} << QString() << true;
    QTest::newRow("QT_LOGGING_RULES") << QStringList() << QStringLiteral("pellarin.diagnostics.debug=true") << true;
}

void TestShellQuietOutput::programIsQuietUnlessAsked()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, rules);
    QFETCH(bool, diagnostics);

    QVERIFY(m_bus->isRunning());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        QSKIP("No session bus (run under dbus-run-session).");
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../app/pellarin");
    if (!QFile::exists(program))
        QSKIP("The program is not built.");
    FakeWatcher watcher(bus);
    QVERIFY(watcher.start());

    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral("data"));
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = TestSupport::programEnvironment(home.path(), data, m_backend.baseUrl());
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (!rules.isEmpty())
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules);

    QProcess pellarin;
    pellarin.setProcessEnvironment(environment);
    pellarin.start(program, arguments);
    QVERIFY(pellarin.waitForStarted());
    // At start the program writes the favourites' marker file (and says so in a diagnostic line)
    // and asks the backend for the update check; then it is up, with its item on the panel.
    const QString marker = data + QStringLiteral("/group.com.quenby/quenby.quenby");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.registered.size() == 1, 20000);
    pellarin.terminate();
    QTRY_VERIFY_WITH_TIMEOUT(pellarin.state() == QProcess::NotRunning, 20000);
    const QByteArray printed = pellarin.readAllStandardOutput() + pellarin.readAllStandardError();
    QCOMPARE(pellarin.exitCode(), 0);

    if (diagnostics) {
        QVERIFY2(printed.contains("Файл успешно записан"), printed.constData());
        QVERIFY2(printed.contains("pellarin.diagnostics"), printed.constData());
    } else {
        QVERIFY2(!printed.contains("Файл успешно записан"), printed.constData());
        QVERIFY2(!printed.contains("pellarin.diagnostics"), printed.constData());
        QVERIFY2(!printed.contains("curl"), printed.constData());
    }
}

QTEST_MAIN(TestShellQuietOutput)
#include "moc_fakewatcher.cpp"
#include "tst_shell_quietoutput.moc"
