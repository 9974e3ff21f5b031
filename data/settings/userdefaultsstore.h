#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

// A small typed key-value store kept as one JSON file. Each value keeps its type: bool, integer,
// floating point, string or data. Changes rewrite the file atomically: on the thread of a running
// application once per event-loop turn (a dragged slider makes one write, not hundreds), elsewhere
// at once. A write that fails (a full disk, a read-only folder) keeps the previous file whole.
//
// A missing file starts empty. A file that cannot be read or parsed also starts empty; it is
// first moved aside as "<file>.corrupt-<UTC timestamp>" so its content is not lost by the next write.
class UserDefaultsStore
{
public:
    enum class Type { Bool, Integer, Double, String, Data };

    // Loads `filePath` (created with its folder on the first write).
    explicit UserDefaultsStore(QString filePath);

    ~UserDefaultsStore();

    UserDefaultsStore(const UserDefaultsStore &) = delete;
    UserDefaultsStore &operator=(const UserDefaultsStore &) = delete;

    // The store of the program: "<XDG config folder>/pellarin/user-defaults.json", resolved on first use.
    static UserDefaultsStore &standard();
    static QString standardFilePath();

    QString filePath() const { return m_filePath; }

    bool contains(const QString &key) const { return m_values.contains(key); }
    QStringList keys() const;

    // The stored value, as a QVariant of bool, qlonglong, double, QString or QByteArray; invalid when absent.
    QVariant object(const QString &key) const;
    std::optional<Type> type(const QString &key) const;

    // Stores `value` under `key` and has the file written. Accepts bool, the integer types, float
    // and double, QString and QByteArray; any other kind of value is refused with a diagnostic.
    // False when the value was refused or an immediate write failed.
    bool setObject(const QString &key, const QVariant &value);
    // Stores several values with one write of the file.
    bool setObjects(const QList<std::pair<QString, QVariant>> &values);
    // As setObjects, but writes only when a value differs from what the file holds, so a start that
    // changes nothing does not rewrite the file.
    bool setObjectsIfChanged(const QList<std::pair<QString, QVariant>> &values);
    void removeObject(const QString &key);

    // Writes a change still waiting for the end of the event-loop turn now. False when that write
    // failed; the values stay in memory and go out with the next write.
    bool flush();
    bool hasPendingWrite() const { return m_writePending; }

    // Re-reads the file, dropping what is in memory.
    void reload();

private:
    enum class PutResult { Refused, Unchanged, Changed };

    PutResult put(const QString &key, const QVariant &value);
    bool store(const QList<std::pair<QString, QVariant>> &values, bool alwaysWrite);
    void load();
    void setAsideUnreadableFile(const QString &reason);
    // Writes now, or once at the end of this event-loop turn; false only for a failed immediate write.
    bool scheduleWrite();
    bool write() const;

    QString m_filePath;
    QHash<QString, QVariant> m_values;
    bool m_writePending = false;
    bool m_flushesAtQuit = false;
    // Cleared when the store goes, so a write queued for a later turn finds it gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
