// GLib's headers use `signals` as a name, which Qt defines as a keyword: they come first.
// clang-format off
#include <gio/gio.h>

#include "platform/keychain/secretservicekeychain.h"
// clang-format on

#include <QTest>

namespace {

// A collection of its own on the test keyring, made, locked and unlocked with a master password
// through gnome-keyring's interface for that (the standard one would ask through a prompt).
class TestCollection
{
public:
    TestCollection()
        : m_bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
    {}
    ~TestCollection()
    {
        if (!m_path.isEmpty())
            call(m_path, "org.freedesktop.Secret.Collection", "Delete", nullptr, "(o)");
        if (m_bus)
            g_object_unref(m_bus);
    }

    // False (with the service's message in `error`) when the keyring cannot make one.
    bool create(QString *error)
    {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                              g_variant_new_string("pellarin test"));
        GVariant *reply = call(serviceObject, internalInterface, "CreateWithMasterPassword",
                               g_variant_new("(a{sv}@(oayays))", &properties, masterSecret()), "(o)", error);
        if (!reply)
            return false;
        const gchar *path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        m_path = QString::fromUtf8(path);
        g_variant_unref(reply);
        return true;
    }
    QString path() const { return m_path; }

    bool lock()
    {
        const QByteArray path = m_path.toUtf8();
        const gchar *objects[] = {path.constData(), nullptr};
        return release(call(serviceObject, "org.freedesktop.Secret.Service", "Lock",
                            g_variant_new("(^ao)", objects), "(aoo)"));
    }
    bool unlock()
    {
        return release(call(serviceObject, internalInterface, "UnlockWithMasterPassword",
                            g_variant_new("(o@(oayays))", m_path.toUtf8().constData(), masterSecret()),
                            "()"));
    }

private:
    static constexpr const char *serviceObject = "/org/freedesktop/secrets";
    static constexpr const char *internalInterface =
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";

    GVariant *call(const QString &object, const char *interface, const char *method, GVariant *arguments,
                   const char *replyType, QString *error = nullptr)
    {
        if (!m_bus)
            return nullptr;
        GError *failure = nullptr;
        GVariant *reply = g_dbus_connection_call_sync(
            m_bus, "org.freedesktop.secrets", object.toUtf8().constData(), interface, method, arguments,
            G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
        if (failure) {
            if (error)
                *error = QString::fromUtf8(failure->message);
            g_error_free(failure);
        }
        return reply;
    }
    static bool release(GVariant *reply)
    {
        if (reply)
            g_variant_unref(reply);
        return reply != nullptr;
    }

    // The master password as a secret of a "plain" session, which carries it as it is.
    GVariant *masterSecret()
    {
        if (m_session.isEmpty()) {
            GVariant *reply = call(serviceObject, "org.freedesktop.Secret.Service", "OpenSession",
                                   g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
            if (reply) {
                const gchar *session = nullptr;
                g_variant_get(reply, "(v&o)", nullptr, &session);
                m_session = QString::fromUtf8(session);
                g_variant_unref(reply);
            }
        }
        static const char password[] = "pellarin test collection";
        return g_variant_new("(o@ay@ays)", m_session.isEmpty() ? "/" : m_session.toUtf8().constData(),
                             g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                             g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, sizeof password - 1, 1),
                             "text/plain");
    }

    GDBusConnection *m_bus = nullptr;
    QString m_path;
    QString m_session;
};

} // namespace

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
    void lockedCollectionKeepsItsItemsAndSaysSo();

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

void SecretServiceTest::lockedCollectionKeepsItsItemsAndSaysSo()
{
    TestCollection collection;
    QString error;
    if (!collection.create(&error))
        QSKIP(qPrintable(QStringLiteral("The keyring makes no collection without a prompt: ") + error));
    const QString key = QStringLiteral("radio_app_password");
    SecretServiceKeychain keychain(m_service, collection.path());
    QVERIFY2(keychain.write(key, QStringLiteral("pw")), qPrintable(keychain.lastError()));
    QVERIFY(collection.lock());

    // libsecret deletes only unlocked items and says no more than "nothing deleted".
    QVERIFY(!keychain.remove(key));
    QCOMPARE(keychain.lastError(), QString());
    QVERIFY(!keychain.ensureRemoved(key));
    SessionKeychain session(std::make_unique<SecretServiceKeychain>(m_service));
    QVERIFY(!session.ensureRemoved(key));
    QVERIFY(!session.isSessionOnly());

    QVERIFY(collection.unlock());
    QVERIFY(keychain.ensureRemoved(key));
    QCOMPARE(keychain.read(key), std::nullopt);
    // Nothing there is nothing to remove.
    QVERIFY(keychain.ensureRemoved(key));
}

QTEST_GUILESS_MAIN(SecretServiceTest)
#include "tst_platform_secretservice.moc"
