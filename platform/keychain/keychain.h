#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

// Where the program keeps its secrets (the account's user name and password, the Last.fm session):
// text values stored by key. Every operation is synchronous and runs on the caller's thread.
class Keychain
{
public:
    virtual ~Keychain() = default;

    // The value stored under `key`, or none.
    virtual std::optional<QString> read(const QString &key) = 0;
    // Stores `value` under `key`, replacing what was there. False when it could not be stored.
    virtual bool write(const QString &key, const QString &value) = 0;
    // Deletes the value under `key`. False when nothing was deleted.
    virtual bool remove(const QString &key) = 0;
    // Deletes the value under `key` and makes sure that none stays behind: true when no value is
    // stored under `key` any more (deleted now, or there was none), false when one may still be
    // (a locked collection, a Secret Service that did not answer). Sign-out relies on this.
    virtual bool ensureRemoved(const QString &key);
    // True when the values live in memory for this session only and go when the program ends.
    virtual bool isSessionOnly() const { return false; }

    // The keychain of the program, made on first use: the desktop's Secret Service, or memory for
    // the session when none answers (see SessionKeychain). PELLARIN_KEYCHAIN=memory in the
    // environment keeps everything in memory from the start (the test suite sets it).
    static Keychain &shared();
    // Replaces the program's keychain (tests); null goes back to the default one.
    static void setShared(std::shared_ptr<Keychain> keychain);
};

// Values held in memory only; nothing outlives the object.
class MemoryKeychain : public Keychain
{
public:
    std::optional<QString> read(const QString &key) override;
    bool write(const QString &key, const QString &value) override;
    bool remove(const QString &key) override;
    bool isSessionOnly() const override { return true; }

    QList<QString> keys() const { return m_values.keys(); }

private:
    QHash<QString, QString> m_values;
};
