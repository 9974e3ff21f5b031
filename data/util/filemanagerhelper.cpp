/*
 * Reads and writes whole UTF-8 text files in one folder, named by the group identifier, under the
 * user's generic data location. Both operations first resolve that folder through containerPath
 * and check that the file name is a single component. They report every failure as a diagnostic
 * line rather than returning an error. write creates the folder if needed; read does not, and
 * simply gets nothing when the folder or file is absent.
 */
#include "data/util/filemanagerhelper.h"

#include "data/util/diagnostics.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>

namespace {

// One path component that stays inside the folder it is joined to.
bool isPlainName(const QString &name)
{
    // Rejects an empty name, ".", any "/", any ".." anywhere (so "a..b" is refused too) and an
    // embedded NUL.
    return !name.isEmpty() && name != u"." && !name.contains(u'/') && !name.contains(u"..") &&
           !name.contains(QChar(u'\0'));
}

QString invalidNameText(const QString &fileName)
{
    return QStringLiteral("недопустимое имя файла \"%1\"").arg(fileName);
}

} // namespace

FileManagerHelper::FileManagerHelper(QString appGroupID)
    : m_appGroupID(std::move(appGroupID))
{}

std::optional<QString> FileManagerHelper::containerPath() const
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An empty location means Qt found none; an identifier that is not a plain name could reach
    // outside the data folder.
    if (dataHome.isEmpty() || !isPlainName(m_appGroupID)) {
        return std::nullopt;
    }
    return QDir(dataHome).filePath(m_appGroupID);
}

void FileManagerHelper::write(const QString &text, const QString &fileName) const
{
    const std::optional<QString> container = containerPath();
    // mkpath also succeeds when the folder already exists.
    if (!container || !QDir().mkpath(*container)) {
        printDiagnostic(QStringLiteral("Не удалось получить доступ к групповой папке"));
        return;
    }
    if (!isPlainName(fileName)) {
        printDiagnostic(QStringLiteral("Ошибка при записи файла: ") + invalidNameText(fileName));
        return;
    }
    const QString path = QDir(*container).filePath(fileName);
    printDiagnostic(QUrl::fromLocalFile(path).toString());

    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    // Writing fewer bytes than the text holds counts as a failure, like an open that fails.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        printDiagnostic(QStringLiteral("Ошибка при записи файла: ") + file.errorString());
        return;
    }
    // Closing flushes buffered data, so a write error may only appear here; error() catches it.
    file.close();
    if (file.error() != QFileDevice::NoError) {
        printDiagnostic(QStringLiteral("Ошибка при записи файла: ") + file.errorString());
        return;
    }
    printDiagnostic(QStringLiteral("Файл успешно записан: ") + path);
}

std::optional<QString> FileManagerHelper::read(const QString &fileName) const
{
    const std::optional<QString> container = containerPath();
    if (!container) {
        return std::nullopt;
    }
    if (!isPlainName(fileName)) {
        printDiagnostic(QStringLiteral("Ошибка при чтении файла: ") + invalidNameText(fileName));
        return std::nullopt;
    }
    QFile file(QDir(*container).filePath(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        printDiagnostic(QStringLiteral("Ошибка при чтении файла: ") + file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        printDiagnostic(QStringLiteral("Ошибка при чтении файла: ") + file.errorString());
        return std::nullopt;
    }
    // Stateless decodes the whole file in one call and keeps no partial bytes. Any invalid
    // sequence sets hasError, and the text is then refused without a diagnostic line.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}
