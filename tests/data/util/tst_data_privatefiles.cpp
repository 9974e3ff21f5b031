// The settings file and the store are the user's alone, whatever the umask: made 0600 in folders
// made 0700, and a file that an earlier version left open to everyone is tightened by the next write.
#include "data/settings/userdefaultsstore.h"
#include "data/store/modelcontainer.h"
#include "data/store/searchhistorymodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

// The permission bits of `path`, as in "ls -l": 0600, 0700.
int modeOf(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

} // namespace

class PrivateFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ::umask(022); }

    void settingsFileIsPrivate()
    {
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("config/pellarin"));
        const QString path = folder + QStringLiteral("/user-defaults.json");
        {
            UserDefaultsStore store(path);
            QVERIFY(store.setObject(QStringLiteral("lastfm_api_secret"), QStringLiteral("s")));
            QVERIFY(store.flush());
        }
        QCOMPARE(modeOf(home.filePath(QStringLiteral("config"))), 0700);
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(path), 0600);

        // A file left readable by everyone becomes private with the next write.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                QFile::ReadOther));
        UserDefaultsStore store(path);
        QVERIFY(store.setObject(QStringLiteral("player_volume"), 20));
        QVERIFY(store.flush());
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(store.object(QStringLiteral("lastfm_api_secret")), QVariant(QStringLiteral("s")));
    }

    void storeIsPrivate()
    {
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("data/pellarin"));
        const QString path = folder + QStringLiteral("/pellarin.store.sqlite");
        auto container = ModelContainer::open(path);
        QVERIFY(container);
        ModelContext &context = container.value()->mainContext();
        context.insert(std::make_shared<SearchHistoryModel>(QStringLiteral("jazz")));
        QVERIFY(context.save());
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(path), 0600);
        for (const QString &journal : QDir(folder).entryList({QStringLiteral("*-*")}, QDir::Files))
            QCOMPARE(modeOf(QDir(folder).filePath(journal)), 0600);
        container.value().reset();

        // A store of an earlier version, open to everyone, is tightened when it is opened.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther));
        auto reopened = ModelContainer::open(path);
        QVERIFY(reopened);
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(reopened.value()->mainContext().fetch<SearchHistoryModel>().value().size(), 1);
    }
};

QTEST_GUILESS_MAIN(PrivateFilesTest)
#include "tst_data_privatefiles.moc"
