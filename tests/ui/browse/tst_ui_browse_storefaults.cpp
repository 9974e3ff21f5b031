// The browsing screens on a disk that has filled up, or with the store locked by another program: a
// change the store cannot take is not shown as made, the screen that made it says so (and why), and
// what was stored before is there after a restart.
#include "data/json/flexibledate.h"
#include "data/net/httpsession.h"
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "data/store/historymodel.h"
#include "data/store/modelcontainer.h"
#include "data/store/radiouseritemmodel.h"
#include "data/util/localization.h"
#include "services/favorites/favoritemanager.h"
#include "services/stations/radiolistmanager.h"
#include "services/userstations/userstationmanager.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/heldstorelock.h"
#include "tests/support/smallfilesystem.h"
#include "tests/support/testenvironment.h"
#include "ui/browse/models/browseservices.h"
#include "ui/browse/models/favoritesviewmodel.h"
#include "ui/browse/models/ownstationformmodel.h"
#include "ui/browse/models/ownstationsviewmodel.h"
#include "ui/browse/models/stationlistmodel.h"
#include "ui/browse/models/stationsearchviewmodel.h"
#include "ui/browse/models/trackhistoryviewmodel.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

QJsonObject stationJson(const QString &code)
{
    // The name is "Station " plus the code, so "kept" becomes "Station kept". The id and code are
    // both the code.
    return QJsonObject{{"id", code},
                       {"name", "Station " + code},
                       {"code", code},
                       {"country", "de"},
                       {"country_image", ""},
                       {"is_active", true},
                       {"image_is_local", false},
                       {"streams", QJsonArray{}},
                       {"created_at", "2024-01-01T00:00:00Z"}};
}

RadioItemPtr station(const QString &code)
{
    // Decodes a fresh item on each call. value() is taken as is, so the JSON above must always
    // decode.
    return RadioItemModel::decode(stationJson(code), sharedJSONDecoder()).value();
}

// The search's one page: the given stations.
QByteArray searchPage(const QStringList &codes)
{
    // The metadata total equals the number of codes, so {"kept", "new"} gives total 2.
    QJsonArray items;
    for (const QString &code : codes)
        items.append(stationJson(code));
    return QJsonDocument(
               QJsonObject{{"search", ""},
                           {"items", items},
                           {"metadata", QJsonObject{{"total", items.size()}, {"page", 0}, {"per", 100}}}})
        .toJson(QJsonDocument::Compact);
}

// The favourite star of one screen's row, as the listener sees it and taps it.
struct StarredScreen
{
    // True only when the code has a row and that row's IsFavoriteRole is true. A code missing from
    // the list reads as not starred.
    std::function<bool(const QString &code)> starShown;
    // Toggles the favourite of the row that currently holds the code.
    std::function<void(const QString &code)> tapStar;
    // The screen's save message, which is empty while nothing has failed.
    std::function<QString()> saveMessage;
};

// Works for any screen with stations(), toggleFavorite(int) and saveMessage(). The functions
// capture the screen by reference, so they must not be used after the screen is gone.
template<typename Screen>
StarredScreen starsOf(Screen &screen)
{
    // Looks the row up again on every call, because a toggle can add, remove or move rows.
    const auto rowOf = [&screen](const QString &code) {
        StationListModel *rows = screen.stations();
        return rows->rowOf(code);
    };
    return {[&screen, rowOf](const QString &code) {
                const int row = rowOf(code);
                StationListModel *rows = screen.stations();
                // The row >= 0 check covers a code that rowOf cannot find, such as "new" on the
                // favourites screen.
                return row >= 0 && rows->data(rows->index(row), StationListModel::IsFavoriteRole).toBool();
            },
            [&screen, rowOf](const QString &code) { screen.toggleFavorite(rowOf(code)); },
            [&screen] { return screen.saveMessage(); }};
}

} // namespace

class BrowseStoreFaultsTest : public QObject
{
    Q_OBJECT

private:
    // Lives for the whole test case. Built in initTestCase.
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    // A fresh small file system for each test function. The store file sits on it, so fill()
    // starves the store.
    std::unique_ptr<TestSupport::SmallFileSystem> m_disk;
    // Opened on m_disk in init and reopened by restart().
    std::unique_ptr<ModelContainer> m_container;
    // Points at a port where nothing answers. It is used by the services whose network calls this
    // file does not test.
    std::unique_ptr<HTTPSession> m_session;

    QString storePath() const { return m_disk->path() + QStringLiteral("/store.sqlite"); }
    ModelContext &context() { return m_container->mainContext(); }
    // Destroys the old container before opening the file again, so the two never hold the store at
    // once. Later fetches then come from the reopened store, not from objects already in memory.
    ModelContext &restart()
    {
        m_container.reset();
        m_container = std::move(ModelContainer::open(storePath()).value());
        return context();
    }

    // Sets only the store. Each test adds the services its screens need.
    BrowseServices services()
    {
        BrowseServices services;
        services.store = &context();
        return services;
    }

    // Taps the star of the station `tapped` on the search or the favourites screen once the disk is
    // full, with "kept" stored as a favourite before.
    void starTapOnFullDisk(bool onSearch, const QString &tapped)
    {
        // Only the search screen needs an answer. It gets two stations, "kept" and "new".
        TestSupport::FakeHttpServer server;
        QVERIFY(server.listen());
        server.on("GET", "/stations/en/search", TestSupport::FakeResponse::json(searchPage({"kept", "new"})));
        HTTPSession session(HTTPSession::Configuration{server.baseUrl(), std::chrono::seconds(5)});
        // The settings file goes in an ordinary temporary folder, so filling m_disk leaves the
        // settings writable.
        QTemporaryDir settingsFolder;
        UserDefaultsStore defaults(settingsFolder.filePath("defaults.json"));
        RadioUserDefaults settings(defaults, &context());
        RadioListManager search(
            RadioListManager::Dependencies{&context(), &session, &settings, [](const RadioItemPtr &) {}});
        FavoriteManager favorites(FavoriteManager::Dependencies{&context(), m_session.get(), nullptr, nullptr,
                                                                QStringLiteral("group.storefaults")});
        // "kept" is stored as a favourite before either screen is built, so both screens start
        // with it starred.
        QVERIFY(favorites.toggleFavorite(station(QStringLiteral("kept"))));
        BrowseServices browse = services();
        browse.favorites = &favorites;
        browse.search = &search;
        browse.settings = &settings;
        StationSearchViewModel searchScreen(browse);
        FavoritesViewModel favoritesScreen(browse);
        // Both stations must be listed before a star can be tapped on the search screen.
        QTRY_COMPARE(searchScreen.stations()->rowCount(), 2);
        const StarredScreen screen = onSearch ? starsOf(searchScreen) : starsOf(favoritesScreen);
        const bool wasFavorite = screen.starShown(tapped);
        // Checks the starting state: only "kept" is starred.
        QCOMPARE(wasFavorite, tapped == QLatin1String("kept"));
        QVERIFY(screen.saveMessage().isEmpty());
        // The disk is filled only after the setup writes are done, so the tap is the first write
        // that can fail.
        m_disk->fill();

        screen.tapStar(tapped);
        QCOMPARE(screen.saveMessage(), localized("favorites_not_saved"));
        // The star snaps back, on every screen that shows it.
        QCOMPARE(starsOf(searchScreen).starShown(tapped), wasFavorite);
        // The favourites list holds the tapped station only if it was a favourite before the tap.
        QCOMPARE(favoritesScreen.stations()->rowOf(tapped) >= 0, wasFavorite);
        QCOMPARE(favorites.isFavorite(station(tapped)), wasFavorite);
        // Room returns before the second tap, so that tap can be stored.
        m_disk->freeSpace();

        // Once the disk can be written again the next star is stored, and the screen stops saying
        // it was not.
        screen.tapStar(tapped);
        QVERIFY(screen.saveMessage().isEmpty());
        QCOMPARE(favorites.isFavorite(station(tapped)), !wasFavorite);
        // Toggles back through the manager, so the store ends with "kept" as its only favourite.
        // The caller checks this after a restart.
        favorites.toggleFavorite(station(tapped));
        QCOMPARE(favorites.isFavorite(station(tapped)), wasFavorite);
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::IsolatedHome>();
        // Nothing answers there: the services' background requests fail at once.
        m_session = std::make_unique<HTTPSession>(
            HTTPSession::Configuration{QUrl(QStringLiteral("http://127.0.0.1:9")), std::chrono::seconds(5)});
    }

    void init()
    {
        // Skips the test with the mount error when the small file system cannot be mounted.
        m_disk = std::make_unique<TestSupport::SmallFileSystem>(512);
        if (!m_disk->isMounted())
            QSKIP(qPrintable(m_disk->whyNotMounted()));
        m_container = std::move(ModelContainer::open(storePath()).value());
    }

    void cleanup()
    {
        // Closes the store before the file system under it is removed.
        m_container.reset();
        m_disk.reset();
    }

    // Creates "Kept" while there is room, then fills the disk. Adding, renaming and removing must
    // each fail with a message and change nothing.
    void ownStationFormSaysItCouldNotSave()
    {
        UserStationManager stations(
            UserStationManager::Dependencies{&context(), m_session.get(), nullptr, m_disk->path()});
        const RadioUserItemModelPtr kept =
            stations.createStation(QStringLiteral("Kept"), "https://a.example/kept");
        QVERIFY(kept);
        BrowseServices browse = services();
        browse.ownStations = &stations;
        m_disk->fill();

        OwnStationFormModel added(browse, nullptr);
        QSignalSpy addedFinished(&added, &OwnStationFormModel::finished);
        added.setName(QStringLiteral("New"));
        added.setStream(QStringLiteral("https://a.example/new"));
        added.save();
        QCOMPARE(added.message(), localized("own_station_not_saved"));
        // finished is not emitted, so the form stays open with its message.
        QCOMPARE(addedFinished.size(), 0);
        QCOMPARE(context().fetch<RadioUserItemModel>().value().size(), 1);

        OwnStationFormModel edited(browse, kept);
        edited.setName(QStringLiteral("Renamed"));
        edited.save();
        QCOMPARE(edited.message(), localized("own_station_not_saved"));
        // The loaded object keeps its stored name after the failed rename.
        QCOMPARE(kept->name(), QStringLiteral("Kept"));

        OwnStationsViewModel list(browse);
        QCOMPARE(list.stations()->rowCount(), 1);
        list.remove(0);
        QCOMPARE(list.saveMessage(), localized("own_stations_not_saved"));
        QCOMPARE(kept->isRemoved(), false);
        QTRY_COMPARE(list.stations()->rowCount(), 1);

        m_disk->freeSpace();
        // Frees space before the restart, so reopening the store is not tested on a full disk.
        const auto stored = restart().fetch<RadioUserItemModel>().value();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first()->name(), QStringLiteral("Kept"));
        QCOMPARE(stored.first()->isRemoved(), false);
    }

    // The store has room, but the logo cannot be written: the station is not saved either.
    void ownStationFormSaysTheLogoWasNotSaved_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("a file where the logo folder goes") << false;
        QTest::newRow("a full disk") << true;
    }

    // The store on m_disk has room. Only the logo write can fail: either a separate tiny disk
    // holding the logo folder is filled, or an ordinary file takes the logo folder's path.
    void ownStationFormSaysTheLogoWasNotSaved()
    {
        QFETCH(bool, fullDisk);
        QTemporaryDir support;
        std::unique_ptr<TestSupport::SmallFileSystem> logoDisk;
        QString supportPath = support.path();
        if (fullDisk) {
            logoDisk = std::make_unique<TestSupport::SmallFileSystem>(64);
            supportPath = logoDisk->path();
            // The logo folder is made before the fill, so the failure comes from writing the file,
            // not from making the folder.
            QVERIFY(QDir(supportPath).mkdir(UserStationManager::logoFolderName));
        } else {
            QFile blocker(support.filePath(UserStationManager::logoFolderName));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        UserStationManager stations(
            UserStationManager::Dependencies{&context(), m_session.get(), nullptr, supportPath});
        const RadioUserItemModelPtr kept =
            stations.createStation(QStringLiteral("Kept"), "https://a.example/kept");
        QVERIFY(kept);
        // Filled only after "Kept" is created, so that station exists in the store first.
        if (logoDisk)
            logoDisk->fill();
        BrowseServices browse = services();
        browse.ownStations = &stations;
        QTemporaryDir pictures;
        const QString picture = pictures.filePath(QStringLiteral("logo.png"));
        // A 40×40 image, saved in its own temporary folder outside both small disks.
        QImage logo(40, 40, QImage::Format_RGB32);
        logo.fill(Qt::darkGreen);
        QVERIFY(logo.save(picture));

        OwnStationFormModel added(browse, nullptr);
        QSignalSpy addedFinished(&added, &OwnStationFormModel::finished);
        added.setName(QStringLiteral("New"));
        added.setStream(QStringLiteral("https://a.example/new"));
        added.pickFile(QUrl::fromLocalFile(picture));
        // Waits until the form reports the picked image before saving.
        QTRY_VERIFY(added.hasImage());
        added.save();
        QCOMPARE(added.message(), localized("own_station_not_saved"));
        QCOMPARE(addedFinished.size(), 0);
        // The new station is not in the store, so the station and its logo fail together.
        QCOMPARE(context().fetch<RadioUserItemModel>().value().size(), 1);

        OwnStationFormModel edited(browse, kept);
        QSignalSpy editedFinished(&edited, &OwnStationFormModel::finished);
        edited.setName(QStringLiteral("Renamed"));
        edited.pickFile(QUrl::fromLocalFile(picture));
        QTRY_VERIFY(edited.hasImage());
        edited.save();
        QCOMPARE(edited.message(), localized("own_station_not_saved"));
        QCOMPARE(editedFinished.size(), 0);
        QCOMPARE(kept->name(), QStringLiteral("Kept"));
        // The failed edit leaves no logo file at the path reported for "Kept".
        QVERIFY(!QFile::exists(*stations.logoFileURL(kept)));

        // No freeSpace call is needed here, because the store's disk was never filled.
        const auto stored = restart().fetch<RadioUserItemModel>().value();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first()->name(), QStringLiteral("Kept"));
    }

    // The manager's toggleFavorite returns false when the change cannot be saved. The favourites
    // screen must show the message even though the change came from outside it.
    void favoritesScreenSaysItCouldNotSave()
    {
        FavoriteManager favorites(FavoriteManager::Dependencies{&context(), m_session.get(), nullptr, nullptr,
                                                                QStringLiteral("group.storefaults")});
        QVERIFY(favorites.toggleFavorite(station(QStringLiteral("kept"))));
        BrowseServices browse = services();
        browse.favorites = &favorites;
        FavoritesViewModel screen(browse);
        QCOMPARE(screen.stations()->rowCount(), 1);
        QVERIFY(screen.saveMessage().isEmpty());
        m_disk->fill();

        QVERIFY(!favorites.toggleFavorite(station(QStringLiteral("new"))));
        QCOMPARE(screen.saveMessage(), localized("favorites_not_saved"));
        // The row for "new" never appears.
        QCOMPARE(screen.stations()->rowCount(), 1);
        screen.toggleFavorite(0); // removing it fails as well: it stays
        QCOMPARE(screen.stations()->rowCount(), 1);
        QCOMPARE(favorites.list().first()->code(), QStringLiteral("kept"));

        m_disk->freeSpace();
        // After a restart, only "kept" is stored.
        const auto stored = restart().fetch<FavoriteLocalModel>().value();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first()->code(), QStringLiteral("kept"));
    }

    // A backup tool or a database browser takes the store while the screens are open.
    void screensSayAnotherProgramHoldsTheStore()
    {
        UserStationManager stations(
            UserStationManager::Dependencies{&context(), m_session.get(), nullptr, m_disk->path()});
        const RadioUserItemModelPtr kept =
            stations.createStation(QStringLiteral("Kept"), "https://a.example/kept");
        QVERIFY(kept);
        FavoriteManager favorites(FavoriteManager::Dependencies{&context(), m_session.get(), nullptr, nullptr,
                                                                QStringLiteral("group.storefaults")});
        QVERIFY(favorites.toggleFavorite(station(QStringLiteral("kept"))));
        BrowseServices browse = services();
        browse.favorites = &favorites;
        browse.ownStations = &stations;
        FavoritesViewModel favoritesScreen(browse);
        OwnStationsViewModel list(browse);
        QCOMPARE(favoritesScreen.stations()->rowCount(), 1);
        QCOMPARE(list.stations()->rowCount(), 1);
        // Another connection holds an exclusive transaction on the store file. Writes fail for a
        // different reason than a full disk, and each screen must show its "_in_use" message.
        TestSupport::HeldStoreLock lock(storePath(), "BEGIN EXCLUSIVE");
        QVERIFY(lock.isHeld());

        favoritesScreen.toggleFavorite(0);
        QCOMPARE(favoritesScreen.saveMessage(), localized("favorites_not_saved_in_use"));
        QCOMPARE(favoritesScreen.stations()->rowCount(), 1);
        // Adding through the manager is refused as well, and the list keeps its single favourite.
        QVERIFY(!favorites.toggleFavorite(station(QStringLiteral("new"))));
        QCOMPARE(favorites.list().size(), 1);

        OwnStationFormModel added(browse, nullptr);
        added.setName(QStringLiteral("New"));
        added.setStream(QStringLiteral("https://a.example/new"));
        added.save();
        QCOMPARE(added.message(), localized("own_station_not_saved_in_use"));
        OwnStationFormModel edited(browse, kept);
        edited.setName(QStringLiteral("Renamed"));
        edited.save();
        QCOMPARE(edited.message(), localized("own_station_not_saved_in_use"));
        QCOMPARE(kept->name(), QStringLiteral("Kept"));
        list.remove(0);
        QCOMPARE(list.saveMessage(), localized("own_stations_not_saved_in_use"));
        QCOMPARE(kept->isRemoved(), false);

        // Nothing stored before is lost.
        lock.release();
        ModelContext &restarted = restart();
        const auto storedStations = restarted.fetch<RadioUserItemModel>().value();
        QCOMPARE(storedStations.size(), 1);
        QCOMPARE(storedStations.first()->name(), QStringLiteral("Kept"));
        QCOMPARE(storedStations.first()->isRemoved(), false);
        const auto storedFavorites = restarted.fetch<FavoriteLocalModel>().value();
        QCOMPARE(storedFavorites.size(), 1);
        QCOMPARE(storedFavorites.first()->code(), QStringLiteral("kept"));
    }

    void starTheStoreRefusesIsSaidOnTheScreen_data()
    {
        QTest::addColumn<bool>("onSearch");
        QTest::addColumn<QString>("tapped");
        QTest::newRow("search, adding") << true << "new";
        QTest::newRow("search, removing") << true << "kept";
        QTest::newRow("favourites, removing") << false << "kept";
    }

    void starTheStoreRefusesIsSaidOnTheScreen()
    {
        QFETCH(bool, onSearch);
        QFETCH(QString, tapped);
        starTapOnFullDisk(onSearch, tapped);
        // A failed QCOMPARE inside the helper returns only from the helper. This check stops the
        // restart checks from running on a state that is already wrong.
        if (QTest::currentTestFailed())
            return;
        const auto stored = restart().fetch<FavoriteLocalModel>().value();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first()->code(), QStringLiteral("kept"));
    }

    void historyShowsOnlyStoredTracks()
    {
        auto kept = std::make_shared<HistoryModel>(QStringLiteral("Radio"), QStringLiteral("Artist"),
                                                   QStringLiteral("Kept"), std::nullopt, std::nullopt);
        // Stores one track while there is room, before the screen is built.
        context().insert(kept);
        QVERIFY(context().save());
        TrackHistoryViewModel history(services());
        QCOMPARE(history.tracks()->count(), 1);
        m_disk->fill();

        // A title of 1000 'x' characters makes the new row large enough that the full disk cannot
        // take it.
        context().insert(std::make_shared<HistoryModel>(QStringLiteral("Radio"), QStringLiteral("Artist"),
                                                        QString(1000, QLatin1Char('x')), std::nullopt,
                                                        std::nullopt));
        QVERIFY(!context().save());
        // The screen still lists only the stored track, not the inserted one whose save failed.
        QTRY_COMPARE(history.tracks()->count(), 1);

        m_disk->freeSpace();
        // After a restart, the store holds just the one track saved before the fill.
        QCOMPARE(restart().fetch<HistoryModel>().value().size(), 1);
    }
};

QTEST_MAIN(BrowseStoreFaultsTest)
#include "tst_ui_browse_storefaults.moc"
