// GLib's headers use `signals` as a name, which Qt defines as a keyword: they come first.
// clang-format off
#include <libsecret/secret.h>

#include "platform/keychain/secretservicekeychain.h"
#include "data/util/diagnostics.h"
// clang-format on

namespace {

// Items are found by two string attributes, service and account. The entry with a null name ends
// the attribute list, and the trailing zero and nulls fill the schema's flags and reserved fields.
const SecretSchema *passwordSchema()
{
    static const SecretSchema schema = {
        "app.pellarin.Password",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// Takes a GError (and frees it); the message, or empty text when there was none.
QString takeMessage(GError *error)
{
    // No GError means success and yields empty text, which every caller reads as success. A
    // failure with an empty message still gets fallback text, so m_lastError is non-empty exactly
    // when an error was reported.
    if (!error)
        return {};
    QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    return message.isEmpty() ? QStringLiteral("unknown Secret Service error") : message;
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(QString service, QString collection)
    : m_service(std::move(service))
    , m_collection(std::move(collection))
{}

std::optional<QString> SecretServiceKeychain::read(const QString &key)
{
    const QByteArray service = m_service.toUtf8();
    const QByteArray account = key.toUtf8();
    GError *error = nullptr;
    // This blocks on the service with no cancellable. m_lastError is overwritten on every call, so
    // it describes only the latest operation.
    gchar *secret = secret_password_lookup_sync(passwordSchema(), nullptr, &error, "service",
                                                service.constData(), "account", account.constData(), nullptr);
    m_lastError = takeMessage(error);
    // A null secret with no error means nothing is stored under the key; with an error it means
    // the lookup failed, and lastError() tells the two apart.
    if (!secret)
        return std::nullopt;
    QString value = QString::fromUtf8(secret);
    secret_password_free(secret);
    return value;
}

bool SecretServiceKeychain::write(const QString &key, const QString &value)
{
    const QByteArray service = m_service.toUtf8();
    const QByteArray account = key.toUtf8();
    // For example, service "A" and key "b" give the label "A: b".
    const QByteArray label = (m_service + QStringLiteral(": ") + key).toUtf8();
    const QByteArray secret = value.toUtf8();
    const QByteArray collection = m_collection.toUtf8();
    GError *error = nullptr;
    const gboolean stored = secret_password_store_sync(
        passwordSchema(), collection.constData(), label.constData(), secret.constData(), nullptr, &error,
        "service", service.constData(), "account", account.constData(), nullptr);
    m_lastError = takeMessage(error);
    return stored && m_lastError.isEmpty();
}

bool SecretServiceKeychain::remove(const QString &key)
{
    const QByteArray service = m_service.toUtf8();
    const QByteArray account = key.toUtf8();
    GError *error = nullptr;
    const gboolean removed =
        secret_password_clear_sync(passwordSchema(), nullptr, &error, "service", service.constData(),
                                   "account", account.constData(), nullptr);
    m_lastError = takeMessage(error);
    return removed && m_lastError.isEmpty();
}

bool SecretServiceKeychain::ensureRemoved(const QString &key)
{
    remove(key);
    if (!m_lastError.isEmpty())
        return false;
    // hasItem() gives none when the search failed, and none compared with false is false. So the
    // result is true only when a search succeeded and found nothing.
    return hasItem(key) == false;
}

std::optional<bool> SecretServiceKeychain::hasItem(const QString &key)
{
    const QByteArray service = m_service.toUtf8();
    const QByteArray account = key.toUtf8();
    GError *error = nullptr;
    // Without SECRET_SEARCH_UNLOCK: locked items are listed too, and nobody is asked to unlock.
    GList *items =
        secret_password_search_sync(passwordSchema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                    service.constData(), "account", account.constData(), nullptr);
    m_lastError = takeMessage(error);
    // The list is freed before the error test, so it is released on failure too.
    const bool found = items != nullptr;
    g_list_free_full(items, g_object_unref);
    if (!m_lastError.isEmpty())
        return std::nullopt;
    return found;
}

bool SecretServiceKeychain::isServiceRunning()
{
    GError *error = nullptr;
    // Asks the session bus daemon whether the Secret Service's name has an owner, waiting at most
    // 5000 ms. Failing to reach the bus or to get a reply counts as not running.
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        takeMessage(error);
        return false;
    }
    GVariant *reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        takeMessage(error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

SessionKeychain::SessionKeychain(std::unique_ptr<SecretServiceKeychain> secretService)
    : m_secretService(std::move(secretService))
{}

// Once any Secret Service call leaves an error, m_inMemory is set for good, and read, write and
// remove skip the service from then on. Because they call this only while it is false, the warning
// is printed once.
bool SessionKeychain::fellBackAfterFailure()
{
    if (m_secretService->lastError().isEmpty())
        return false;
    m_inMemory = true;
    printWarning(QStringLiteral("Keychain: the Secret Service did not answer (%1); account and Last.fm "
                                "secrets are kept in memory until the program ends")
                     .arg(m_secretService->lastError()));
    return true;
}

std::optional<QString> SessionKeychain::read(const QString &key)
{
    if (m_inMemory)
        return m_memory.read(key);
    std::optional<QString> value = m_secretService->read(key);
    // At the first failure m_memory holds nothing yet, since it is written only after a fall-back,
    // so this read yields none.
    return fellBackAfterFailure() ? m_memory.read(key) : value;
}

bool SessionKeychain::write(const QString &key, const QString &value)
{
    if (m_inMemory)
        return m_memory.write(key, value);
    const bool written = m_secretService->write(key, value);
    // The value goes to memory instead, so later reads in this session still find it.
    return fellBackAfterFailure() ? m_memory.write(key, value) : written;
}

bool SessionKeychain::remove(const QString &key)
{
    if (m_inMemory)
        return m_memory.remove(key);
    const bool removed = m_secretService->remove(key);
    return fellBackAfterFailure() ? m_memory.remove(key) : removed;
}

bool SessionKeychain::ensureRemoved(const QString &key)
{
    // Cleared first in either mode, since a value may sit in memory from after a fall-back.
    m_memory.remove(key);
    // The service is asked even after a fall-back: it may hold the item from an earlier run, and
    // it may answer again by now. When it does not, nobody can say the item is gone.
    const bool removed = m_secretService->ensureRemoved(key);
    // Checked only while still using the service, so a failure here also switches later calls to
    // memory without printing the warning twice.
    if (!m_inMemory)
        fellBackAfterFailure();
    return removed;
}
