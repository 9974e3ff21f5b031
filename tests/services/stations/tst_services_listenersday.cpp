// One listener's day against the local backend: sign in, search, add favourites, reorder them,
// add an own station with a logo, sign out; then sign in on a fresh store and find it all back.

#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "localbackend/localbackend.h"
#include "platform/keychain/keychain.h"
#include "services/account/profilemanager.h"
#include "services/favorites/favoritemanager.h"
#include "services/stations/radiolistmanager.h"
#include "services/userstations/userstationmanager.h"
#include "stationstestkit.h"
#include "tests/support/testenvironment.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace StationsTestKit;
using localbackend::LocalBackend;

namespace {

// Collects ids in the list's own order, so comparing two results checks the order as well as which
// stations are present; an empty list gives an empty result.
QStringList idsOf(const QList<RadioItemPtr> &stations)
{
    QStringList ids;
    for (const RadioItemPtr &station : stations)
        ids.append(station->id());
    return ids;
}

// The services of one device: its own store, settings and data folder.
struct Device
{
    // Each Device opens its own store, so a second Device starts with no stations, favourites or
    // settings from the first.
    TemporaryStore store;
    // Holds defaults.json and also serves as the data folder for own stations, which is where
    // their logos are kept.
    QTemporaryDir support;
    // The fields are declared in dependency order, so the managers are destroyed before the
    // settings, defaults and store they point into.
    std::unique_ptr<UserDefaultsStore> defaults;
    std::unique_ptr<RadioUserDefaults> settings;
    std::unique_ptr<RadioListManager> stations;
    std::unique_ptr<FavoriteManager> favorites;
    std::unique_ptr<UserStationManager> ownStations;

    // The store is opened first because its context goes to every manager, and the settings are
    // built before the managers that take a pointer to them.
    Device(HTTPSession &session, QObject *account)
    {
        ModelContext &context = store.open();
        defaults = std::make_unique<UserDefaultsStore>(support.filePath("defaults.json"));
        settings = std::make_unique<RadioUserDefaults>(*defaults, &context);
        stations = std::make_unique<RadioListManager>(
            RadioListManager::Dependencies{&context, &session, settings.get(), [](const RadioItemPtr &) {}});
        favorites = std::make_unique<FavoriteManager>(
            FavoriteManager::Dependencies{&context, &session, account, settings.get(), "group.test.day"});
        ownStations = std::make_unique<UserStationManager>(
            UserStationManager::Dependencies{&context, &session, account, support.path()});
    }
};

} // namespace

class TestListenersDay : public QObject
{
    Q_OBJECT

private:
    // Created once for the whole test case, not per test.
    std::unique_ptr<TestSupport::IsolatedHome> m_home;

    // Waits until the backend has had no request for a while: every pass and upload has ended.
    static void settle(const LocalBackend &backend)
    {
        // Starting at -1 means there is always at least one 150 ms wait; the loop stops once a
        // full wait brings no new request, or after 100 rounds (about 15 s).
        qsizetype seen = -1;
        for (int round = 0; round < 100 && seen != backend.requests().size(); ++round) {
            seen = backend.requests().size();
            QTest::qWait(150);
        }
    }

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::IsolatedHome>(); }

    void everythingComesBackInOrder()
    {
        LocalBackend backend;
        QVERIFY(backend.listen());
        QVERIFY(backend.addUser("ann", "correct horse"));
        HTTPSession session(HTTPSession::Configuration{backend.baseUrl(), std::chrono::seconds(10)});
        MemoryKeychain keychain;
        ProfileManager account(ProfileManager::Dependencies{&session, &keychain, backend.baseUrl(), 1});

        // The device is built before login, so its managers already exist when the account reaches
        // complete.
        auto device = std::make_unique<Device>(session, &account);
        account.login("ann", "correct horse");
        QTRY_COMPARE(account.stateKind(), ProfileManager::StateKind::complete);

        device->stations->setSearchText("SomaFM");
        QTRY_COMPARE(device->stations->state(), RadioListManager::StateData::success);
        // This waits until at least four results have arrived; the first four, in list order, then
        // become the favourites.
        QTRY_VERIFY(device->stations->list().size() >= 4);
        const QList<RadioItemPtr> found = device->stations->list().mid(0, 4);
        for (const RadioItemPtr &station : found)
            QVERIFY(device->favorites->toggleFavorite(station));
        // Lets the favourite uploads finish before the list is compared, so the comparison sees
        // the settled list.
        settle(backend);
        QCOMPARE(idsOf(device->favorites->list()), idsOf(found));

        // The last one goes to the top; the screen sends the order when it closes.
        device->favorites->moveFavorites({3}, 0);
        device->favorites->uploadFavoritesOrder();
        const QStringList expectedFavorites{found.at(3)->id(), found.at(0)->id(), found.at(1)->id(),
                                            found.at(2)->id()};
        QCOMPARE(idsOf(device->favorites->list()), expectedFavorites);

        // A uniform 200×100 magenta image; at the end the test expects it back as 160×85 with the
        // same colour.
        QImage logo(200, 100, QImage::Format_ARGB32);
        logo.fill(Qt::magenta);
        const RadioUserItemModelPtr own =
            device->ownStations->createStation("Kitchen radio", "http://127.0.0.1:9/kitchen", logo);
        const RadioUserItemModelPtr second =
            device->ownStations->createStation("Garage", "http://127.0.0.1:9/garage");
        // Moving index 1 to 0 puts Garage before Kitchen radio, which is the order checked on the
        // fresh device.
        device->ownStations->moveStations({1}, 0, {own, second});
        bool synced = false;
        device->ownStations->syncUserStations([&synced] { synced = true; });
        QTRY_VERIFY_WITH_TIMEOUT(synced, 10000);
        settle(backend);

        // After logout the token must be empty, so the fresh device starts out signed out.
        account.logout();
        QCOMPARE(account.token(), QString());
        // The old managers are destroyed before the fresh device exists, so anything the fresh
        // device finds can only come from the backend.
        device.reset();

        // A fresh device: nothing stored, nothing in the data folder.
        auto fresh = std::make_unique<Device>(session, &account);
        // While signed out, the fresh favourites are expected to reach success with an empty list.
        QTRY_COMPARE(fresh->favorites->state(), FavoriteManager::StateData::success);
        QVERIFY(fresh->favorites->list().isEmpty());
        account.login("ann", "correct horse");
        QTRY_COMPARE(account.stateKind(), ProfileManager::StateKind::complete);
        QTRY_COMPARE_WITH_TIMEOUT(fresh->favorites->list().size(), 4, 10000);
        // Waits until the merge passes after login have stopped sending requests, so the order
        // compared next is final.
        settle(backend);
        QCOMPARE(idsOf(fresh->favorites->list()), expectedFavorites);
        // Reading the fresh store again must give the same order, which shows the merged order was
        // also stored locally.
        fresh->favorites->loadLocalFavorites(); // the stored order says the same
        QCOMPARE(idsOf(fresh->favorites->list()), expectedFavorites);

        // The fetch order is not relied on; sorting by order() gives the listener's arrangement.
        QList<RadioUserItemModelPtr> ownStations = fresh->store.context().fetch<RadioUserItemModel>().value();
        std::sort(ownStations.begin(), ownStations.end(),
                  [](const auto &a, const auto &b) { return a->order() < b->order(); });
        QCOMPARE(ownStations.size(), 2);
        QCOMPARE(ownStations.at(0)->name(), QStringLiteral("Garage"));
        QCOMPARE(ownStations.at(1)->name(), QStringLiteral("Kitchen radio"));
        QCOMPARE(ownStations.at(1)->stream(), QStringLiteral("http://127.0.0.1:9/kitchen"));
        // The logo is read from the file the fresh manager reports for Kitchen radio, so it must
        // have been downloaded into the new data folder.
        const QImage arrived(*fresh->ownStations->logoFileURL(ownStations.at(1)));
        QCOMPARE(arrived.size(), QSize(160, 85));
        QCOMPARE(arrived.pixelColor(10, 10), QColor(Qt::magenta));
    }
};

QTEST_MAIN(TestListenersDay)
#include "moc_stationstestkit.cpp"
#include "tst_services_listenersday.moc"
