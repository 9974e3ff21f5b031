/*
 * Tests UserDefaultsStore, a typed key-value file whose entries each record their type next to
 * their value. Each test starts from an empty pellarin folder inside a temporary directory. Writes
 * are posted to the event loop and merged, and flush forces them out. A file that cannot be read
 * is copied aside under a corrupt- name, and the store then starts empty. The tests also cover
 * keeping types across runs, skipping malformed entries, refusing unsupported values, writing only
 * on change and keeping the old file when a write fails on a full disk.
 */
#include "data/settings/userdefaultsstore.h"
#include "tests/support/smallfilesystem.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class UserDefaultsStoreTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path;

    // QVERIFY here returns only from this helper, so a failed open does not stop the calling test.
    void writeFile(const QByteArray &bytes)
    {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Lists the copies of unreadable content, each named user-defaults.json.corrupt- followed by a
    // suffix.
    QStringList setAsideFiles() const
    {
        return QDir(m_dir.path() + "/pellarin").entryList({"user-defaults.json.corrupt-*"}, QDir::Files);
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // Removes the whole directory and recreates the folder, so each test starts with an empty
        // folder.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path() + "/pellarin");
        m_path = m_dir.path() + "/pellarin/user-defaults.json";
    }

    void valuesKeepTheirTypeAcrossRuns_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<UserDefaultsStore::Type>("type");
        QTest::newRow("bool") << QVariant(true) << UserDefaultsStore::Type::Bool;
        // An int comes back as a qlonglong of type Integer, so the expected value is widened
        // below.
        QTest::newRow("int widened") << QVariant(int(-7)) << UserDefaultsStore::Type::Integer;
        // 2^53+1 has no exact double, so this row fails if integers pass through a double
        // anywhere.
        QTest::newRow("int64 beyond double precision")
            << QVariant(qlonglong(9007199254740993LL)) << UserDefaultsStore::Type::Integer;
        // 0.1 + 0.2 is not exactly 0.3. The exact double must survive the trip through text.
        QTest::newRow("double") << QVariant(0.1 + 0.2) << UserDefaultsStore::Type::Double;
        // 50.0 has no fraction but must stay Double rather than turn into Integer.
        QTest::newRow("whole double") << QVariant(50.0) << UserDefaultsStore::Type::Double;
        QTest::newRow("string") << QVariant(QStringLiteral("Станция \"1\"\n"))
                                << UserDefaultsStore::Type::String;
        QTest::newRow("numeric string") << QVariant(QStringLiteral("50")) << UserDefaultsStore::Type::String;
        // The length of 11 is given so the leading zero byte does not end the array. The zero and
        // 0xff bytes must survive.
        QTest::newRow("data") << QVariant(QByteArray("\x00\xff{\"id\":1}", 11))
                              << UserDefaultsStore::Type::Data;
        QTest::newRow("empty data") << QVariant(QByteArray("")) << UserDefaultsStore::Type::Data;
    }

    void valuesKeepTheirTypeAcrossRuns()
    {
        QFETCH(QVariant, value);
        QFETCH(UserDefaultsStore::Type, type);
        {
            UserDefaultsStore store(m_path);
            QVERIFY(store.setObject("key", value));
        }
        const UserDefaultsStore reopened(m_path);
        QCOMPARE(reopened.type("key"), type);
        QVariant expected = value;
        if (type == UserDefaultsStore::Type::Integer)
            expected = value.toLongLong();
        QCOMPARE(reopened.object("key"), expected);
        // A normal round trip must not set anything aside.
        QVERIFY(setAsideFiles().isEmpty());
    }

    void missingFolderAndFileStartEmpty()
    {
        const QString nested = m_dir.path() + "/new/folder/user-defaults.json";
        // Neither the folder nor the file exists. The store starts empty, and flush creates the
        // folders.
        UserDefaultsStore store(nested);
        QVERIFY(store.keys().isEmpty());
        QVERIFY(!store.object("anything").isValid());
        QVERIFY(store.setObjects({{"a", true}, {"b", 2.5}}));
        QVERIFY(store.flush());
        QCOMPARE(UserDefaultsStore(nested).keys(), QStringList({"a", "b"}));
    }

    void unreadableFileStartsEmptyAndIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("player_volume=50");
        QTest::newRow("truncated") << QByteArray("{\"format\":1,\"values\":{\"a\":{\"type\":\"bool\",\"val");
        QTest::newRow("array") << QByteArray("[1,2]");
        // Valid JSON without a values map also counts as unreadable.
        QTest::newRow("no values") << QByteArray(R"({"format":1})");
        // An empty file is treated as unreadable, not as an empty store.
        QTest::newRow("empty file") << QByteArray();
    }

    void unreadableFileStartsEmptyAndIsKeptAside()
    {
        QFETCH(QByteArray, content);
        writeFile(content);

        UserDefaultsStore store(m_path);
        QVERIFY(store.keys().isEmpty());
        const QStringList aside = setAsideFiles();
        QCOMPARE(aside.size(), 1);
        QFile kept(m_dir.path() + "/pellarin/" + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The aside copy holds the original bytes exactly.
        QCOMPARE(kept.readAll(), content);

        QVERIFY(store.setObject("size_player", QStringLiteral("large")));
        QVERIFY(store.flush());
        QCOMPARE(UserDefaultsStore(m_path).object("size_player"), QVariant(QStringLiteral("large")));
        // Later writes go to the main path and set nothing else aside.
        QCOMPARE(setAsideFiles().size(), 1);
    }

    void entriesOfUnknownShapeAreSkipped()
    {
        // A double given as text, an integer with trailing letters, undecodable data, an unknown
        // type and a non-object entry are each dropped, while the file as a whole still counts as
        // readable.
        writeFile("{\"format\":1,\"values\":{"
                  "\"good\": {\"type\": \"bool\", \"value\": false},"
                  "\"number as text\": {\"type\": \"double\", \"value\": \"50\"},"
                  "\"bad integer\": {\"type\": \"integer\", \"value\": \"12abc\"},"
                  "\"bad data\": {\"type\": \"data\", \"value\": \"***\"},"
                  "\"future type\": {\"type\": \"date\", \"value\": 0},"
                  "\"not an entry\": 5}}");

        const UserDefaultsStore store(m_path);
        QCOMPARE(store.keys(), QStringList({"good"}));
        QCOMPARE(store.object("good"), QVariant(false));
        QVERIFY(setAsideFiles().isEmpty());
    }

    void unsupportedValuesAreRefused()
    {
        UserDefaultsStore store(m_path);
        // A string list has no Type, so setObject returns false and stores nothing.
        QVERIFY(!store.setObject("list", QStringList{"a"}));
        QVERIFY(!store.contains("list"));
    }

    void removedKeysLeaveTheFile()
    {
        UserDefaultsStore store(m_path);
        store.setObjects({{"a", 1}, {"b", 2}});
        store.removeObject("a");
        QVERIFY(store.flush());
        QCOMPARE(UserDefaultsStore(m_path).keys(), QStringList({"b"}));
    }

    void changesInOneTurnMakeOneWrite()
    {
        UserDefaultsStore store(m_path);
        QVERIFY(store.setObject("player_volume", 0));
        QCoreApplication::sendPostedEvents();
        const QDateTime firstWrite = QFileInfo(m_path).lastModified();

        // A thousand assignments in one turn must leave the file as the first write made it until
        // posted events run.
        for (int volume = 1; volume <= 1000; ++volume)
            QVERIFY(store.setObject("player_volume", volume));
        QVERIFY(store.hasPendingWrite());
        // The first write reads back as qlonglong, because integers come back widened.
        QCOMPARE(UserDefaultsStore(m_path).object("player_volume"), QVariant(qlonglong(0)));
        // An unchanged modification time shows that no write happened in between.
        QCOMPARE(QFileInfo(m_path).lastModified(), firstWrite);

        QCoreApplication::sendPostedEvents();
        QVERIFY(!store.hasPendingWrite());
        QCOMPARE(UserDefaultsStore(m_path).object("player_volume"), QVariant(qlonglong(1000)));
    }

    void storingWhatIsThereAlreadyCanWriteNothing()
    {
        UserDefaultsStore store(m_path);
        // setObjectsIfChanged compares both value and type with what is held. Entries that are
        // equal schedule no write.
        QVERIFY(store.setObjectsIfChanged({{"a", true}, {"b", QStringLiteral("x")}}));
        QVERIFY(store.flush());
        QVERIFY(store.setObjectsIfChanged({{"a", true}, {"b", QStringLiteral("x")}}));
        QVERIFY(!store.hasPendingWrite());
        // The same number in another type is a change of type, and is written.
        QVERIFY(store.setObjectsIfChanged({{"a", 1}}));
        QVERIFY(store.hasPendingWrite());
    }

    void aFullDiskKeepsThePreviousFile()
    {
        // A tiny mounted file system. The test is skipped where it cannot be mounted.
        TestSupport::SmallFileSystem disk(32);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNotMounted()));
        const QString path = disk.path() + "/pellarin/user-defaults.json";
        UserDefaultsStore store(path);
        QVERIFY(store.setObjects({{"player_volume", 35}, {"savedStation", QByteArray("{\"id\":\"7\"}")}}));
        QVERIFY(store.flush());
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray previous = before.readAll();
        before.close();

        disk.fill();
        // Large enough that the new file cannot fit into what a filled disk has left.
        QVERIFY(store.setObject("padding", QString(8192, QLatin1Char('p'))));
        // flush reports the failed write instead of leaving a truncated file.
        QVERIFY(!store.flush());
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), previous);
        // Only the original file remains. Hidden files are listed too, so a leftover partial file
        // would show up.
        QCOMPARE(QDir(disk.path() + "/pellarin").entryList(QDir::Files | QDir::Hidden),
                 QStringList({"user-defaults.json"}));

        // After space is freed, the padding kept in memory through the failed flush is written
        // along with the new volume.
        disk.freeSpace();
        QVERIFY(store.setObject("player_volume", 36));
        QVERIFY(store.flush());
        const UserDefaultsStore reread(path);
        QCOMPARE(reread.object("player_volume"), QVariant(qlonglong(36)));
        QCOMPARE(reread.object("padding").toString().size(), 8192);
    }
};

QTEST_GUILESS_MAIN(UserDefaultsStoreTest)
#include "tst_data_userdefaultsstore.moc"
