#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <optional>

// A small typed key-value store kept as one JSON file. Each value keeps its type: bool, integer,
// floating point, string or data. Every change rewrites the file atomically.
//
// A missing file starts empty. A file that cannot be read or parsed also starts empty; it is
// first moved aside as "<file>.corrupt-<UTC timestamp>" so its content is not lost by the next write.
class UserDefaultsStore
{
public:
    enum class Type { Bool, Integer, Double, String, Data };

    // Loads `filePath` (created with its folder on the first write).
    explicit UserDefaultsStore(QString filePath);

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

    // Stores `value` under `key` and writes the file. Accepts bool, the integer types, float and
    // double, QString and QByteArray; any other kind of value is refused with a diagnostic.
    bool setObject(const QString &key, const QVariant &value);
    // Stores several values with one write of the file.
    bool setObjects(const QList<std::pair<QString, QVariant>> &values);
    void removeObject(const QString &key);

    // Re-reads the file, dropping what is in memory.
    void reload();

private:
    bool put(const QString &key, const QVariant &value);
    void load();
    void setAsideUnreadableFile(const QString &reason);
    bool write() const;

    QString m_filePath;
    QHash<QString, QVariant> m_values;
};
