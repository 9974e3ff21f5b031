#pragma once

#include "platform/keychain/keychain.h"

#include <QMetaType>

// A keychain that stands for the desktop's keyring, whose collection can be locked or can refuse to
// delete. Locked, it neither reads nor changes its items (libsecret answers "nothing found" and
// "nothing deleted", with no error); refusing, it reads and writes but deletes nothing.
class LockableKeychain : public MemoryKeychain
{
public:
    enum class Mode { open, locked, refusesRemoval };

    Mode mode = Mode::open;

    std::optional<QString> read(const QString &key) override
    {
        return mode == Mode::locked ? std::nullopt : MemoryKeychain::read(key);
    }
    bool write(const QString &key, const QString &value) override
    {
        return mode != Mode::locked && MemoryKeychain::write(key, value);
    }
    bool remove(const QString &key) override { return mode == Mode::open && MemoryKeychain::remove(key); }
    bool ensureRemoved(const QString &key) override
    {
        remove(key);
        return !holds(key);
    }
    bool isSessionOnly() const override { return false; }

    // What the keyring holds, whatever its mode.
    bool holds(const QString &key) const { return keys().contains(key); }
};

Q_DECLARE_METATYPE(LockableKeychain::Mode)
