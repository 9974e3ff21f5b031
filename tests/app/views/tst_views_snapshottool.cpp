// The snapshot tool as a person runs it: --list gives the names, a name it does not know is an
// error that lists them and renders nothing, and a known name is drawn to its file.

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The outcome of one run of the tool; exitCode stays -1, and both texts stay empty, when the tool
// does not end normally within the wait.
struct Run
{
    int exitCode = -1;
    QString output;
    QString errors;
};

QString toolPath()
{
    // The tool is found only through this environment variable; when it is unset the path is
    // empty, and initTestCase then stops at the executable check.
    return qEnvironmentVariable("PELLARIN_SNAPSHOT_TOOL");
}

Run runTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(toolPath(), arguments);
    Run run;
    // The wait is 120000 ms, two minutes. A run that times out or crashes returns the untouched
    // Run, so its exitCode of -1 marks "did not finish" rather than a failure the tool reported.
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = tool.exitCode();
    run.output = QString::fromUtf8(tool.readAllStandardOutput());
    run.errors = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

} // namespace

class SnapshotToolTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unknownNameIsAnError_data();
    void unknownNameIsAnError();
    void knownNameIsRendered();

private:
    // The names that --list printed, one per line, filled in initTestCase; each error listing is
    // checked against every one of them.
    QStringList m_known;
};

void SnapshotToolTest::initTestCase()
{
    QVERIFY2(QFileInfo(toolPath()).isExecutable(), qPrintable(toolPath()));
    const Run list = runTool({QStringLiteral("--list")});
    QCOMPARE(list.exitCode, 0);
    // SkipEmptyParts drops the empty piece after the final newline, so no empty name is expected
    // later.
    m_known = list.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(m_known.contains(QStringLiteral("favorites-limit-small-dark")), qPrintable(list.output));
}

void SnapshotToolTest::unknownNameIsAnError_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("unknown");
    QTest::addColumn<QStringList>("offered"); // the sizes and styles it names for a base name

    // A base name is not a state in itself; the error is expected to name its four size and style
    // variants.
    QTest::newRow("a base name") << QStringList{"favorites-limit"} << "favorites-limit"
                                 << QStringList{"favorites-limit-small-light", "favorites-limit-small-dark",
                                                "favorites-limit-large-light", "favorites-limit-large-dark"};
    QTest::newRow("a misspelt name") << QStringList{"favourites-large-light"} << "favourites-large-light"
                                     << QStringList{};
    // The known one is not drawn either: the run as asked for cannot be done.
    QTest::newRow("after a known name")
        << QStringList{"favorites-large-light", "nothing-large-light"} << "nothing-large-light" << QStringList{};
}

void SnapshotToolTest::unknownNameIsAnError()
{
    QFETCH(QStringList, names);
    QFETCH(QString, unknown);
    QFETCH(QStringList, offered);
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("stills"));

    // The output folder comes first, then the state names in the order asked for.
    const Run run = runTool(QStringList{output} + names);

    // A nonzero code other than -1, because -1 is runTool's mark for a run that never ended
    // normally.
    QVERIFY2(run.exitCode != 0 && run.exitCode != -1, qPrintable(run.errors));
    QVERIFY2(run.errors.contains(QStringLiteral("no state is named \"%1\"").arg(unknown)), qPrintable(run.errors));
    for (const QString &name : std::as_const(offered))
        QVERIFY2(run.errors.contains(name), qPrintable(run.errors));
    // Splitting into lines makes each known name match only as a whole line indented by two
    // spaces, not as part of a longer name.
    const QStringList listed = run.errors.split(QLatin1Char('\n'));
    for (const QString &name : std::as_const(m_known))
        QVERIFY2(listed.contains(QStringLiteral("  ") + name), qPrintable(name));
    QVERIFY(run.output.isEmpty());
    // The output folder must not even be created, which shows that no state was drawn.
    QVERIFY(!QFileInfo::exists(output));
}

void SnapshotToolTest::knownNameIsRendered()
{
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("stills"));
    const Run run = runTool({output, QStringLiteral("favorites-limit-small-dark")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // Exactly one file, named after the state with .png, and nothing else in the folder.
    QCOMPARE(QDir(output).entryList(QDir::Files), QStringList{"favorites-limit-small-dark.png"});
    // QImage is null when the file cannot be decoded, so this checks that a real picture was
    // written.
    QVERIFY(!QImage(QDir(output).filePath(QStringLiteral("favorites-limit-small-dark.png"))).isNull());
}

QTEST_GUILESS_MAIN(SnapshotToolTest)
#include "tst_views_snapshottool.moc"
