/*
 * Checks the data-layer helpers one by one with Qt Test: digests, group-folder files, build-number
 * parsing, web-link opening, local-day date arithmetic, delayed main-thread calls and the bounded
 * message handler. initTestCase must run first. It gives the run its own home folder and fixes the
 * zone to Europe/Berlin, and every local() value and date expectation relies on that zone. The
 * message-handler checks install BoundedOutput only inside a capture and uninstall it before the
 * next check. The last check instead redirects standard error itself, to see each separate write.
 */
#include "data/buildconfig.h"
#include "data/util/boundedoutput.h"
#include "data/util/crypt.h"
#include "data/util/dates.h"
#include "data/util/diagnostics.h"
#include "data/util/filemanagerhelper.h"
#include "data/util/mainqueue.h"
#include "data/util/openurl.h"
#include "data/util/utils.h"
#include "tests/support/capturedoutput.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads a wall-clock time in the process's local zone (Europe/Berlin once initTestCase has run)
// and turns it to UTC, so rows compare instants; for example, 2025-03-01 10:20 becomes 09:20Z.
QDateTime local(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUTC();
}

// Parses an ISO text such as 2025-10-26T00:30:45Z, for instants that a local wall time cannot name
// uniquely, like those in the repeated autumn hour.
QDateTime utc(const QString &isoText)
{
    return QDateTime::fromString(isoText, Qt::ISODateWithMs).toUTC();
}

} // namespace

class DataHelpersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void digests_data();
    void digests();
    void groupFileWriteAndRead();
    void groupFileMissingOrUnreadable();
    void groupFileNamesStayInTheFolder_data();
    void groupFileNamesStayInTheFolder();
    void buildNumber_data();
    void buildNumber();
    void appVersionComesFromTheBuild();
    void openOnlyWebLinks_data();
    void openOnlyWebLinks();
    void truncatedToMinute_data();
    void truncatedToMinute();
    void joiningDayAndTime_data();
    void joiningDayAndTime();
    void isSameDay_data();
    void isSameDay();
    void sharedFormatterUsesRussianLocale();
    void runOnMainAfterWaitsAndRunsOnMain();
    void printedLinesAreCut_data();
    void printedLinesAreCut();
    void repeatedMessagesAreCounted();
    void repeatLimitOutlastsManyOtherMessages_data();
    void repeatLimitOutlastsManyOtherMessages();
    void repeatLimitHoldsForMessagesInTurn_data();
    void repeatLimitHoldsForMessagesInTurn();
    void askedForLinesAreNeverCounted_data();
    void askedForLinesAreNeverCounted();
    void linesFromSeveralThreadsArriveWhole();

private:
    // Lives for the whole run; its dataHome() is the base that every group folder below is checked
    // against.
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
};

void DataHelpersTest::initTestCase()
{
    // Set up before any file check, so group folders resolve under its dataHome(), as
    // groupFileWriteAndRead compares.
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    // A zone with daylight saving, for the skipped and repeated hours.
    qputenv("TZ", "Europe/Berlin");
    // tzset() makes the C library reread TZ now; without it, local-time conversions could keep the
    // zone from before the change.
    tzset();
}

void DataHelpersTest::digests_data()
{
    // Expected digests are lowercase hexadecimal compared as whole strings, so the helpers must
    // return exactly that case and length; rows cover empty input, ASCII and multi-byte text.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("sha256");
    QTest::addColumn<QString>("md5");

    QTest::newRow("empty") << QByteArray()
                           << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
                           << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("abc") << QByteArray("abc")
                         << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
                         << "900150983cd24fb0d6963f7d28e17f72";
    // Hashed as its UTF-8 bytes, so both digests depend on that encoding rather than on QString's
    // internal form.
    QTest::newRow("UTF-8 text") << QString("Привет").toUtf8()
                                << "dd679c0b9fd408a04148aa7d30c9df393f67b7227f65693fffe0ed6d0f0ade59"
                                << "8a669e9418750c81ab90ae159a8ec410";
}

void DataHelpersTest::digests()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, sha256);
    QFETCH(QString, md5);
    QCOMPARE(Crypt::sha256(bytes), sha256);
    QCOMPARE(Crypt::md5(bytes), md5);
}

void DataHelpersTest::groupFileWriteAndRead()
{
    const FileManagerHelper helper(QStringLiteral("group.com.quenby"));
    const QString folder = m_home->dataHome() + "/group.com.quenby";
    QCOMPARE(helper.containerPath(), std::optional(folder));

    TestSupport::CapturedDiagnostics output;
    helper.write(QStringLiteral("первый, longer text"), QStringLiteral("migration.txt"));
    // A shorter second write must replace the first entirely: reading back exactly the second text
    // shows that no tail of the longer first text survives.
    helper.write(QStringLiteral("второй"), QStringLiteral("migration.txt"));
    const QString printed = output.text();

    QCOMPARE(helper.read(QStringLiteral("migration.txt")), std::optional<QString>(QStringLiteral("второй")));
    QVERIFY(QFile::exists(folder + "/migration.txt"));
    // The success message carries the full path of the written file, as captured by output during
    // both writes.
    QVERIFY2(printed.contains("Файл успешно записан: " + folder + "/migration.txt"), qPrintable(printed));
}

void DataHelpersTest::groupFileMissingOrUnreadable()
{
    const FileManagerHelper helper(QStringLiteral("group.read"));
    {
        TestSupport::CapturedDiagnostics output;
        // A missing file gives nullopt and prints an error starting with this prefix; the braces
        // end this capture before the second case.
        QCOMPARE(helper.read(QStringLiteral("absent.txt")), std::nullopt);
        QVERIFY(output.text().startsWith("Ошибка при чтении файла: "));
    }

    // No write has made this group's folder, so it is created by hand before the file is placed;
    // containerPath() is set for this plain group name.
    QDir().mkpath(*helper.containerPath());
    QFile file(*helper.containerPath() + "/broken.txt");
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Bytes that are not valid UTF-8 must make read() give nullopt.
    file.write("valid then \xff\xfe invalid");
    file.close();
    QCOMPARE(helper.read(QStringLiteral("broken.txt")), std::nullopt);
}

void DataHelpersTest::groupFileNamesStayInTheFolder_data()
{
    // Each row has a file or group name that would put the file anywhere but directly inside the
    // group folder, or no usable name at all; a slash is refused even when it points deeper
    // inside.
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("parent folder") << "group.safe"
                                   << "../escaped.txt";
    QTest::newRow("sub-path") << "group.safe"
                              << "sub/escaped.txt";
    QTest::newRow("absolute path") << "group.safe"
                                   << "/tmp/escaped.txt";
    QTest::newRow("dot-dot alone") << "group.safe"
                                   << "..";
    QTest::newRow("empty name") << "group.safe"
                                << "";
    QTest::newRow("group escaping") << "../outside"
                                    << "escaped.txt";
}

void DataHelpersTest::groupFileNamesStayInTheFolder()
{
    QFETCH(QString, group);
    QFETCH(QString, fileName);

    // Both write and read must refuse: no success message, nullopt from read, and no file in any
    // of the places a path could lead to.
    const FileManagerHelper helper(group);
    TestSupport::CapturedDiagnostics output;
    helper.write(QStringLiteral("text"), fileName);
    QCOMPARE(helper.read(fileName), std::nullopt);
    const QString printed = output.text();

    QVERIFY(!printed.contains("Файл успешно записан"));
    // dataHome()/escaped.txt is where ../escaped.txt would land from inside group.safe; the sub
    // check shows that a name pointing deeper inside is refused too.
    QVERIFY(!QFile::exists(m_home->dataHome() + "/escaped.txt"));
    QVERIFY(!QFile::exists(m_home->path() + "/outside/escaped.txt"));
    QVERIFY(!QFile::exists(m_home->dataHome() + "/group.safe/sub/escaped.txt"));
}

void DataHelpersTest::buildNumber_data()
{
    // Only an optional sign followed by decimal digits that fit in qint64 parses. Every other text
    // gives 0, including overflow by one, a leading blank, a decimal point, a lone sign and hex.
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("build");

    QTest::newRow("integer") << "42" << qint64(42);
    QTest::newRow("plus sign") << "+7" << qint64(7);
    QTest::newRow("minus sign") << "-3" << qint64(-3);
    QTest::newRow("largest") << "9223372036854775807" << qint64(9223372036854775807LL);
    // One past the qint64 maximum: overflow gives 0, not a clamped or wrapped value.
    QTest::newRow("too large") << "9223372036854775808" << qint64(0);
    QTest::newRow("decimal point") << "4.2" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("blank around") << " 42" << qint64(0);
    QTest::newRow("sign only") << "-" << qint64(0);
    QTest::newRow("hexadecimal") << "0x10" << qint64(0);
}

void DataHelpersTest::buildNumber()
{
    QFETCH(QString, text);
    QFETCH(qint64, build);
    QCOMPARE(Utils::parseBuildNumber(text), build);
}

void DataHelpersTest::appVersionComesFromTheBuild()
{
    // Both fields come from BuildConfig: the version as its text, and the build through
    // parseBuildNumber, so a build string that cannot be parsed shows as 0 here as well.
    const AppVersion version = Utils::appVersion();
    QCOMPARE(version.version, QString::fromUtf8(BuildConfig::appVersion));
    QVERIFY(!version.version.isEmpty());
    QCOMPARE(version.build, Utils::parseBuildNumber(QString::fromUtf8(BuildConfig::buildNumber)));
}

void DataHelpersTest::openOnlyWebLinks_data()
{
    // Only http and https links, in any case of the scheme, that have a host and no blank reach
    // the opener. Every other scheme, a bare host without a scheme and empty text are dropped
    // without a call.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("opened");

    QTest::newRow("https") << "https://music.example/track/42?i=1&l=ru" << true;
    QTest::newRow("http") << "http://radio.example" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://radio.example/" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("mailto") << "mailto:someone@example.org" << false;
    QTest::newRow("custom scheme") << "steam://run/1" << false;
    QTest::newRow("no host") << "https://" << false;
    QTest::newRow("relative") << "radio.example/page" << false;
    QTest::newRow("blank inside") << "https://radio.example/a b" << false;
    QTest::newRow("empty") << "" << false;
}

void DataHelpersTest::openOnlyWebLinks()
{
    QFETCH(QString, text);
    QFETCH(bool, opened);

    QList<QUrl> seen;
    // The recorder takes the opener's place, so nothing is launched. It is reset before any check
    // can return early, so the lambda holding a reference to seen never outlives this call.
    setURLOpener([&seen](const QUrl &url) { seen.append(url); });
    openURLString(text);
    resetURLOpener();

    QCOMPARE(seen.size(), opened ? 1 : 0);
    if (opened) {
        // The URL passed on equals the one QUrl builds from the same text.
        QCOMPARE(seen.first(), QUrl(text));
    }
}

void DataHelpersTest::truncatedToMinute_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QDateTime>("expected");

    // Seconds and milliseconds are dropped and the minute is never rounded up: 10:20:59.900
    // becomes 10:20:00.000.
    QTest::newRow("seconds and fraction dropped")
        << local("2025-03-01 10:20:59.900") << local("2025-03-01 10:20:00.000");
    QTest::newRow("already whole") << local("2025-03-01 10:20:00.000") << local("2025-03-01 10:20:00.000");
    // 02:30:45 happens twice on 26 October; the second one must not move back an hour.
    QTest::newRow("repeated hour, first") << utc("2025-10-26T00:30:45Z") << utc("2025-10-26T00:30:00Z");
    // 01:30:45Z is 02:30:45 CET, after clocks went back from 03:00 CEST; truncation must keep
    // 01:30Z, not the earlier 00:30Z reading of the same wall time.
    QTest::newRow("repeated hour, second") << utc("2025-10-26T01:30:45Z") << utc("2025-10-26T01:30:00Z");
}

void DataHelpersTest::truncatedToMinute()
{
    QFETCH(QDateTime, date);
    QFETCH(QDateTime, expected);
    QCOMPARE(::truncatedToMinute(date), expected);
}

void DataHelpersTest::joiningDayAndTime_data()
{
    QTest::addColumn<QDateTime>("day");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QDateTime>("expected");

    // The date comes from the first value and the hour and minute from the second, both read in
    // local time; seconds and milliseconds are dropped, so 07:45:33.5 gives 07:45:00.
    QTest::newRow("day from one, time from the other")
        << local("2025-03-01 23:30:10.000") << local("2025-06-15 07:45:33.500")
        << local("2025-03-01 07:45:00.000");
    // 06:15 read in January (CET) is placed on 1 July, which is CEST (UTC+2), giving 04:15Z: the
    // wall-clock time carries over, not the UTC offset.
    QTest::newRow("into summer time") << local("2025-07-01 12:00:00.000") << local("2025-01-01 06:15:00.000")
                                      << utc("2025-07-01T04:15:00Z");
    // On 30 March 2025 Berlin jumps from 02:00 to 03:00, so 02:30 does not exist; it must resolve
    // forward to 03:30 CEST, which is 01:30Z.
    QTest::newRow("skipped hour moves forward")
        << local("2025-03-30 12:00:00.000") << local("2025-01-01 02:30:00.000")
        << utc("2025-03-30T01:30:00Z");
}

void DataHelpersTest::joiningDayAndTime()
{
    QFETCH(QDateTime, day);
    QFETCH(QDateTime, time);
    QFETCH(QDateTime, expected);
    QCOMPARE(::joiningDayAndTime(day, time), expected);
}

void DataHelpersTest::isSameDay_data()
{
    QTest::addColumn<QDateTime>("a");
    QTest::addColumn<QDateTime>("b");
    QTest::addColumn<bool>("same");

    QTest::newRow("23:59 and 00:01 next day")
        << local("2025-03-01 23:59:00.000") << local("2025-03-02 00:01:00.000") << false;
    QTest::newRow("00:01 and 23:59 same day")
        << local("2025-03-01 00:01:00.000") << local("2025-03-01 23:59:00.000") << true;
    // Days are compared in local time. 23:30Z on 1 March is 00:30 on 2 March in Berlin (UTC+1),
    // while 12:00Z is 13:00 on 1 March, so one UTC day gives false.
    QTest::newRow("same UTC day, different local days")
        << utc("2025-03-01T23:30:00Z") << utc("2025-03-01T12:00:00Z") << false;
}

void DataHelpersTest::isSameDay()
{
    QFETCH(QDateTime, a);
    QFETCH(QDateTime, b);
    QFETCH(bool, same);
    // Checked both ways round, so the result must not depend on argument order.
    QCOMPARE(::isSameDay(a, b), same);
    QCOMPARE(::isSameDay(b, a), same);
}

void DataHelpersTest::sharedFormatterUsesRussianLocale()
{
    // The address comparison shows that sharedDateFormatter() hands out one instance; a format set
    // here stays set for any later user.
    DateFormatter &formatter = sharedDateFormatter();
    QCOMPARE(&sharedDateFormatter(), &formatter);
    QCOMPARE(formatter.locale().name(), QStringLiteral("ru_RU"));
    formatter.setDateFormat(QStringLiteral("HH:mm"));
    QCOMPARE(formatter.string(local("2025-03-01 14:05:09.000")), QStringLiteral("14:05"));
    formatter.setDateFormat(QStringLiteral("d MMMM"));
    // In ru_RU, MMMM gives the month in the form used inside a date.
    QCOMPARE(formatter.string(local("2025-03-01 14:05:09.000")), QStringLiteral("1 марта"));
}

void DataHelpersTest::runOnMainAfterWaitsAndRunsOnMain()
{
    QThread *mainThread = QThread::currentThread();
    QElapsedTimer clock;
    clock.start();
    qint64 elapsedAtRun = -1;
    // The delay is in seconds: 0.2 means the callback must not run before 200 ms have passed on
    // clock.
    runOnMainAfter(0.2, [&] { elapsedAtRun = clock.elapsed(); });

    QThread *ranOn = nullptr;
    // The worker thread has ended before the callback can run, so the call is queued for the main
    // thread rather than tied to the worker; ranOn records where it actually ran.
    std::thread worker([&] { runOnMainAfter(0.05, [&] { ranOn = QThread::currentThread(); }); });
    worker.join();

    bool negativeRan = false;
    // A negative delay still runs the callback.
    runOnMainAfter(-1, [&] { negativeRan = true; });

    // The callbacks are awaited through the QTRY macros, which process events while polling, for
    // up to 10 s each.
    QTRY_VERIFY_WITH_TIMEOUT(elapsedAtRun >= 0, 10000);
    QVERIFY(elapsedAtRun >= 200);
    QTRY_COMPARE_WITH_TIMEOUT(ranOn, mainThread, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(negativeRan, 10000);
}

// Two categories let the checks tell messages apart by category; each printed line starts with the
// category name and ': '.
Q_LOGGING_CATEGORY(lcPictures, "test.pictures")
Q_LOGGING_CATEGORY(lcPlayer, "test.player")

namespace {

// Longer than the start by which messages are told apart.
QString sameWarning()
{
    return QStringLiteral(
        "Could not resolve the address of a picture, so it is shown empty in place of the logo: ");
}

// What the program's handler prints for `work`, with `limits`.
QByteArray printedThroughBoundedOutput(const std::function<void()> &work,
                                       BoundedOutput::Limits limits = BoundedOutput::Limits())
{
    // install() before the work and uninstall() after it, both inside printedBy, so only output
    // from this work is captured and the handler never stays installed for the next check.
    return TestSupport::printedBy([&] {
        BoundedOutput::install(limits);
        work();
        BoundedOutput::uninstall();
    });
}

// What the handler printed: how often each line came, and the sum of every count line.
struct PrintedTally
{
    // Keyed by the whole printed line, category included; count lines never enter it.
    QHash<QByteArray, int> timesPrinted;
    // Sum of the numbers at the head of all count lines.
    qint64 counted = 0;
    int countLines = 0;
};

PrintedTally tallyOf(const QByteArray &printed)
{
    PrintedTally tally;
    for (const QByteArray &line : printed.trimmed().split('\n')) {
        if (line.startsWith('(')) {
            // A count line looks like '(497 more like this: ...)'; the digits between '(' and the
            // first blank are summed, here 497. Warning lines never start with '(' because they
            // begin with the category name.
            tally.counted += line.mid(1, line.indexOf(' ') - 1).toLongLong();
            ++tally.countLines;
        } else {
            ++tally.timesPrinted[line];
        }
    }
    return tally;
}

QByteArray printedWarning(const QString &text)
{
    // The line the handler prints for this text in the test.pictures category.
    return "test.pictures: " + text.toUtf8();
}

} // namespace

void DataHelpersTest::printedLinesAreCut_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("expectedLines"); // each printed line's start; "" for none
    QTest::addColumn<QList<int>>("cutBytes");       // what each line loses; 0: printed whole

    // The default per-line byte limit, which all expectations below are built from. With the
    // 15-byte prefix and two-byte letters, the Cyrillic row's line can end on a letter boundary
    // only at odd lengths, so it expects cut - 1 bytes kept and the rest reported as cut.
    const int cut = int(BoundedOutput::Limits().lineBytes);
    // A data URL with over 64 KiB of ASCII, so the printed line goes far beyond the limit.
    const QString address = QStringLiteral("data:image/png;base64,") + QString(64 * 1024, u'A');
    QTest::newRow("short") << QStringLiteral("A short line") << QStringList{"test.pictures: A short line"}
                           << QList<int>{0};
    // All ASCII, so bytes equal characters: the kept part is exactly the limit, and what is lost
    // is the whole line's length minus it.
    QTest::newRow("address in a picture")
        << QStringLiteral("Invalid href: ") + address
        << QStringList{"test.pictures: Invalid href: data:image"}
        << QList<int>{int(QByteArray("test.pictures: Invalid href: ").size() + address.size() - cut)};
    // Two bytes a letter: the cut never splits one.
    QTest::newRow("Cyrillic") << QString(cut, u'ж') << QStringList{"test.pictures: жжж"}
                              << QList<int>{int(QByteArray("test.pictures: ").size() + 2 * cut - (cut - 1))};
    // Each line of a multi-line message is limited on its own, and only the first carries the
    // category; the middle line of cut + 904 bytes loses exactly 904, and the short lines lose
    // nothing.
    QTest::newRow("each line of several")
        << QStringLiteral("first\n") + QString(cut + 904, u'x') + QStringLiteral("\nlast")
        << QStringList{"test.pictures: first", "xxx", "last"} << QList<int>{0, 904, 0};
}

void DataHelpersTest::printedLinesAreCut()
{
    QFETCH(QString, message);
    QFETCH(QStringList, expectedLines);
    QFETCH(QList<int>, cutBytes);

    const QByteArray printed =
        printedThroughBoundedOutput([&] { qCWarning(lcPictures).noquote() << message; });

    // Decoding and re-encoding gives back the same bytes only if the output is valid UTF-8, so any
    // letter split by a cut would show here.
    QVERIFY2(QString::fromUtf8(printed).toUtf8() == printed, "the cut splits no character");
    const QList<QByteArray> lines = printed.trimmed().split('\n');
    QCOMPARE(lines.size(), expectedLines.size());
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QByteArray &line = lines.at(index);
        QVERIFY2(line.startsWith(expectedLines.at(index).toUtf8()), line.left(80).constData());
        // A cut line ends with this marker, which gives the exact number of bytes dropped; with
        // the marker, the line may be at most the limit plus the marker's own length.
        const QByteArray marker = "... [" + QByteArray::number(cutBytes.at(index)) + " more bytes cut]";
        if (cutBytes.at(index) == 0) {
            QVERIFY2(!line.contains("more bytes cut]"), line.left(80).constData());
        } else {
            QVERIFY2(line.endsWith(marker), line.right(80).constData());
            QVERIFY(line.size() <= BoundedOutput::Limits().lineBytes + marker.size());
        }
    }
}

void DataHelpersTest::repeatedMessagesAreCounted()
{
    BoundedOutput::Limits limits;
    // With a limit of 3, the 500 identical warnings print 3 times and the other 497 are counted,
    // as the first count line expects.
    limits.repeats = 3;
    const QString same = sameWarning() + QStringLiteral("logo.png");
    const QByteArray printed = printedThroughBoundedOutput(
        [&] {
            // The same warning again and again: one message.
            for (int number = 0; number < 500; ++number)
                qCWarning(lcPictures).noquote() << same;
            // Warnings that only share their start are other messages, each printed.
            for (int number = 0; number < 4; ++number)
                qCWarning(lcPictures).noquote() << sameWarning() + QString::number(number);
            // The same text in another category, and another text, are other messages.
            qCWarning(lcPlayer).noquote() << same;
            qCWarning(lcPictures).noquote() << QStringLiteral("Another warning");
            // Reports the held-back counts and starts counting anew. The message's printed count
            // is not reset, since the next identical warning is not printed but is counted as '(1
            // more like this ...)'.
            BoundedOutput::printRepeatCounts();
            // Counted again from here on.
            qCWarning(lcPictures).noquote() << same;
        },
        limits);

    const QList<QByteArray> lines = printed.trimmed().split('\n');
    const QByteArray sameText = same.toUtf8();
    // Count lines show only the first countLineChars characters of the text, with no category.
    const QByteArray start = sameText.left(limits.countLineChars);
    const QByteArray sharedStart = sameWarning().toUtf8();
    // The final count line is expected even though printRepeatCounts is not called again after the
    // last warning.
    const QList<QByteArray> expected{
        "test.pictures: " + sameText,
        "test.pictures: " + sameText,
        "test.pictures: " + sameText,
        "test.pictures: " + sharedStart + "0",
        "test.pictures: " + sharedStart + "1",
        "test.pictures: " + sharedStart + "2",
        "test.pictures: " + sharedStart + "3",
        "test.player: " + sameText,
        "test.pictures: Another warning",
        "(497 more like this: " + start + ")",
        "(1 more like this: " + start + ")",
    };
    QCOMPARE(lines, expected);
}

void DataHelpersTest::repeatLimitOutlastsManyOtherMessages_data()
{
    QTest::addColumn<int>("before"); // times the repeated warning comes before the others
    QTest::addColumn<int>("others"); // different warnings, each once
    QTest::addColumn<int>("after");  // times it comes after them

    // Other warnings come between the repeats, enough to fill what the handler follows, yet the
    // repeated warning must still stay within the limit in all.
    QTest::newRow("after as many others as are followed") << 0 << 1000 << 100'000;
    QTest::newRow("after a hundred times as many") << 0 << 100'000 << 100'000;
    // With before = 3, the warning prints up to the limit first; then 2000 others come before 100
    // 000 more repeats.
    QTest::newRow("forgotten between its repeats") << 3 << 2000 << 100'000;
}

// However many different warnings came before or between, one warning is printed at most the
// limit's times in all, and every time it is not printed is counted.
void DataHelpersTest::repeatLimitOutlastsManyOtherMessages()
{
    QFETCH(int, before);
    QFETCH(int, others);
    QFETCH(int, after);
    const BoundedOutput::Limits limits;
    const QString same = sameWarning() + QStringLiteral("logo.png");
    const auto other = [](int number) { return QStringLiteral("Station %1 did not answer").arg(number); };

    const QByteArray printed = printedThroughBoundedOutput([&] {
        for (int time = 0; time < before; ++time)
            qCWarning(lcPictures).noquote() << same;
        for (int number = 0; number < others; ++number)
            qCWarning(lcPictures).noquote() << other(number);
        for (int time = 0; time < after; ++time)
            qCWarning(lcPictures).noquote() << same;
        BoundedOutput::printRepeatCounts();
    });

    const PrintedTally tally = tallyOf(printed);
    const int sameLines = tally.timesPrinted.value(printedWarning(same));
    // At least min(before, repeats) prints when it comes first, and at least one in any case,
    // because a warning never seen is printed; never more than the limit.
    QVERIFY2(sameLines >= std::max(1, std::min(before, limits.repeats)) && sameLines <= limits.repeats,
             qPrintable(QString::number(sameLines)));
    // One entry for each other warning plus the repeated one, so no other kind of line was printed
    // besides count lines.
    QCOMPARE(tally.timesPrinted.size(), qsizetype(others) + 1);
    for (int number = 0; number < others; ++number)
        QCOMPARE(tally.timesPrinted.value(printedWarning(other(number))), 1);
    // Every arrival that was not printed must be in some count line; for example, with before 3,
    // after 100 000 and 3 prints, the counts add to 100 000.
    QCOMPARE(tally.counted, qint64(before) + after - sameLines);
    // The held-back repeats of this one warning may be reported in at most two count lines.
    QVERIFY(tally.countLines <= 2);
}

void DataHelpersTest::repeatLimitHoldsForMessagesInTurn_data()
{
    QTest::addColumn<int>("followed"); // the limit of messages followed each with its own count
    QTest::addColumn<int>("messages"); // different warnings, coming one after the other ...
    QTest::addColumn<int>("rounds");   // ... this many times over
    QTest::addColumn<int>("remembered"); // the limit of messages whose prints are kept

    // messagesRemembered caps how many messages keep their print counts; the first four rows use
    // the default, and the last sets 50.
    const int remembered = int(BoundedOutput::Limits().messagesRemembered);
    QTest::newRow("as many as are followed") << 10 << 10 << 50 << remembered;
    QTest::newRow("one more than are followed") << 10 << 11 << 50 << remembered;
    // The default number of messages followed with counts, plus one more message cycling in turn
    // with them.
    QTest::newRow("one more than the program follows")
        << BoundedOutput::Limits().distinctMessages << 1001 << 20 << remembered;
    QTest::newRow("fifty times as many as the program follows")
        << BoundedOutput::Limits().distinctMessages << 50'000 << 6 << remembered;
    // The first 50 are kept; the others are printed afresh each time they come back.
    QTest::newRow("more than are kept") << 10 << 100 << 6 << 50;
}

// Warnings that come in turn, each forgotten before it comes again: each is printed the limit's
// times, none fewer (a warning never seen before is always printed), and the count lines account
// for every one held back. A warning first seen after as many as are kept is followed afresh each
// time it comes back.
void DataHelpersTest::repeatLimitHoldsForMessagesInTurn()
{
    QFETCH(int, followed);
    QFETCH(int, messages);
    QFETCH(int, rounds);
    QFETCH(int, remembered);
    BoundedOutput::Limits limits;
    limits.distinctMessages = followed;
    limits.messagesRemembered = remembered;
    const auto warning = [](int number) { return QStringLiteral("Logo %1 could not be loaded").arg(number); };

    const QByteArray printed = printedThroughBoundedOutput(
        [&] {
            for (int round = 0; round < rounds; ++round) {
                for (int number = 0; number < messages; ++number)
                    qCWarning(lcPictures).noquote() << warning(number);
            }
            BoundedOutput::printRepeatCounts();
        },
        limits);

    const PrintedTally tally = tallyOf(printed);
    qint64 printedInAll = 0;
    for (int number = 0; number < messages; ++number) {
        const int times = tally.timesPrinted.value(printedWarning(warning(number)));
        // Messages numbered below remembered print min(rounds, repeats) times; later ones print
        // every round, so in the 'more than are kept' row numbers 50 to 99 print 6 times each.
        const int expected = number < remembered ? std::min(rounds, limits.repeats) : rounds;
        QVERIFY2(times == expected,
                 qPrintable(QStringLiteral("%1: %2 times, not %3").arg(number).arg(times).arg(expected)));
        printedInAll += times;
    }
    QCOMPARE(tally.timesPrinted.size(), qsizetype(messages));
    // Every arrival is either printed or counted: for the last row, printed plus counted must be
    // 100 × 6 = 600.
    QCOMPARE(tally.counted + printedInAll, qint64(messages) * rounds);
    // At most one count line for each followed message, plus one more.
    QVERIFY(tally.countLines <= followed + 1);
}

void DataHelpersTest::askedForLinesAreNeverCounted_data()
{
    QTest::addColumn<QStringList>("lines");
    // Every request line starts with the same method and headers.
    const QString request = QStringLiteral("curl -X GET -H 'Accept: application/json' -H 'Accept-Language: en' "
                                           "-H 'User-Agent: Pellarin' 'http://127.0.0.1:8080/");
    // Eight requests that differ only after a long shared start, and in the next row eight
    // identical ones; neither set may be held back by repeat counting.
    QStringList requests;
    for (int page = 0; page < 8; ++page)
        requests.append(request + QStringLiteral("stations?page=%1'").arg(page));
    QTest::newRow("requests sharing their start") << requests;
    QTest::newRow("the same request again") << QStringList(8, request + QStringLiteral("countries'"));
}

void DataHelpersTest::askedForLinesAreNeverCounted()
{
    QFETCH(QStringList, lines);
    // The current state is saved and restored afterwards, so later checks see debug diagnostics as
    // they were.
    const bool wereEnabled = lcDiagnostics().isDebugEnabled();
    setDiagnosticsEnabled(true); // as --verbose does
    const QByteArray printed = printedThroughBoundedOutput([&] {
        for (const QString &line : std::as_const(lines))
            printDiagnostic(line);
        BoundedOutput::printRepeatCounts();
    });
    setDiagnosticsEnabled(wereEnabled);

    QList<QByteArray> expected;
    for (const QString &line : std::as_const(lines))
        expected.append("pellarin.diagnostics: " + line.toUtf8());
    // Every line is printed in full under the diagnostics category, with no count line at all,
    // even for eight identical requests.
    QCOMPARE(printed.trimmed().split('\n'), expected);
}

namespace {

// Every write to standard error while it lives, one entry per write: a sequenced-packet socket
// stands in for the journal's stream and keeps the writes apart.
class CapturedWrites
{
public:
    // If socketpair fails, nothing is redirected and isCapturing() stays false.
    CapturedWrites()
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0)
            return;
        // ends[1] is kept for reading; ends[0] becomes standard error just below.
        m_readEnd = ends[1];
        // Flushing buffered stdio first keeps text written before the capture out of the socket.
        std::fflush(stderr);
        // The saved descriptor is how take() restores standard error, and also the flag that
        // capturing is on.
        m_savedErr = ::dup(STDERR_FILENO);
        ::dup2(ends[0], STDERR_FILENO);
        ::close(ends[0]);
        // Each recv returns one whole write, because sequenced packets keep message boundaries;
        // recv returns 0 once every writing end is closed, which ends the loop.
        m_reader = std::thread([this] {
            QByteArray buffer(256 * 1024, Qt::Uninitialized);
            ssize_t size = 0;
            while ((size = ::recv(m_readEnd, buffer.data(), size_t(buffer.size()), 0)) > 0)
                m_writes.append(buffer.left(size));
        });
    }
    // Destruction also restores standard error, so a check that returns early does not leave it
    // redirected.
    ~CapturedWrites() { take(); }

    bool isCapturing() const { return m_savedErr >= 0; }

    // Puts standard error back and gives the writes.
    QList<QByteArray> take()
    {
        // Runs only once; later calls just return the same writes.
        if (m_savedErr >= 0) {
            std::fflush(stderr);
            ::dup2(m_savedErr, STDERR_FILENO); // the last writing end goes: the reader sees the end
            ::close(m_savedErr);
            m_savedErr = -1;
            // The join orders all of the reader's appends before m_writes is returned.
            m_reader.join();
            ::close(m_readEnd);
        }
        return m_writes;
    }

private:
    int m_savedErr = -1;
    int m_readEnd = -1;
    std::thread m_reader;
    QList<QByteArray> m_writes;
};

} // namespace

void DataHelpersTest::linesFromSeveralThreadsArriveWhole()
{
    // 2000 distinct lines of about 90 bytes each, from four threads at once.
    constexpr int threadCount = 4;
    constexpr int linesPerThread = 500;
    const auto lineOf = [](int thread, int line) {
        return QStringLiteral("thread %1 line %2 ").arg(thread).arg(line) + QString(60, u'x') +
               QStringLiteral(" end");
    };

    CapturedWrites output;
    QVERIFY(output.isCapturing());
    // Default limits; every line is distinct, so none is held back or counted.
    BoundedOutput::install();
    std::vector<std::thread> threads;
    for (int thread = 0; thread < threadCount; ++thread) {
        threads.emplace_back([thread, &lineOf] {
            for (int line = 0; line < linesPerThread; ++line)
                qCWarning(lcPictures).noquote() << lineOf(thread, line);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // The writes are taken before uninstall, so only what the threads printed is collected.
    const QList<QByteArray> writes = output.take();
    BoundedOutput::uninstall();

    // Each write is one whole line, and every line came.
    QSet<QByteArray> arrived;
    for (const QByteArray &write : writes) {
        // Exactly one newline, at the end: each write carries one whole line, never part of a line
        // or two lines together.
        QVERIFY2(write.endsWith('\n') && write.count('\n') == 1, write.constData());
        arrived.insert(write.chopped(1));
    }
    QSet<QByteArray> expected;
    for (int thread = 0; thread < threadCount; ++thread) {
        for (int line = 0; line < linesPerThread; ++line)
            expected.insert("test.pictures: " + lineOf(thread, line).toUtf8());
    }
    // A set hides duplicates, so the write count must also be 2000 for each line to have come
    // exactly once.
    QCOMPARE(writes.size(), threadCount * linesPerThread);
    QCOMPARE(arrived, expected);
}

QTEST_GUILESS_MAIN(DataHelpersTest)
#include "tst_datahelpers.moc"
