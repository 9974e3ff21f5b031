// One program per user: the socket lies in a folder of the user's alone (the runtime folder, else
// our own in the temporary folder, else none at all), a request is read whole however it arrives,
// and a client that does not send one in time is dropped.
#include "app/shell/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat, so a symbolic link reports its own bits rather than its target's, and a missing path
// gives -1; the 07777 mask drops the file type, so a folder made with mode 0700 compares as 0700
// and not 040700.
int modeOf(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

// Creates an empty file, or truncates one, and returns whether the open succeeded; the tests use
// it to put a plain file where a folder is looked for.
bool makeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    // socketFolder overwrites both variables, so their starting values are kept here for cleanup
    // to put back after every row.
    void initTestCase()
    {
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        m_tmp = qgetenv("TMPDIR");
    }
    void cleanup()
    {
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        qputenv("TMPDIR", m_tmp);
    }

    void socketFolder_data();
    void socketFolder();
    void requestIsReadWholeAndSlowClientsAreDropped_data();
    void requestIsReadWholeAndSlowClientsAreDropped();

private:
    QByteArray m_runtime;
    QByteArray m_tmp;
};

void TestSingleInstance::socketFolder_data()
{
    // false: XDG_RUNTIME_DIR names a file, and so does Qt's stand-in for it, <tmp>/runtime-<user>
    QTest::addColumn<bool>("runtimeUsable");
    QTest::addColumn<QString>("ownFolder"); // what is at <tmp>/pellarin-<uid> beforehand
    QTest::addColumn<QString>("expected");  // where the socket goes: "runtime", "own" or "none"

    QTest::newRow("the runtime folder") << true << ""
                                        << "runtime";
    QTest::newRow("no runtime folder: our own, made") << false << ""
                                                      << "own";
    QTest::newRow("no runtime folder: our own, there") << false << "ours"
                                                       << "own";
    QTest::newRow("our name taken by a link") << false << "link"
                                              << "none";
    QTest::newRow("our name open to everyone") << false << "open"
                                               << "none";
    QTest::newRow("our name taken by another user") << false << "other user"
                                                    << "none";
}

void TestSingleInstance::socketFolder()
{
    QFETCH(bool, runtimeUsable);
    QFETCH(QString, ownFolder);
    QFETCH(QString, expected);
    // Only root may chown a folder to uid 65534, so this row is skipped for any other user.
    if (ownFolder == u"other user" && ::geteuid() != 0)
        QSKIP("Giving a folder to another user needs root");

    QTemporaryDir root;
    const QString runtime = root.filePath(QStringLiteral("runtime"));
    const QString tmp = root.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tmp));
    if (runtimeUsable) {
        QVERIFY(QDir().mkdir(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    } else {
        QVERIFY(makeFile(runtime));
        // The file that blocks the fallback must carry the login name that passwd gives for the
        // effective uid.
        const passwd *user = ::getpwuid(::geteuid());
        QVERIFY(user);
        QVERIFY(makeFile(tmp + QStringLiteral("/runtime-") + QString::fromLocal8Bit(user->pw_name)));
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("TMPDIR", QFile::encodeName(tmp));

    // With an effective uid of 1000 this is <tmp>/pellarin-1000, the only name checked for the
    // "own" folder.
    const QString own = tmp + QStringLiteral("/pellarin-") + QString::number(::geteuid());
    const QByteArray ownBytes = QFile::encodeName(own);
    if (ownFolder == u"ours") {
        QCOMPARE(::mkdir(ownBytes.constData(), 0700), 0);
    } else if (ownFolder == u"link") {
        const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
        QCOMPARE(::mkdir(QFile::encodeName(elsewhere).constData(), 0700), 0);
        // The link points at a private folder that this test made, so the link itself must be
        // enough to refuse the name; the check at the end shows that no socket was made in the
        // target.
        QVERIFY(QFile::link(elsewhere, own));
    } else if (ownFolder == u"open") {
        QCOMPARE(::mkdir(ownBytes.constData(), 0700), 0);
        // chmod comes after mkdir because the umask may strip bits from the mode that mkdir is
        // given; chmod sets 0777 exactly.
        QCOMPARE(::chmod(ownBytes.constData(), 0777), 0);
    } else if (ownFolder == u"other user") {
        QCOMPARE(::mkdir(ownBytes.constData(), 0700), 0);
        QCOMPARE(::chown(ownBytes.constData(), 65534, 65534), 0);
    }

    // The folder is chosen from the environment, so both variables must already be set when the
    // instance is made.
    SingleInstance instance;
    const QString name = QStringLiteral("/pellarin.instance");
    if (expected == u"runtime")
        QCOMPARE(instance.socketPath(), runtime + name);
    else if (expected == u"own")
        QCOMPARE(instance.socketPath(), own + name);
    else
        QCOMPARE(instance.socketPath(), QString());
    // Without a private folder the program still starts, on no socket at all.
    QVERIFY(instance.claim());
    // Whether the folder was made here or was already there, it must end up exactly 0700.
    if (expected == u"own")
        QCOMPARE(modeOf(own), 0700);
    if (expected != u"none")
        QVERIFY(QFileInfo::exists(instance.socketPath()));
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("elsewhere")) + name));
}

void TestSingleInstance::requestIsReadWholeAndSlowClientsAreDropped_data()
{
    QTest::addColumn<QByteArrayList>("pieces"); // written one after another, with a pause between
    QTest::addColumn<int>("shows");

    QTest::newRow("in one piece") << QByteArrayList{"show\n"} << 1;
    QTest::newRow("in two pieces") << QByteArrayList{"sh", "ow\n"} << 1;
    QTest::newRow("an unknown request") << QByteArrayList{"quit\n"} << 0;
    QTest::newRow("no line end, ever") << QByteArrayList{QByteArray(100, 'a')} << 0;
    QTest::newRow("part of a request, then nothing") << QByteArrayList{"sho"} << 0;
    QTest::newRow("nothing") << QByteArrayList{} << 0;
}

void TestSingleInstance::requestIsReadWholeAndSlowClientsAreDropped()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(int, shows);

    QTemporaryDir folder;
    // Giving the path explicitly skips the choice of folder, so these rows do not depend on the
    // environment variables.
    SingleInstance instance(folder.filePath(QStringLiteral("instance")));
    // Pieces are written 50 ms apart, well inside the 300 ms limit, so "sh" followed by "ow\n" is
    // still one request; "sho" followed by nothing must be dropped once 300 ms have passed.
    instance.setRequestTimeout(std::chrono::milliseconds(300));
    QVERIFY(instance.claim());
    // The spy is attached before the client connects, so no signal for this client can be missed.
    QSignalSpy showRequests(&instance, &SingleInstance::showRequested);

    QLocalSocket client;
    client.connectToServer(instance.socketPath());
    QVERIFY(client.waitForConnected(2000));
    for (const QByteArray &piece : pieces) {
        client.write(piece);
        client.flush();
        QTest::qWait(50);
    }
    // Every row, the successful ones too, ends with the server closing the connection; the 3000 ms
    // wait is ten times the request limit.
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState, 3000);
    // The count is read only after the disconnect, so a show sent before the close is counted.
    QCOMPARE(showRequests.size(), shows);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_shell_singleinstance.moc"
