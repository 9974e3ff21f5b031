// What the listener did last stays, both on screen and on the backend, when an upload fails, when
// another device changed the same thing earlier, or when answers come late. Every case runs against
// the local backend, ends with the passes a running program makes next, and then reads what the
// managers show and what the backend keeps.

#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "localbackend/localbackend.h"
#include "services/favorites/favoritemanager.h"
#include "services/stations/radiolistmanager.h"
#include "services/userstations/userstationmanager.h"
#include "stationstestkit.h"
#include "tests/support/testenvironment.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace StationsTestKit;
using localbackend::Endpoint;
using localbackend::Fault;
using localbackend::FavoriteEntry;
using localbackend::LocalBackend;

namespace {

// Each value selects one setup path; listenersLastChangeStays sends the four favourite values and
// the search value to their own helpers and every other value to ownStationScenario.
enum class Scenario {
    FavoriteRemoved,              // the removal's upload fails
    FavoriteRemovedBeforeRestart, // the program ends while the removal's upload is on its way
    FavoriteAddedAgain,           // the backend keeps an older removal of it; the upload fails
    FavoritesMoved,               // the uploads of the new order fail
    OwnStationEditedUploadFails,  // edited here after an edit elsewhere; the upload fails
    OwnStationEditedDuringUpload, // edited again while the upload of the first edit hangs
    // The station download is held back by the fault while the listener edits "Mine".
    OwnStationEditedDuringDownload,
    // The logo download is held back while the listener edits "Mine" and gives it a new logo.
    OwnStationEditedDuringLogoDownload,
    OwnStationRemovedUploadFails, // removed here after an edit elsewhere; the upload fails
    // The backend marks "Mine" removed; it is then edited here, and the upload fails.
    OwnStationEditedAfterRemovalElsewhere,
    SearchPageLate, // page 1 answers late while the list's end comes into view again
};

// Reads of one case's end state, and the next pass of the manager concerned.
struct Outcome
{
    // Both reads give lists in the same "name (colour)" or label form, so each can be compared
    // against the row's single expected column.
    std::function<QStringList()> shown;
    std::function<QStringList()> onBackend;
    std::function<void()> nextPass;
};

constexpr int bulkStations = 250; // two full search pages and half a third
// %1 takes a zero-padded index, see bulkStationName.
const QString bulkName = QStringLiteral("Bulk %1");

QString bulkStationName(int index)
{
    // Pads to three digits: index 7 gives "Bulk 007" and index 249 gives "Bulk 249", so the names
    // sort in index order.
    return bulkName.arg(index, 3, 10, QLatin1Char('0'));
}

QString isoDate(const QDateTime &date)
{
    // Converts to UTC first, so the stamp written to a backend record never carries a local
    // offset.
    return date.toUTC().toString(Qt::ISODate);
}

QString colourOf(const QImage &image)
{
    // The pixel's name is a colour like "#ff0000", which is the form the expected rows use; a null
    // image reads as "no logo".
    return image.isNull() ? QStringLiteral("no logo") : image.pixelColor(5, 5).name();
}

QImage picture(QColor colour)
{
    // The fill is uniform, so any pixel colourOf samples gives the fill colour.
    QImage image(160, 85, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

// These let QFETCH read the Scenario and Fault columns of the data table.
Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(std::optional<localbackend::Fault>)

class TestListenersLastChange : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<LocalBackend> m_backend;
    std::unique_ptr<HTTPSession> m_session;
    std::unique_ptr<TemporaryStore> m_store;
    std::unique_ptr<QTemporaryDir> m_support;
    std::unique_ptr<UserDefaultsStore> m_defaults;
    std::unique_ptr<RadioUserDefaults> m_settings;
    std::unique_ptr<FakeAccount> m_account;
    std::unique_ptr<FavoriteManager> m_favorites;
    std::unique_ptr<UserStationManager> m_ownStations;
    std::unique_ptr<RadioListManager> m_search;
    // The clock given to UserStationManager; only tick moves it, so every change time in a case is
    // set by the test.
    QDateTime m_now;

    // --- Favourites: stations A, B and C of the catalogue

    QString favoriteId(const QString &label) const
    {
        // Maps a label to a catalogue position: "B" gives index 1, the second station of the
        // catalogue.
        const int index = label.at(0).unicode() - 'A';
        return m_backend->catalogue().stations().at(index).value("id").toString();
    }

    QString favoriteLabel(const QString &id) const
    {
        // Reverses favoriteId over A, B and C; any other station keeps its raw id, so an
        // unexpected favourite still shows up in a failed comparison.
        for (const QString label : {"A", "B", "C"}) {
            if (favoriteId(label) == id)
                return label;
        }
        return id;
    }

    void setRemoteFavorite(const QString &label, std::optional<qint64> order, bool isFavorite)
    {
        // Every remote entry gets the same fixed change time, which lies before the clock set in
        // init.
        m_backend->setFavorite("ann", FavoriteEntry{favoriteId(label), order, isFavorite,
                                                    QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC)});
    }

    void startFavorites()
    {
        FavoriteManager::Dependencies dependencies{&m_store->context(), m_session.get(), m_account.get(),
                                                   m_settings.get(), "group.test.last"};
        // An upload the backend failed goes again after a wait this short.
        dependencies.uploadRetry = {std::chrono::milliseconds(1), std::chrono::milliseconds(8)};
        m_favorites = std::make_unique<FavoriteManager>(std::move(dependencies));
        // Waits for the first merge with the backend; on failure QVERIFY only leaves this helper,
        // and the caller then stops on currentTestFailed.
        QSignalSpy merged(m_favorites.get(), &FavoriteManager::mergeFinished);
        QVERIFY(merged.wait(5000));
    }

    Outcome favoritesOutcome()
    {
        return Outcome{
            [this] {
                QStringList labels;
                for (const RadioItemPtr &station : m_favorites->list())
                    labels.append(favoriteLabel(station->id()));
                return labels;
            },
            [this] {
                QList<FavoriteEntry> entries = m_backend->favorites("ann");
                // Entries without an order are treated as 1000, which puts them after A (0) and B
                // (1); stable_sort keeps the backend's order among ties, and only entries still
                // marked as favourite are listed.
                std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
                    return a.order.value_or(1000) < b.order.value_or(1000);
                });
                QStringList labels;
                for (const FavoriteEntry &entry : entries) {
                    if (entry.isFavorite)
                        labels.append(favoriteLabel(entry.stationId));
                }
                return labels;
            },
            [this] {
                QSignalSpy merged(m_favorites.get(), &FavoriteManager::mergeFinished);
                // The next pass reloads from the backend and waits for the merge to finish.
                m_favorites->reloadFavorites();
                QVERIFY(merged.wait(5000));
            },
        };
    }

    Outcome favoriteScenario(Scenario scenario, const Fault &fault)
    {
        // A is favourite number 0 and B number 1; in FavoriteAddedAgain the backend also keeps C
        // as a non-favourite with order 1000, which stands for the older removal.
        setRemoteFavorite("A", 0, true);
        setRemoteFavorite("B", 1, true);
        if (scenario == Scenario::FavoriteAddedAgain)
            setRemoteFavorite("C", 1000, false);
        startFavorites();
        if (scenario == Scenario::FavoriteRemoved) {
            // The first favourite is A (order 0); its removal upload fails, and the expected
            // result is only B on screen and on the backend.
            m_backend->fail(Endpoint::FavoriteUpload, fault);
            m_favorites->toggleFavorite(m_favorites->list().first());
        } else if (scenario == Scenario::FavoriteRemovedBeforeRestart) {
            m_backend->fail(Endpoint::FavoriteUpload, fault);
            m_favorites->toggleFavorite(m_favorites->list().first());
            // The manager is destroyed while the removal's upload is still pending; because a new
            // manager must still end with only B, the removal has to survive in the store.
            m_favorites.reset();
            startFavorites();
        } else if (scenario == Scenario::FavoriteAddedAgain) {
            m_backend->fail(Endpoint::FavoriteUpload, fault);
            // C is favourited again over the backend's removal while the upload fails; the
            // expected result is A, B, C.
            m_favorites->toggleFavorite(station(*m_backend->catalogue().stationById(favoriteId("C"))));
        } else {
            m_backend->fail(Endpoint::FavoriteUpload, fault, 2);
            // Moving index 1 to 0 turns [A, B] into [B, A], the order expected after the failed
            // uploads are retried.
            m_favorites->moveFavorites({1}, 0);
            m_favorites->uploadFavoritesOrder(); // the screen closes
        }
        return favoritesOutcome();
    }

    // --- Own stations: "Mine", made and sent here, then edited on another device

    void tick() { m_now = m_now.addSecs(60); }

    void runSync()
    {
        bool done = false;
        m_ownStations->syncUserStations([&done] { done = true; });
        // Blocks until the run's callback fires, for up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    }

    void changeElsewhere(const RadioUserItemModel &station, const QJsonObject &changes)
    {
        tick();
        // Every backend record whose "ids" matches the station gets the given fields, then
        // "updatedat" and "modificationdate" set to the advanced clock, so the backend change is
        // newer than anything done here before it.
        for (QJsonObject record : m_backend->userStations("ann")) {
            if (record.value("ids").toString() != *station.ids())
                continue;
            for (auto it = changes.begin(); it != changes.end(); ++it)
                record.insert(it.key(), it.value());
            record.insert("updatedat", isoDate(m_now));
            record.insert("modificationdate", isoDate(m_now));
            m_backend->setUserStation("ann", record);
        }
    }
    void editElsewhere(const RadioUserItemModel &station, const QString &name)
    {
        changeElsewhere(station, QJsonObject{{"name", name}});
    }
    void removeElsewhere(const RadioUserItemModel &station)
    {
        changeElsewhere(station, QJsonObject{{"isremoved", true}});
    }

    Outcome ownStationsOutcome()
    {
        return Outcome{
            [this] {
                QStringList shown;
                for (const RadioUserItemModelPtr &station :
                     m_store->context().fetch<RadioUserItemModel>().valueOr({})) {
                    // isRemoved is compared with true, so stations whose flag is unset are still
                    // shown.
                    if (station->isRemoved() != true)
                        shown.append(QStringLiteral("%1 (%2)").arg(
                            station->name().value_or(QString()),
                            colourOf(QImage(m_ownStations->logoFileURL(station).value_or(QString())))));
                }
                return shown;
            },
            [this] {
                QStringList kept;
                for (const QJsonObject &record : m_backend->userStations("ann")) {
                    // Records marked removed on the backend are left out, matching the shown list,
                    // which also skips removed stations.
                    if (record.value("isremoved").toBool())
                        continue;
                    const QString ids = record.value("ids").toString();
                    const QImage logo =
                        QImage::fromData(m_backend->userStationImage("ann", ids).value_or(QByteArray()));
                    kept.append(
                        QStringLiteral("%1 (%2)").arg(record.value("name").toString(), colourOf(logo)));
                }
                return kept;
            },
            [this] { runSync(); },
        };
    }

    // Starts a run and, once its request to `endpoint` has come in, lets the listener edit the
    // station; returns when the run has ended.
    void editWhileWaitingFor(Endpoint endpoint, const Fault &fault, const RadioUserItemModelPtr &mine,
                             const QString &name, const std::optional<QImage> &logo = std::nullopt)
    {
        // The request count is taken before the fault is armed, so the wait below reacts only to
        // this run's own request.
        const qsizetype before = m_backend->requests(endpoint).size();
        m_backend->fail(endpoint, fault);
        bool done = false;
        m_ownStations->syncUserStations([&done] { done = true; });
        // Once the request has arrived and the run is still not done, its answer is held back, and
        // the edit below lands in the middle of the run.
        QTRY_COMPARE(m_backend->requests(endpoint).size(), before + 1);
        QVERIFY(!done);
        // The clock moves on before the edit, so the edit is newer than the change elsewhere.
        tick();
        m_ownStations->updateStation(name, *mine->stream(), logo, mine);
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    }

    Outcome ownStationScenario(Scenario scenario, const Fault &fault)
    {
        m_ownStations = std::make_unique<UserStationManager>(
            UserStationManager::Dependencies{&m_store->context(), m_session.get(), m_account.get(),
                                             m_support->path(), [this] { return m_now; }});
        QSignalSpy firstRun(m_ownStations.get(), &UserStationManager::syncFinished);
        // Waits for the manager's first run; the wait's result is not checked.
        firstRun.wait(5000);
        const RadioUserItemModelPtr mine = m_ownStations->createStation("Mine", "http://127.0.0.1:9/mine");
        // "Mine" is uploaded once before any case edits it, so a backend record exists for
        // changeElsewhere to find.
        runSync();
        if (scenario != Scenario::OwnStationEditedAfterRemovalElsewhere)
            editElsewhere(*mine, "Edited elsewhere");

        switch (scenario) {
        case Scenario::OwnStationEditedUploadFails:
            tick();
            m_ownStations->updateStation("Edited here", *mine->stream(), std::nullopt, mine);
            m_backend->fail(Endpoint::UserStationUpload, fault);
            runSync();
            break;
        case Scenario::OwnStationEditedDuringUpload:
            tick();
            m_ownStations->updateStation("First edit here", *mine->stream(), std::nullopt, mine);
            editWhileWaitingFor(Endpoint::UserStationUpload, fault, mine, "Second edit here");
            break;
        case Scenario::OwnStationEditedDuringDownload:
            editWhileWaitingFor(Endpoint::UserStations, fault, mine, "Edited here");
            break;
        case Scenario::OwnStationEditedDuringLogoDownload:
            // The backend holds a blue logo while the listener sets a red one during the held-back
            // logo download; the expected row is "Edited here (#ff0000)".
            m_backend->setUserStationImage("ann", *mine->ids(), [] {
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                picture(Qt::blue).save(&buffer, "PNG");
                return png;
            }());
            editWhileWaitingFor(Endpoint::UserStationImage, fault, mine, "Edited here", picture(Qt::red));
            break;
        case Scenario::OwnStationRemovedUploadFails:
            tick();
            // Removal here is later than the edit elsewhere; the expected row is empty on both
            // sides.
            m_ownStations->removeStation(mine);
            m_backend->fail(Endpoint::UserStationUpload, fault);
            runSync();
            break;
        case Scenario::OwnStationEditedAfterRemovalElsewhere:
            // No tick comes before this removal, but the local edit after the next tick is later
            // than it; the expected row brings the station back as "Edited here".
            removeElsewhere(*mine);
            tick();
            m_ownStations->updateStation("Edited here", *mine->stream(), std::nullopt, mine);
            m_backend->fail(Endpoint::UserStationUpload, fault);
            runSync();
            break;
        default:
            break;
        }
        return ownStationsOutcome();
    }

    // --- Search: the "Bulk" stations of the catalogue, paged through as the list screen does

    void pageOnToTheEnd()
    {
        // At most 10 turns; each waits for the current load to end and asks for the next page
        // until pageComplete. With 250 stations and 100 per page that means pages 0, 1 and 2.
        for (int turn = 0; turn < 10 && !m_search->pageComplete(); ++turn) {
            QTRY_VERIFY_WITH_TIMEOUT(!m_search->isLoadingPage(), 10000);
            if (m_search->pageComplete())
                break;
            m_search->setCurrentPage(m_search->currentPage() + 1);
            m_search->fetchStations();
        }
    }

    Outcome searchScenario(const Fault &fault)
    {
        m_search = std::make_unique<RadioListManager>(RadioListManager::Dependencies{
            &m_store->context(), m_session.get(), m_settings.get(), [](const RadioItemPtr &) {}});
        m_search->setSearchText("Bulk");
        // Only a warning: a missing first page shows up in the final comparison anyway.
        if (!QTest::qWaitFor([this] { return m_search->list().size() == 100; }, 5000))
            qWarning("the first page did not come");
        // The fault applies only to search requests whose "page" value is "1", so page 1 comes
        // late and the other pages do not.
        m_backend->fail(Endpoint::Search, fault, 1, LocalBackend::withQueryValue("page", "1"));
        // The list's end comes into view, and again before page 1 has come.
        m_search->setCurrentPage(1);
        m_search->fetchStations();
        m_search->setCurrentPage(2);
        m_search->fetchStations();
        return Outcome{
            [this] {
                QStringList names;
                for (const RadioItemPtr &station : m_search->list())
                    names.append(station->name());
                return names;
            },
            [this] {
                QStringList names;
                for (const QJsonObject &station : m_backend->catalogue().stations()) {
                    if (station.value("name").toString().startsWith("Bulk"))
                        names.append(station.value("name").toString());
                }
                return names;
            },
            [this] { pageOnToTheEnd(); },
        };
    }

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::IsolatedHome>(); }

    void init()
    {
        // Every row gets a fresh backend whose catalogue gains 250 "Bulk" stations before it
        // starts listening.
        m_backend = std::make_unique<LocalBackend>();
        for (int index = 0; index < bulkStations; ++index) {
            const QJsonObject stream{{"url", "http://127.0.0.1:9/bulk"}, {"type", "mp3"}, {"bitrate", 128}};
            QVERIFY(m_backend->catalogue()
                        .addStation(QJsonObject{{"name", bulkStationName(index)},
                                                {"code", QStringLiteral("bulk-%1").arg(index)},
                                                {"country", "de"},
                                                {"streams", QJsonArray{stream}}})
                        .has_value());
        }
        QVERIFY(m_backend->listen());
        QVERIFY(m_backend->addUser("ann", "password"));
        // Short, so a request that is never answered fails soon.
        m_session = std::make_unique<HTTPSession>(
            HTTPSession::Configuration{m_backend->baseUrl(), std::chrono::milliseconds(800)});
        m_store = std::make_unique<TemporaryStore>();
        m_store->open();
        m_support = std::make_unique<QTemporaryDir>();
        m_defaults = std::make_unique<UserDefaultsStore>(m_support->filePath("defaults.json"));
        m_settings = std::make_unique<RadioUserDefaults>(*m_defaults, &m_store->context());
        m_account = std::make_unique<FakeAccount>();
        // The fake account carries a token the backend issued for ann, so the managers act as ann
        // without signing in.
        m_account->setToken(m_backend->issueToken("ann"));
        m_now = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
    }

    void cleanup()
    {
        // The managers go first because they point at the settings and defaults reset after them;
        // backend, session and store are replaced in the next init.
        m_search.reset();
        m_ownStations.reset();
        m_favorites.reset();
        m_settings.reset();
        m_defaults.reset();
    }

    void listenersLastChangeStays_data()
    {
        QTest::addColumn<Scenario>("scenario");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QStringList>("expected"); // shown, and kept by the backend

        // Rows in which only B may remain, on screen and on the backend.
        const QStringList onlyB{"B"};
        QTest::newRow("favourite removed, upload 500")
            << Scenario::FavoriteRemoved << Fault::withStatus(500) << onlyB;
        QTest::newRow("favourite removed, upload 401")
            << Scenario::FavoriteRemoved << Fault::unauthorized() << onlyB;
        QTest::newRow("favourite removed, upload times out")
            << Scenario::FavoriteRemoved << Fault::timeOut() << onlyB;
        QTest::newRow("favourite removed, program ends before the upload's answer")
            << Scenario::FavoriteRemovedBeforeRestart << Fault::timeOut() << onlyB;
        QTest::newRow("favourite added again over an older removal, upload 500")
            << Scenario::FavoriteAddedAgain << Fault::withStatus(500) << QStringList{"A", "B", "C"};
        QTest::newRow("favourites moved, uploads 500")
            << Scenario::FavoritesMoved << Fault::withStatus(500) << QStringList{"B", "A"};

        const QStringList editedHere{"Edited here (no logo)"};
        QTest::newRow("own station edited after an edit elsewhere, upload 500")
            << Scenario::OwnStationEditedUploadFails << Fault::withStatus(500) << editedHere;
        QTest::newRow("own station edited during its upload, which times out")
            << Scenario::OwnStationEditedDuringUpload << Fault::timeOut()
            << QStringList{"Second edit here (no logo)"};
        QTest::newRow("own station edited during the download")
            << Scenario::OwnStationEditedDuringDownload << Fault::delayed(std::chrono::milliseconds(300))
            << editedHere;
        QTest::newRow("own station edited with a logo during the logo download")
            << Scenario::OwnStationEditedDuringLogoDownload << Fault::delayed(std::chrono::milliseconds(300))
            << QStringList{"Edited here (#ff0000)"};
        QTest::newRow("own station removed after an edit elsewhere, upload 500")
            << Scenario::OwnStationRemovedUploadFails << Fault::withStatus(500) << QStringList{};
        QTest::newRow("own station edited after its removal elsewhere, upload 500")
            << Scenario::OwnStationEditedAfterRemovalElsewhere << Fault::withStatus(500) << editedHere;

        // Built in index order, the same order the catalogue holds them.
        QStringList everyBulkStation;
        for (int index = 0; index < bulkStations; ++index)
            everyBulkStation.append(bulkStationName(index));
        QTest::newRow("search page 1 answers late")
            << Scenario::SearchPageLate << Fault::delayed(std::chrono::milliseconds(300)) << everyBulkStation;
    }

    void listenersLastChangeStays()
    {
        QFETCH(Scenario, scenario);
        QFETCH(Fault, fault);
        QFETCH(QStringList, expected);

        Outcome outcome;
        switch (scenario) {
        case Scenario::FavoriteRemoved:
        case Scenario::FavoriteRemovedBeforeRestart:
        case Scenario::FavoriteAddedAgain:
        case Scenario::FavoritesMoved:
            outcome = favoriteScenario(scenario, fault);
            break;
        case Scenario::SearchPageLate:
            outcome = searchScenario(fault);
            break;
        default:
            outcome = ownStationScenario(scenario, fault);
            break;
        }
        // A failed QVERIFY inside a helper only leaves that helper, so this stops the row before
        // the outcome is used.
        if (QTest::currentTestFailed())
            return;
        // The passes a running program makes next: the change is sent again and stays.
        outcome.nextPass();
        QTRY_COMPARE_WITH_TIMEOUT(outcome.onBackend(), expected, 10000);
        QTRY_COMPARE(outcome.shown(), expected);
        // A second pass must change nothing, so both reads are compared once, without retries.
        outcome.nextPass();
        QCOMPARE(outcome.shown(), expected);
        QCOMPARE(outcome.onBackend(), expected);
    }
};

QTEST_MAIN(TestListenersLastChange)
#include "moc_stationstestkit.cpp"
#include "tst_services_listenerslastchange.moc"
