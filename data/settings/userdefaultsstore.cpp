/*
 * Keeps typed user settings in memory and mirrors them to one JSON file. Each setter passes every
 * value through put, which refuses unsupported kinds, normalises the rest and detects real
 * changes; store then asks scheduleWrite for at most one write. On the application's thread that
 * write is queued for the end of the event-loop turn and also hooked to aboutToQuit; elsewhere it
 * happens at once. write encodes every entry and swaps the file in through QSaveFile. load decodes
 * the file at construction and on reload, and a file it cannot read is renamed aside before
 * anything overwrites it.
 */
#include "data/settings/userdefaultsstore.h"

#include "data/util/diagnostics.h"
#include "data/util/privatefiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

namespace {

// Written into each file's "format" field; load reads only "values" and does not look at it.
constexpr int kFormatVersion = 1;

// The settings may hold the Last.fm secret: their folder is the user's alone, also when an earlier
// version left it open to everyone.
QString privateStandardFilePath()
{
    const QString path = UserDefaultsStore::standardFilePath();
    // Runs once, since standard() calls this only while building its static store.
    PrivateFiles::tightenTree(QFileInfo(path).absolutePath());
    return path;
}

// These names go into each entry's "type" field and must match the strings decodeEntry compares,
// or written entries are skipped on the next load.
QString typeName(UserDefaultsStore::Type type)
{
    switch (type) {
    case UserDefaultsStore::Type::Bool:
        return QStringLiteral("bool");
    case UserDefaultsStore::Type::Integer:
        return QStringLiteral("integer");
    case UserDefaultsStore::Type::Double:
        return QStringLiteral("double");
    case UserDefaultsStore::Type::String:
        return QStringLiteral("string");
    case UserDefaultsStore::Type::Data:
        return QStringLiteral("data");
    }
    return {};
}

// Every integer width folds into Integer and Float into Double. Any other meta type, an invalid
// QVariant included, gives nullopt, which put turns into a refusal.
std::optional<UserDefaultsStore::Type> typeOfVariant(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return UserDefaultsStore::Type::Bool;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return UserDefaultsStore::Type::Integer;
    case QMetaType::Float:
    case QMetaType::Double:
        return UserDefaultsStore::Type::Double;
    case QMetaType::QString:
        return UserDefaultsStore::Type::String;
    case QMetaType::QByteArray:
        return UserDefaultsStore::Type::Data;
    default:
        return std::nullopt;
    }
}

// Brings a value to the one representation kept per type.
QVariant normalised(const QVariant &value, UserDefaultsStore::Type type)
{
    // Ensures that int 5 and qlonglong 5 are both kept as qlonglong 5 and float 0.5f as double
    // 0.5. put's equality check then treats a re-set value of another width as unchanged.
    switch (type) {
    case UserDefaultsStore::Type::Bool:
        return value.toBool();
    case UserDefaultsStore::Type::Integer:
        return value.toLongLong();
    case UserDefaultsStore::Type::Double:
        return value.toDouble();
    case UserDefaultsStore::Type::String:
        return value.toString();
    case UserDefaultsStore::Type::Data:
        return value.toByteArray();
    }
    return {};
}

// Integers are written as decimal text so that 64-bit values survive the JSON number type.
QJsonObject encodeEntry(const QVariant &value)
{
    // Only values put accepted or decodeEntry produced reach this point, so the type is always one
    // of the five and the dereference holds.
    const auto type = typeOfVariant(value);
    QJsonValue encoded;
    switch (*type) {
    case UserDefaultsStore::Type::Bool:
        encoded = value.toBool();
        break;
    case UserDefaultsStore::Type::Integer:
        encoded = QString::number(value.toLongLong());
        break;
    case UserDefaultsStore::Type::Double:
        encoded = value.toDouble();
        break;
    case UserDefaultsStore::Type::String:
        encoded = value.toString();
        break;
    case UserDefaultsStore::Type::Data:
        // Bytes are written as Base64 text because JSON has no byte type.
        encoded = QString::fromLatin1(value.toByteArray().toBase64());
        break;
    }
    return {{QStringLiteral("type"), typeName(*type)}, {QStringLiteral("value"), encoded}};
}

// An entry counts only when its JSON kind matches the kind the writer uses for its type. For
// example, "integer" with the number 5 instead of the text "5" yields nullopt. A non-object entry
// reads as an empty object and also yields nullopt.
std::optional<QVariant> decodeEntry(const QJsonValue &entry)
{
    const QJsonObject object = entry.toObject();
    const QString type = object.value(QStringLiteral("type")).toString();
    const QJsonValue value = object.value(QStringLiteral("value"));
    if (type == QLatin1String("bool") && value.isBool())
        return QVariant(value.toBool());
    if (type == QLatin1String("integer") && value.isString()) {
        bool ok = false;
        // Text such as "12x", or a number past the qlonglong range, leaves ok false, so the entry
        // is dropped.
        const qlonglong number = value.toString().toLongLong(&ok);
        return ok ? std::optional<QVariant>(number) : std::nullopt;
    }
    if (type == QLatin1String("double") && value.isDouble())
        return QVariant(value.toDouble());
    if (type == QLatin1String("string") && value.isString())
        return QVariant(value.toString());
    if (type == QLatin1String("data") && value.isString()) {
        // Aborting on errors makes malformed Base64 fail as a whole instead of yielding partial
        // bytes.
        auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? std::optional<QVariant>(QVariant(*decoded)) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

UserDefaultsStore::UserDefaultsStore(QString filePath)
    : m_filePath(std::move(filePath))
{
    // A missing file leaves the store empty; nothing is created until the first write.
    load();
}

UserDefaultsStore::~UserDefaultsStore()
{
    *m_alive = false;
    // A change still queued for a later turn is written here. After that the member m_alive is
    // destroyed, so the queued and quit-time lambdas find their weak pointer expired and do
    // nothing.
    flush();
}

UserDefaultsStore &UserDefaultsStore::standard()
{
    // A function-local static is built once, on first use, even when first called from several
    // threads. Its destructor runs at program exit and flushes then.
    static UserDefaultsStore store(privateStandardFilePath());
    return store;
}

QString UserDefaultsStore::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/pellarin/user-defaults.json");
}

QStringList UserDefaultsStore::keys() const
{
    QStringList keys = m_values.keys();
    // QHash has no stable order, so the keys are sorted to give callers a repeatable list.
    keys.sort();
    return keys;
}

QVariant UserDefaultsStore::object(const QString &key) const
{
    // An absent key gives an invalid QVariant.
    return m_values.value(key);
}

std::optional<UserDefaultsStore::Type> UserDefaultsStore::type(const QString &key) const
{
    const auto found = m_values.constFind(key);
    if (found == m_values.cend())
        return std::nullopt;
    // Stored values are always normalised, so this yields one of the five types for any present
    // key.
    return typeOfVariant(*found);
}

bool UserDefaultsStore::setObject(const QString &key, const QVariant &value)
{
    return setObjects({{key, value}});
}

bool UserDefaultsStore::setObjects(const QList<std::pair<QString, QVariant>> &values)
{
    return store(values, true);
}

bool UserDefaultsStore::setObjectsIfChanged(const QList<std::pair<QString, QVariant>> &values)
{
    return store(values, false);
}

// All values are put first, so a batch costs at most one write. Example: one value refused and one
// changed schedules a write and returns false. With alwaysWrite false and nothing changed, the
// file is not touched.
bool UserDefaultsStore::store(const QList<std::pair<QString, QVariant>> &values, bool alwaysWrite)
{
    bool accepted = true;
    bool changed = false;
    for (const auto &[key, value] : values) {
        const PutResult result = put(key, value);
        accepted = accepted && result != PutResult::Refused;
        changed = changed || result == PutResult::Changed;
    }
    if (!changed && !alwaysWrite)
        return accepted;
    // scheduleWrite is left of the &&, so the write is scheduled even when a value was refused.
    return scheduleWrite() && accepted;
}

void UserDefaultsStore::removeObject(const QString &key)
{
    // Removing an absent key returns 0 and schedules no write.
    if (m_values.remove(key) > 0)
        scheduleWrite();
}

bool UserDefaultsStore::flush()
{
    if (!m_writePending)
        return true;
    // The flag is cleared before writing, so a failed write stays unscheduled; the next change
    // schedules a new one.
    m_writePending = false;
    return write();
}

bool UserDefaultsStore::scheduleWrite()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application, or off its thread, there is no event loop to queue on from here, so
    // the write is done at once and its result returned.
    if (!app || QThread::currentThread() != app->thread()) {
        m_writePending = true;
        return flush();
    }
    // A flush is already queued. It writes whatever m_values holds when it runs, so a hundred
    // changes in one turn make one write.
    if (m_writePending)
        return true;
    m_writePending = true;
    const std::weak_ptr<bool> alive = m_alive;
    // The quit hook is connected once per store, not once per scheduled write.
    if (!m_flushesAtQuit) {
        // aboutToQuit comes before the last turn ends, so no change waits past quitting.
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this, alive] {
            if (alive.lock())
                flush();
        });
        m_flushesAtQuit = true;
    }
    // The queued lambda runs on the application's thread when control returns to its event loop.
    QMetaObject::invokeMethod(
        app,
        [this, alive] {
            if (alive.lock())
                flush();
        },
        Qt::QueuedConnection);
    return true;
}

void UserDefaultsStore::reload()
{
    // The pending flag is left as it is, so a flush still queued writes the reloaded values.
    m_values.clear();
    load();
}

UserDefaultsStore::PutResult UserDefaultsStore::put(const QString &key, const QVariant &value)
{
    const auto type = typeOfVariant(value);
    if (!type) {
        printDiagnostic(
            QStringLiteral("User defaults: value of unsupported type %1 for key \"%2\" not stored")
                .arg(QString::fromLatin1(value.typeName()), key));
        return PutResult::Refused;
    }
    QVariant stored = normalised(value, *type);
    const auto existing = m_values.constFind(key);
    // QVariant's == can find different numeric types equal (qlonglong 1 and double 1.0). Comparing
    // meta types first makes a change of type count as a change.
    if (existing != m_values.cend() && existing->metaType() == stored.metaType() && *existing == stored)
        return PutResult::Unchanged;
    m_values.insert(key, std::move(stored));
    return PutResult::Changed;
}

void UserDefaultsStore::load()
{
    QFile file(m_filePath);
    // A missing file is not an error: the store stays empty and nothing is set aside.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        setAsideUnreadableFile(file.errorString());
        return;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    file.close();
    // After a failed parse the document is empty, so values is undefined; the parse error is the
    // reason reported then.
    const QJsonValue values = document.object().value(QStringLiteral("values"));
    if (parseError.error != QJsonParseError::NoError || !values.isObject()) {
        setAsideUnreadableFile(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                            : QStringLiteral("no values"));
        return;
    }
    const QJsonObject entries = values.toObject();
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        // An entry of a shape this version does not know is skipped; the others still count.
        if (const auto value = decodeEntry(entry.value()))
            m_values.insert(entry.key(), *value);
    }
}

void UserDefaultsStore::setAsideUnreadableFile(const QString &reason)
{
    // The UTC time down to milliseconds keeps two set-asides of the same file apart.
    const QString aside = m_filePath + QStringLiteral(".corrupt-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    // When the rename fails, the unreadable file stays where it is and the next write replaces it.
    const bool moved = QFile::rename(m_filePath, aside);
    printWarning(
        QStringLiteral("User defaults: %1 unreadable (%2), starting from defaults%3")
            .arg(m_filePath, reason,
                 moved ? QStringLiteral("; kept as ") + aside : QStringLiteral("; could not move it")));
}

// Each write encodes every value, not just the changed ones. QSaveFile writes to a temporary file
// and puts it in place only on commit.
bool UserDefaultsStore::write() const
{
    QJsonObject entries;
    for (auto value = m_values.cbegin(); value != m_values.cend(); ++value)
        entries.insert(value.key(), encodeEntry(value.value()));
    const QJsonObject root{{QStringLiteral("format"), kFormatVersion}, {QStringLiteral("values"), entries}};

    const QByteArray content = QJsonDocument(root).toJson();
    // QSaveFile cannot create its temporary file in a folder that does not exist yet.
    PrivateFiles::makeFolder(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    // Unbuffered, so a short write (a full disk) shows in write() itself: a buffered write's
    // failure can go unnoticed by commit(), which would then swap in a truncated file.
    const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // The new file is the user's alone before it takes the old one's place (a file system
    // without modes just keeps its own).
    if (opened)
        file.setPermissions(PrivateFiles::filePermissions);
    const bool written = opened && file.write(content) == content.size();
    // The error is taken before cancelWriting or commit can change errorString.
    const QString writeError = file.errorString();
    if (!written)
        file.cancelWriting();
    // When the write fell short, commit is never called; the cancelled QSaveFile discards its
    // temporary file and leaves the previous file in place.
    if (!written || !file.commit()) {
        printWarning(QStringLiteral("User defaults: could not write %1, the previous file is kept: %2")
                         .arg(m_filePath, written ? file.errorString() : writeError));
        return false;
    }
    return true;
}
