/*
 * Tests UserStationManager against an in-process LocalBackend holding one user, "ann", whose token
 * the fake account carries: editing user stations and their logo files, the sync run that uploads
 * changed records and logos and merges the backend's list back into the store, and the remembered
 * stream per station. makeManager gives the manager a clock read from m_now and a change debounce,
 * so tick moves time in 60 second steps and the updated_at checks are exact. A manager with a
 * token starts a run when created, so tests that count requests use makeIdleManager, which waits
 * for that run, or clear the token first. fail puts a fault on one backend endpoint, and the tests
 * expect the run after a faulted one to go through.
 */
#include "data/store/selectedstreammodel.h"
#include "data/util/notificationcenter.h"
#include "localbackend/localbackend.h"
#include "services/userstations/userstationmanager.h"
#include "stationstestkit.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace StationsTestKit;
using localbackend::Endpoint;
using localbackend::Fault;
using localbackend::LocalBackend;

// Lets std::optional<Fault> be a QTest data column in uploadAcceptance_data.
Q_DECLARE_METATYPE(std::optional<localbackend::Fault>)

namespace {

// A single-colour picture, so a test can tell a stored logo by one pixel.
QImage picture(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// A missing file reads as an empty array, so the comparison fails instead of the read.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestUserStationManager : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LocalBackend> m_backend;
    std::unique_ptr<HTTPSession> m_session;
    std::unique_ptr<TemporaryStore> m_store;
    // The support folder given to the manager; logos go in logoFolder() under it.
    std::unique_ptr<QTemporaryDir> m_support;
    std::unique_ptr<FakeAccount> m_account;
    // The only clock the manager sees.
    QDateTime m_now;

    std::unique_ptr<UserStationManager>
    makeManager(ModelContext &context, const QString &support,
                std::chrono::milliseconds debounce = std::chrono::seconds(2))
    {
        UserStationManager::Dependencies dependencies{&context, m_session.get(), m_account.get(), support};
        // The manager reads time only through this, so a stamp equals m_now at the moment of the
        // call.
        dependencies.now = [this] { return m_now; };
        // Two seconds unless a test passes a shorter burst window, as
        // changeStampIsAnnouncedAfterTheBurst does.
        dependencies.changeDebounce = debounce;
        return std::make_unique<UserStationManager>(std::move(dependencies));
    }
    std::unique_ptr<UserStationManager> makeManager()
    {
        return makeManager(m_store->context(), m_support->path());
    }

    // A manager whose first run, started by the token at creation, has ended.
    std::unique_ptr<UserStationManager> makeIdleManager(ModelContext &context, const QString &support)
    {
        auto manager = makeManager(context, support);
        // The spy is created after construction and waits up to 10 s; a run that does not end only
        // logs a warning and the test goes on.
        QSignalSpy finished(manager.get(), &UserStationManager::syncFinished);
        if (!finished.wait(10000))
            qWarning("the first run did not end");
        return manager;
    }
    std::unique_ptr<UserStationManager> makeIdleManager()
    {
        return makeIdleManager(m_store->context(), m_support->path());
    }

    // Logos are stored here as "<ids>.png", as editingAndLogos checks.
    QString logoFolder() const { return m_support->path() + "/QuenbyLogo"; }

    void runSync(UserStationManager &manager)
    {
        bool done = false;
        // The callback runs when this sync ends, which may be later than a run already in
        // progress.
        manager.syncUserStations([&done] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    }

    QList<RadioUserItemModelPtr> storedStations()
    {
        return m_store->context().fetch<RadioUserItemModel>().value();
    }

    // Sixty seconds per step, enough for a second stamp to differ from the first.
    void tick() { m_now = m_now.addSecs(60); }

private slots:
    void init()
    {
        m_backend = std::make_unique<LocalBackend>();
        QVERIFY(m_backend->listen());
        QVERIFY(m_backend->addUser("ann", "password"));
        m_session = std::make_unique<HTTPSession>(
            HTTPSession::Configuration{m_backend->baseUrl(), std::chrono::milliseconds(1500)});
        m_store = std::make_unique<TemporaryStore>();
        m_store->open();
        m_support = std::make_unique<QTemporaryDir>();
        m_account = std::make_unique<FakeAccount>();
        m_account->setToken(m_backend->issueToken("ann"));
        // A fixed UTC start keeps every stamp in the slot reproducible.
        m_now = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
    }

    void editingAndLogos()
    {
        // No token, so no sync run starts and the records stay as created.
        m_account->setToken({});
        auto manager = makeManager();
        const RadioUserItemModelPtr plain = manager->createStation("Plain", "http://127.0.0.1:9/a");
        // A new record gets 36 upper-case characters as its id, order 1000, and a syncDate one day
        // before now in local time, which marks it as still to be sent.
        QCOMPARE(plain->ids()->size(), 36);
        QCOMPARE(*plain->ids(), plain->ids()->toUpper());
        QCOMPARE(plain->order(), 1000);
        QCOMPARE(plain->isRemoved(), false);
        QCOMPARE(*plain->syncDate(), m_now.toLocalTime().addDays(-1));
        QCOMPARE(*manager->logoFileURL(plain), logoFolder() + "/" + *plain->ids() + ".png");
        // Without a picture the path is known but no file is written.
        QVERIFY(!QFile::exists(*manager->logoFileURL(plain)));

        const RadioUserItemModelPtr withLogo =
            manager->createStation("Logo", "http://127.0.0.1:9/b", picture(300, 300, Qt::red));
        const QString path = *manager->logoFileURL(withLogo);
        QImage stored(path);
        // A 300 by 300 picture is scaled to 160 by 85 as a whole, so the corner pixel stays red.
        QCOMPARE(stored.size(), QSize(160, 85)); // stretched, not cropped
        QCOMPARE(stored.pixelColor(0, 0), QColor(Qt::red));

        tick();
        // std::nullopt for the picture keeps the stored logo; updated_at takes the new m_now.
        manager->updateStation("Renamed", "http://127.0.0.1:9/c", std::nullopt, withLogo);
        QCOMPARE(withLogo->name(), QStringLiteral("Renamed"));
        QCOMPARE(*withLogo->updated_at(), m_now);
        QCOMPARE(QImage(path).pixelColor(0, 0), QColor(Qt::red));
        manager->updateStation("Renamed", "http://127.0.0.1:9/c", picture(160, 85, Qt::blue), withLogo);
        QCOMPARE(QImage(path).pixelColor(0, 0), QColor(Qt::blue));

        // A picture that cannot be encoded leaves the logo there was.
        manager->updateStation("Renamed", "http://127.0.0.1:9/c", QImage(), withLogo);
        QCOMPARE(QImage(path).pixelColor(0, 0), QColor(Qt::blue));

        tick();
        // Removing deletes the logo file and stamps the record removed, but it stays in the store
        // (two records) until a sync takes it away.
        manager->removeStation(withLogo);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(withLogo->isRemoved(), true);
        QCOMPARE(*withLogo->updated_at(), m_now);
        QCOMPARE(storedStations().size(), 2);
        manager->removeStation(plain); // no logo: the same, silently
        QCOMPARE(plain->isRemoved(), true);
    }

    void moveRenumbersAndStampsChangedOnly()
    {
        auto manager = makeManager();
        QList<RadioUserItemModelPtr> stations;
        // Orders 0 to 3 replace the default of 1000 so the move can be traced.
        for (int n = 0; n < 4; ++n) {
            stations.append(manager->createStation(QString::number(n), "http://127.0.0.1:9/"));
            stations.last()->setOrder(n);
        }
        const QDateTime before = *stations.at(3)->updated_at();
        tick();
        // Moving index 2 to place 0 makes station 2 order 0, station 0 order 1 and station 1 order
        // 2; station 3 keeps order 3.
        manager->moveStations({2}, 0, stations);
        QCOMPARE(stations.at(2)->order(), 0);
        QCOMPARE(stations.at(0)->order(), 1);
        QCOMPARE(stations.at(1)->order(), 2);
        QCOMPARE(stations.at(3)->order(), 3);
        for (int n : {0, 1, 2})
            QCOMPARE(*stations.at(n)->updated_at(), m_now);
        // Only records whose order changed get a new stamp; station 3's stays as before.
        QCOMPARE(*stations.at(3)->updated_at(), before);
    }

    void unsafeNamesNeverReachAPath_data()
    {
        // Each id could leave the logo folder, split a path, cut a name at NUL, or name no file at
        // all.
        QTest::addColumn<QString>("ids");
        QTest::newRow("parent folder") << "../../escape";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("dots only") << "..";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("NUL") << QString("a") + QChar(u'\0') + "b";
        QTest::newRow("empty") << "";
    }

    void unsafeNamesNeverReachAPath()
    {
        QFETCH(QString, ids);
        auto manager = makeManager();
        auto record = std::make_shared<RadioUserItemModel>();
        record->setIds(ids);
        // All three ways of reaching a file refuse the id: the path lookup gives no value and both
        // writers report failure.
        QVERIFY(!manager->logoFileURL(record));
        QVERIFY(!manager->saveDownloadedLogo(QString::fromLatin1(QByteArray("png bytes").toBase64()), ids));
        QVERIFY(!manager->saveLogo(picture(10, 10, Qt::red), ids + ".png"));
        // Nothing was written anywhere under the data folder.
        QDir support(m_support->path());
        // Hidden files count too, so no half-written temporary file is missed.
        const auto files = QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot;
        const QStringList written = support.entryList(files) + QDir(logoFolder()).entryList(files);
        QVERIFY2(written.isEmpty(), qPrintable(written.join(", ")));
    }

    void downloadedLogoIsReplacedOnlyByAGoodOne()
    {
        auto manager = makeManager();
        // The decoded bytes are written as they are, with no check that they form a picture.
        QVERIFY(manager->saveDownloadedLogo(QString::fromLatin1(QByteArray("first").toBase64()), "ID1"));
        const QString path = logoFolder() + "/ID1.png";
        QCOMPARE(fileBytes(path), QByteArray("first"));
        // Text that is not Base64, and empty text, are refused and the earlier logo stays.
        QVERIFY(!manager->saveDownloadedLogo("not base64 !!", "ID1"));
        QVERIFY(!manager->saveDownloadedLogo("", "ID1"));
        QCOMPARE(fileBytes(path), QByteArray("first"));
        QVERIFY(manager->saveDownloadedLogo(QString::fromLatin1(QByteArray("second").toBase64()), "ID1"));
        QCOMPARE(fileBytes(path), QByteArray("second"));
        QCOMPARE(QDir(logoFolder()).entryList(QDir::Files), QStringList{"ID1.png"}); // no temporary left
    }

    // Whether an upload counts as accepted decides whether the record stays to be sent.
    void uploadAcceptance_data()
    {
        QTest::addColumn<std::optional<Fault>>("fault");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("200") << std::optional<Fault>() << true;
        QTest::newRow("304") << std::optional(Fault::notModified()) << true;
        QTest::newRow("201") << std::optional(Fault::reply(201, "{}")) << true;
        QTest::newRow("500") << std::optional(Fault::withStatus(500)) << false;
        QTest::newRow("401") << std::optional(Fault::unauthorized()) << false;
        QTest::newRow("no reply: time-out") << std::optional(Fault::timeOut()) << false;
        // Cut off after the backend stored it: not taken as accepted, but the download that follows
        // brings the newer copy from the backend, so the record is in step all the same.
        QTest::newRow("cut-off reply, stored by the backend")
            << std::optional(Fault::closeConnection()) << true;
    }

    // Accepted is read as syncDate equal to updated_at after the run.
    void uploadAcceptance()
    {
        QFETCH(std::optional<Fault>, fault);
        QFETCH(bool, accepted);
        auto manager = makeIdleManager();
        const RadioUserItemModelPtr station =
            manager->createStation("Mine", "http://127.0.0.1:9/mine", picture(20, 20, Qt::green));
        // Without a fault the backend answers the upload normally, the "200" row.
        if (fault)
            m_backend->fail(Endpoint::UserStationUpload, *fault);
        runSync(*manager);
        QCOMPARE(station->syncDate() == station->updated_at(), accepted);
        // The logo goes up whatever the answer.
        QCOMPARE(m_backend->userStationImage("ann", *station->ids()).has_value(), true);
        QCOMPARE(m_backend->requests(Endpoint::UserStationUpload).first().header("Authorization"),
                 "Bearer " + m_account->token().toUtf8());

        // An accepted record is not sent again; one that was not is.
        const int uploadsBefore = m_backend->requests(Endpoint::UserStationUpload).size();
        runSync(*manager);
        // An accepted record is not uploaded again; otherwise the second run uploads it once more,
        // and then it is in step.
        QCOMPARE(m_backend->requests(Endpoint::UserStationUpload).size(), uploadsBefore + (accepted ? 0 : 1));
        QVERIFY(station->syncDate() == station->updated_at());
        QCOMPARE(storedStations().size(), 1);
    }

    void removalIsSentUntilAccepted()
    {
        auto manager = makeIdleManager();
        const RadioUserItemModelPtr station = manager->createStation("Gone", "http://127.0.0.1:9/g");
        manager->removeStation(station);
        // A time-out gives no reply, so the removal does not count as sent.
        m_backend->fail(Endpoint::UserStationUpload, Fault::timeOut());
        runSync(*manager);
        QCOMPARE(storedStations().size(), 1); // no reply: not taken as done
        // A removed station sends no image upload, in either run.
        QVERIFY(m_backend->requests(Endpoint::UserStationImageUpload).isEmpty());

        runSync(*manager);
        QVERIFY(storedStations().isEmpty());
        // Once the backend holds the removal, the local record goes away.
        QCOMPARE(m_backend->userStations("ann").first().value("isremoved").toBool(), true);
        QVERIFY(m_backend->requests(Endpoint::UserStationImageUpload).isEmpty());
    }

    void editDuringUploadStaysPending()
    {
        auto manager = makeIdleManager();
        const RadioUserItemModelPtr station = manager->createStation("First", "http://127.0.0.1:9/1");
        // The upload reply is held 300 ms, leaving room for an edit while it is on its way.
        m_backend->fail(Endpoint::UserStationUpload, Fault::delayed(std::chrono::milliseconds(300)));
        bool done = false;
        manager->syncUserStations([&done] { done = true; });
        QTRY_COMPARE(m_backend->requests(Endpoint::UserStationUpload).size(), 1);
        tick();
        manager->updateStation("Second", "http://127.0.0.1:9/2", std::nullopt, station);
        QTRY_VERIFY(done);
        // The edit made a newer updated_at during the upload, so the record stays pending rather
        // than taking the older stamp.
        QVERIFY(station->syncDate() != station->updated_at());
        QCOMPARE(station->name(), QStringLiteral("Second"));
        runSync(*manager);
        // The next run sends the edited name.
        QCOMPARE(m_backend->userStations("ann").first().value("name").toString(), QStringLiteral("Second"));
    }

    void runsAreOneAtATime()
    {
        auto manager = makeIdleManager();
        manager->createStation("One", "http://127.0.0.1:9/1");
        // Holding the download 200 ms keeps the first run going while the two more calls arrive.
        m_backend->fail(Endpoint::UserStations, Fault::delayed(std::chrono::milliseconds(200)));
        int finished = 0;
        manager->syncUserStations([&finished] { ++finished; });
        QVERIFY(manager->isSyncRunning());
        manager->syncUserStations([&finished] { ++finished; });
        manager->syncUserStations([&finished] { ++finished; });
        QTRY_COMPARE_WITH_TIMEOUT(finished, 3, 10000);
        QVERIFY(!manager->isSyncRunning());
        // Two runs: the first, and one more for the requests made during it.
        QCOMPARE(m_backend->requests(Endpoint::UserStations).size(), 1 + 2);
        // The record goes up once; the extra run finds nothing pending.
        QCOMPARE(m_backend->requests(Endpoint::UserStationUpload).size(), 1);
        QCOMPARE(storedStations().size(), 1);
    }

    void tokenStartsRuns()
    {
        const QString token = m_account->token();
        auto manager = makeManager();
        // The token present at creation starts the first run.
        QTRY_COMPARE(m_backend->requests(Endpoint::UserStations).size(), 1); // the token at creation
        m_account->setToken({});
        QTest::qWait(50);
        // Clearing the token starts nothing.
        QCOMPARE(m_backend->requests(Endpoint::UserStations).size(), 1);
        m_account->setToken(token);
        QTRY_COMPARE(m_backend->requests(Endpoint::UserStations).size(), 2);
        m_account->setToken(token);
        // Setting the same token again still starts a run.
        QTRY_COMPARE(m_backend->requests(Endpoint::UserStations).size(), 3);
    }

    void twoDevicesStayInStep()
    {
        // A second device: its own store and support folder, same user and backend.
        TemporaryStore otherStore;
        otherStore.open();
        QTemporaryDir otherSupport;
        auto first = makeIdleManager();
        auto second = makeIdleManager(otherStore.context(), otherSupport.path());

        const RadioUserItemModelPtr made =
            first->createStation("Mine", "http://127.0.0.1:9/m", picture(160, 85, Qt::yellow));
        runSync(*first);
        runSync(*second);
        const auto arrived = otherStore.context().fetch<RadioUserItemModel>().value();
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(arrived.first()->ids(), made->ids());
        QCOMPARE(arrived.first()->name(), QStringLiteral("Mine"));
        // The logo travels with the record and is stored on the second device.
        QCOMPARE(QImage(*second->logoFileURL(arrived.first())).pixelColor(5, 5), QColor(Qt::yellow));

        // An edit on the second device reaches the first, logo included.
        tick();
        second->updateStation("Edited", "http://127.0.0.1:9/e", picture(160, 85, Qt::cyan), arrived.first());
        runSync(*second);
        runSync(*first);
        // The first device's record object is updated in place.
        QCOMPARE(made->name(), QStringLiteral("Edited"));
        QCOMPARE(made->stream(), QStringLiteral("http://127.0.0.1:9/e"));
        QCOMPARE(QImage(*first->logoFileURL(made)).pixelColor(5, 5), QColor(Qt::cyan));

        // A removal on the first device removes it on the second, logo file included.
        tick();
        first->removeStation(made);
        runSync(*first);
        QVERIFY(storedStations().isEmpty());
        // The path is taken before the sync, because the record it comes from is removed by it.
        const QString secondLogo = *second->logoFileURL(arrived.first());
        runSync(*second);
        QVERIFY(otherStore.context().fetch<RadioUserItemModel>().value().isEmpty());
        QVERIFY(!QFile::exists(secondLogo));
    }

    void mergeRules()
    {
        auto manager = makeIdleManager();
        const QString date = QStringLiteral("2025-02-01T00:00:00Z");
        // A backend record with fixed stamps; isremoved varies by id.
        auto remote = [&date](const QString &ids, const QJsonValue &isremoved) {
            return QJsonObject{{"ids", ids},
                               {"name", "Remote " + ids},
                               {"stream", "http://127.0.0.1:9/r"},
                               {"isremoved", isremoved},
                               {"order", 4},
                               {"createdat", date},
                               {"updatedat", date},
                               {"modificationdate", date}};
        };
        m_backend->setUserStation("ann", remote("NEW-NOT-REMOVED", false));
        m_backend->setUserStation("ann", remote("NEW-UNKNOWN", QJsonValue::Null));
        m_backend->setUserStation("ann", remote("NEW-REMOVED", true));
        m_backend->setUserStation("ann", remote("LOCAL-UNDATED", false));
        m_backend->setUserStation("ann", remote("../../escape", false));
        // A local record with the same id as one on the backend and no syncDate.
        auto undated = std::make_shared<RadioUserItemModel>();
        undated->setIds("LOCAL-UNDATED");
        undated->setName("Old");
        undated->setOrder(2);
        m_store->context().insert(undated);
        const RadioUserItemModelPtr untouched = manager->createStation("Only here", "http://127.0.0.1:9/h");
        // This record is marked in step, so the run has nothing to send for it.
        untouched->setSyncDate(untouched->updated_at());

        runSync(*manager);
        QStringList ids;
        for (const auto &station : storedStations())
            ids.append(*station->ids());
        ids.sort();
        QStringList expected{"../../escape", "LOCAL-UNDATED", "NEW-NOT-REMOVED", *untouched->ids()};
        expected.sort();
        // Kept: the new record not removed, the unsafe id as a record, the matched local one and
        // the local one in step. Records new to this device that are removed or whose isremoved is
        // null are not stored.
        QCOMPARE(ids, expected);
        // The matched record takes the backend's name.
        QCOMPARE(undated->name(), QStringLiteral("Remote LOCAL-UNDATED"));
        QCOMPARE(undated->order(), 2); // a matched record keeps its own order
        QCOMPARE(untouched->name(), QStringLiteral("Only here"));
        // Nothing is written in the support root, including for the unsafe id.
        QVERIFY(QDir(m_support->path()).entryList(QDir::Files).isEmpty());
        QVERIFY(!QFile::exists(QDir(m_support->path()).filePath("../../escape.png")));
        // Logos are asked for at least two records.
        QVERIFY(m_backend->requests(Endpoint::UserStationImage).size() >= 2);
    }

    void undecodableDownloadMergesNothing_data()
    {
        QTest::addColumn<Fault>("fault");
        // A record lacking a stamp, a body that is not JSON, and a server error.
        QTest::newRow("missing dates") << Fault::missingDates({"modificationdate"});
        QTest::newRow("malformed JSON") << Fault::malformedJson();
        QTest::newRow("500") << Fault::withStatus(500);
    }

    void undecodableDownloadMergesNothing()
    {
        QFETCH(Fault, fault);
        auto manager = makeIdleManager();
        m_backend->setUserStation("ann", QJsonObject{{"ids", "R"},
                                                     {"name", "R"},
                                                     {"isremoved", false},
                                                     {"createdat", "2025-02-01T00:00:00Z"},
                                                     {"updatedat", "2025-02-01T00:00:00Z"},
                                                     {"modificationdate", "2025-02-01T00:00:00Z"}});
        m_backend->fail(Endpoint::UserStations, fault);
        runSync(*manager);
        // Nothing from a download that cannot be read is merged.
        QVERIFY(storedStations().isEmpty());
        // The next run reads the list and stores the one station.
        runSync(*manager);
        QCOMPARE(storedStations().size(), 1);
    }

    void downloadedLogoIsStoredForTheStationThatAskedForIt()
    {
        auto manager = makeIdleManager();
        const RadioUserItemModelPtr station = manager->createStation("Mine", "http://127.0.0.1:9/m");
        // No syncDate, so the local record is not counted as in step.
        station->setSyncDate(std::nullopt);
        // Changed on another device after this one: the backend's copy wins.
        m_backend->setUserStation("ann", QJsonObject{{"ids", *station->ids()},
                                                     {"name", "Remote"},
                                                     {"isremoved", false},
                                                     {"createdat", "2025-02-01T00:00:00Z"},
                                                     {"updatedat", "2025-03-02T00:00:00Z"},
                                                     {"modificationdate", "2025-03-02T00:00:00Z"}});
        const QByteArray logo("logo bytes");
        m_backend->fail(
            Endpoint::UserStationImage,
            Fault::reply(200, jsonText(QJsonObject{{"image", QString::fromLatin1(logo.toBase64())},
                                                   {"name", "../other"}})));
        // The upload fails, so only the backend's copy can set the name.
        m_backend->fail(Endpoint::UserStationUpload, Fault::withStatus(500));
        runSync(*manager);
        QCOMPARE(station->name(), QStringLiteral("Remote"));
        QCOMPARE(fileBytes(*manager->logoFileURL(station)), logo);
        // Exactly one file: nothing was written under the name from the reply.
        QCOMPARE(QDir(logoFolder()).entryList(QDir::Files).size(), 1);
    }

    void chosenStream_data()
    {
        QTest::addColumn<QStringList>("streams");
        QTest::addColumn<QString>("saved"); // "" when nothing is saved, "-" for a record without idStream
        QTest::addColumn<QString>("fetched");
        QTest::addColumn<QString>("resolved"); // with the stored record
        QTest::newRow("no record") << QStringList{"s1", "s2"} << ""
                                   << "s1"
                                   << "";
        QTest::newRow("second chosen") << QStringList{"s1", "s2"} << "s2"
                                       << "s2"
                                       << "s2";
        QTest::newRow("chosen stream gone") << QStringList{"s1", "s2"} << "s9"
                                            << "s1"
                                            << "s1";
        QTest::newRow("record without stream") << QStringList{"s1", "s2"} << "-"
                                               << "s1"
                                               << "s1";
        QTest::newRow("no streams") << QStringList{} << "s1"
                                    << ""
                                    << "";
    }

    void chosenStream()
    {
        QFETCH(QStringList, streams);
        QFETCH(QString, saved);
        QFETCH(QString, fetched);
        QFETCH(QString, resolved);
        // No token and no run; only the local store is used.
        m_account->setToken({});
        auto manager = makeManager();
        const RadioItemPtr radio = station(stationJson("st", "code", "Station", streams));
        if (saved == "-")
            m_store->context().insert(std::make_shared<SelectedStreamModel>(QString("st"), std::nullopt));
        else if (!saved.isEmpty())
            m_store->context().insert(std::make_shared<SelectedStreamModel>(QString("st"), saved));
        auto idOf = [](const RadioStreamPtr &stream) { return stream ? stream->id() : QString(); };
        // Falls back to the first stream when nothing is saved, when the saved stream is gone or
        // when the record has no stream; no streams give null.
        QCOMPARE(idOf(manager->fetchSelectedStream(radio)), fetched);
        QVERIFY(!manager->fetchSelectedStream(nullptr));
        const auto records = m_store->context().fetch<SelectedStreamModel>().value();
        // Without a record resolveSelectedStream gives null, unlike fetchSelectedStream, which
        // falls back to the first stream.
        QCOMPARE(idOf(UserStationManager::resolveSelectedStream(
                     radio, records.isEmpty() ? nullptr : records.first().get())),
                 resolved);
    }

    void savingAChoiceKeepsOneRecord()
    {
        m_account->setToken({});
        auto manager = makeManager();
        const RadioItemPtr radio = station(stationJson("st", "code", "Station", {"s1", "s2", "s3"}));
        // With no station given, nothing is stored.
        manager->saveSelectedStream(radio->streams().at(1), nullptr);
        QVERIFY(m_store->context().fetch<SelectedStreamModel>().value().isEmpty());
        manager->saveSelectedStream(radio->streams().at(1), radio);
        QCOMPARE(manager->fetchSelectedStream(radio)->id(), QStringLiteral("s2"));
        manager->saveSelectedStream(radio->streams().at(2), radio);
        QCOMPARE(manager->fetchSelectedStream(radio)->id(), QStringLiteral("s3"));
        // Two saves for one station leave one record, holding the latest choice.
        QCOMPARE(m_store->context().fetch<SelectedStreamModel>().value().size(), 1);
    }

    void changeStampIsAnnouncedAfterTheBurst()
    {
        m_account->setToken({});
        QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
        // A 200 ms window, so the burst can be seen within the test.
        auto manager = makeManager(m_store->context(), m_support->path(), std::chrono::milliseconds(200));
        // The manager posts once when created.
        QTRY_COMPARE(posted.count(), 1); // at creation
        manager->setNeedReload(m_now);
        manager->setNeedReload(m_now.addSecs(1));
        // Two changes one second apart on the clock, made back to back, are posted once after the
        // window.
        QTRY_COMPARE(posted.count(), 2);
        QTest::qWait(400);
        // No late second post after the window has passed.
        QCOMPARE(posted.count(), 2);
        QCOMPARE(posted.last().first().toString(), QStringLiteral("UserStationsDidChange"));
    }
};

// The test class is declared in this file, so its moc output is included here, together with the
// kit's.
QTEST_MAIN(TestUserStationManager)
#include "moc_stationstestkit.cpp"
#include "tst_services_userstations.moc"
