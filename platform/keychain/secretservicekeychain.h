#pragma once

#include "platform/keychain/keychain.h"

#include <QString>

// The desktop's Secret Service (org.freedesktop.secrets) through libsecret. Each value is one
// password item in the default collection with the attributes "service" (the program's name) and
// "account" (exactly the key). Writing replaces an item with the same attributes.
//
// Failures are not hidden: lastError() tells why the last call failed (empty after a success, and
// after a read or delete that found nothing). A locked collection is no failure of the service:
// libsecret leaves its items alone and says only that it deleted nothing, so ensureRemoved() looks
// for what is left, locked or not.
class SecretServiceKeychain : public Keychain
{
public:
    static constexpr const char *defaultService = "pellarin";

    // New items go to `collection` (an alias or a collection's object path); reads and deletes
    // find the program's items in every collection.
    explicit SecretServiceKeychain(QString service = QString::fromLatin1(defaultService),
                                   QString collection = QStringLiteral("default"));

    std::optional<QString> read(const QString &key) override;
    bool write(const QString &key, const QString &value) override;
    bool remove(const QString &key) override;
    bool ensureRemoved(const QString &key) override;

    QString lastError() const { return m_lastError; }

    // True when some process owns the Secret Service's name on the session bus right now
    // (a service that could only be started on demand does not count).
    static bool isServiceRunning();

private:
    // Whether an item for `key` is stored, locked or not; none when the service did not answer.
    std::optional<bool> hasItem(const QString &key);

    QString m_service;
    QString m_collection;
    QString m_lastError;
};

// The program's keychain: the Secret Service while it answers. When a call to it fails, the values
// are kept in memory for the rest of the session instead, and one diagnostic line says so. Nothing
// is ever written to a plain file.
class SessionKeychain : public Keychain
{
public:
    explicit SessionKeychain(
        std::unique_ptr<SecretServiceKeychain> secretService = std::make_unique<SecretServiceKeychain>());

    std::optional<QString> read(const QString &key) override;
    bool write(const QString &key, const QString &value) override;
    bool remove(const QString &key) override;
    bool ensureRemoved(const QString &key) override;
    bool isSessionOnly() const override { return m_inMemory; }

    bool isKeepingInMemory() const { return m_inMemory; }

private:
    // Switches to memory for good when the Secret Service's last call failed; true when it did.
    bool fellBackAfterFailure();

    std::unique_ptr<SecretServiceKeychain> m_secretService;
    MemoryKeychain m_memory;
    bool m_inMemory = false;
};
