#include "platform/keychain/secretservicekeychain.h"

#include <QTest>

// Stores, reads, replaces and removes items through the desktop's Secret Service. The test command
// (scripts/test.sh) starts an unlocked keyring on its private session bus; without one the test is skipped.
class SecretServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void storesReadsReplacesAndRemoves();
    void sessionKeychainStaysWithTheService();

private:
    // A service name of its own, so a developer's real items are never touched.
    const QString m_service = QStringLiteral("pellarin-test-%1").arg(QCoreApplication::applicationPid());
};

void SecretServiceTest::initTestCase()
{
    if (!SecretServiceKeychain::isServiceRunning())
        QSKIP("No Secret Service (org.freedesktop.secrets) on the session bus; scripts/test.sh starts one");
}

void SecretServiceTest::cleanup()
{
    SecretServiceKeychain keychain(m_service);
    keychain.remove(QStringLiteral("radio_app_lastfm_session"));
    keychain.remove(QStringLiteral("radio_app_username"));
}

void SecretServiceTest::storesReadsReplacesAndRemoves()
{
    SecretServiceKeychain keychain(m_service);
    const QString key = QStringLiteral("radio_app_lastfm_session");
    QCOMPARE(keychain.read(key), std::nullopt);
    QCOMPARE(keychain.lastError(), QString());

    QVERIFY2(keychain.write(key, QStringLiteral("first ключ")), qPrintable(keychain.lastError()));
    QVERIFY(keychain.write(QStringLiteral("radio_app_username"), QStringLiteral("other item")));
    QVERIFY(keychain.write(key, QStringLiteral("second ключ")));
    // A fresh object finds what the first stored: the values live in the service, not in the object.
    SecretServiceKeychain reader(m_service);
    QCOMPARE(reader.read(key), std::optional<QString>(QStringLiteral("second ключ")));
    QCOMPARE(reader.read(QStringLiteral("radio_app_username")), std::optional<QString>("other item"));
    // Another program's items with the same account name are separate.
    QCOMPARE(SecretServiceKeychain(m_service + QStringLiteral("-other")).read(key), std::nullopt);

    QVERIFY(keychain.remove(key));
    QCOMPARE(reader.read(key), std::nullopt);
    QVERIFY(!keychain.remove(key));
    QCOMPARE(keychain.lastError(), QString());
    QCOMPARE(reader.read(QStringLiteral("radio_app_username")), std::optional<QString>("other item"));
}

void SecretServiceTest::sessionKeychainStaysWithTheService()
{
    SessionKeychain keychain(std::make_unique<SecretServiceKeychain>(m_service));
    QVERIFY(keychain.write(QStringLiteral("radio_app_username"), QStringLiteral("anna")));
    QVERIFY(!keychain.isKeepingInMemory());
    QCOMPARE(SecretServiceKeychain(m_service).read(QStringLiteral("radio_app_username")),
             std::optional<QString>("anna"));
}

QTEST_GUILESS_MAIN(SecretServiceTest)
#include "tst_platform_secretservice.moc"
