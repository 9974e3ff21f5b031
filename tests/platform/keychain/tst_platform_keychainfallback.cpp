/*
 * Checks the keychain's fallback when no Secret Service answers: the plain memory store, the
 * session keychain, which then keeps values in memory, and the shared keychain chosen from the
 * environment. initTestCase points the session bus at a path that does not exist before any test
 * makes a keychain.
 */
#include "platform/keychain/keychain.h"
#include "platform/keychain/secretservicekeychain.h"
#include "tests/support/capturedoutput.h"
#include "tests/support/testenvironment.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>

// With no Secret Service to answer, the keychain keeps values in memory for the session, says so
// once and writes nothing to disk.
class KeychainFallbackTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void memoryKeychainStoresByKey();
    void noSecretServiceKeepsValuesInMemoryAndSaysSoOnce();
    void sharedKeychainFollowsTheEnvironment();
};

void KeychainFallbackTest::initTestCase()
{
    // A bus that is not there: every Secret Service call fails at once.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pellarin-test-bus");
}

void KeychainFallbackTest::memoryKeychainStoresByKey()
{
    MemoryKeychain keychain;
    QCOMPARE(keychain.read("a"), std::nullopt);
    // A second write to the same key replaces the value, as the read of "2" shows.
    QVERIFY(keychain.write("a", "1"));
    QVERIFY(keychain.write("a", "2"));
    QVERIFY(keychain.write("b", "3"));
    QCOMPARE(keychain.read("a"), std::optional<QString>("2"));
    QVERIFY(keychain.remove("a"));
    // remove is true only when something was there, so removing "a" twice gives false the second
    // time while "b" stays.
    QVERIFY(!keychain.remove("a"));
    QCOMPARE(keychain.read("a"), std::nullopt);
    QCOMPARE(keychain.read("b"), std::optional<QString>("3"));
}

void KeychainFallbackTest::noSecretServiceKeepsValuesInMemoryAndSaysSoOnce()
{
    // A home directory of the test's own, searched below for the secret.
    TestSupport::IsolatedHome home;
    const QString secret = QStringLiteral("s3cret-session-key");
    QByteArray printed;
    bool written = false;
    std::optional<QString> readBack;
    std::optional<QString> afterRemove;
    bool inMemory = false;
    {
        TestSupport::CapturedOutput output;
        SessionKeychain keychain;
        written = keychain.write(QStringLiteral("radio_app_lastfm_session"), secret);
        readBack = keychain.read(QStringLiteral("radio_app_lastfm_session"));
        keychain.write(QStringLiteral("radio_app_lastfm_user"), QStringLiteral("anna"));
        keychain.remove(QStringLiteral("radio_app_lastfm_session"));
        afterRemove = keychain.read(QStringLiteral("radio_app_lastfm_session"));
        inMemory = keychain.isKeepingInMemory();
        printed = output.takeText();
    }
    QVERIFY(written);
    QCOMPARE(readBack, std::optional<QString>(secret));
    QCOMPARE(afterRemove, std::nullopt);
    QVERIFY(inMemory);
    // Said exactly once, though two writes and a remove went through.
    QCOMPARE(printed.count("kept in memory"), 1);
    QVERIFY(!printed.contains(secret.toUtf8()));

    // Every file, hidden ones too, in every subdirectory, must not hold the secret's UTF-8 bytes.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains(secret.toUtf8()), qPrintable(file.fileName()));
    }
}

void KeychainFallbackTest::sharedKeychainFollowsTheEnvironment()
{
    // The suite runs with PELLARIN_KEYCHAIN=memory; the shared keychain is then a plain memory one.
    qputenv("PELLARIN_KEYCHAIN", "memory");
    // Clearing the shared instance makes shared() choose again, now under the variable just set.
    Keychain::setShared(nullptr);
    QVERIFY(dynamic_cast<MemoryKeychain *>(&Keychain::shared()));
    auto replacement = std::make_shared<MemoryKeychain>();
    Keychain::setShared(replacement);
    QCOMPARE(&Keychain::shared(), replacement.get());
    // Cleared again so the replacement does not stay shared after this test.
    Keychain::setShared(nullptr);
}

QTEST_GUILESS_MAIN(KeychainFallbackTest)
#include "tst_platform_keychainfallback.moc"
