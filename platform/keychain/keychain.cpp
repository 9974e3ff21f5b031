/*
 * Keeps one program-wide keychain in a function-local shared_ptr that shared() makes on first use:
 * a MemoryKeychain when PELLARIN_KEYCHAIN is "memory", otherwise a SessionKeychain. setShared()
 * replaces it, and passing null makes the next shared() build the default again. MemoryKeychain
 * stores its values in a QHash.
 */
#include "platform/keychain/keychain.h"

#include "platform/keychain/secretservicekeychain.h"

#include <QtGlobal>

namespace {

std::shared_ptr<Keychain> &sharedKeychain()
{
    static std::shared_ptr<Keychain> keychain;
    return keychain;
}

std::shared_ptr<Keychain> makeDefaultKeychain()
{
    if (qEnvironmentVariable("PELLARIN_KEYCHAIN") == QLatin1String("memory"))
        return std::make_shared<MemoryKeychain>();
    return std::make_shared<SessionKeychain>();
}

} // namespace

Keychain &Keychain::shared()
{
    std::shared_ptr<Keychain> &keychain = sharedKeychain();
    if (!keychain)
        keychain = makeDefaultKeychain();
    return *keychain;
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain)
{
    sharedKeychain() = std::move(keychain);
}

bool Keychain::ensureRemoved(const QString &key)
{
    // remove()'s result is not used, because false there may only mean that nothing was stored;
    // the answer comes from reading the key back.
    remove(key);
    return !read(key).has_value();
}

std::optional<QString> MemoryKeychain::read(const QString &key)
{
    const auto found = m_values.constFind(key);
    return found == m_values.cend() ? std::nullopt : std::optional<QString>(*found);
}

bool MemoryKeychain::write(const QString &key, const QString &value)
{
    m_values.insert(key, value);
    return true;
}

bool MemoryKeychain::remove(const QString &key)
{
    return m_values.remove(key) > 0;
}
