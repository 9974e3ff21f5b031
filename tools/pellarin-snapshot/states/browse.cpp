/*
 * Defines the browsing screens' snapshot states: station search loaded, loading, failed, with a
 * selection, with a row menu and empty, the country picker, favourites, own stations and their
 * form, and the track history. A fixture that lives for the whole process runs a local backend and
 * its own store in a temporary folder, builds the managers over them and installs them as the
 * browsing services. Each state's prepare puts data in place through the fixture and reinstalls
 * the services; each arrange opens a panel or menu on the shown view and waits for pictures to
 * load. Two more HTTP sessions give a search that never answers and one that fails.
 */
#include "tools/pellarin-snapshot/states/silentserver.h"
#include "tools/pellarin-snapshot/states/snapshotstates.h"

#include "app/views/models/mainviewmodel.h"
#include "data/net/httpsession.h"
#include "data/settings/radiouserdefaults.h"
#include "data/store/historymodel.h"
#include "data/store/modelcontainer.h"
#include "localbackend/localbackend.h"
#include "services/favorites/favoritemanager.h"
#include "services/stations/radiocountrylistmanager.h"
#include "services/stations/radiolistmanager.h"
#include "services/userstations/userstationmanager.h"
#include "ui/browse/models/browseservices.h"

#include <QCoreApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

namespace SnapshotStates {

namespace {

// True as soon as any shown image below item has status 2, which is QQuickImage's Loading value;
// images that are ready, failed or never asked for do not count.
bool anyImageLoading(QQuickItem *item)
{
    // Pictures hide themselves until they are ready; their parent tells whether they are shown.
    const bool shown = item->parentItem() ? item->parentItem()->isVisible() : item->isVisible();
    if (shown && item->inherits("QQuickImage") && item->property("status").toInt() == 2)
        return true;
    for (QQuickItem *child : item->childItems()) {
        if (anyImageLoading(child))
            return true;
    }
    return false;
}

// Lets pictures that are on their way arrive, then the views settle.
void letPicturesArrive(QQuickItem *root)
{
    // Searches from the window's content item when there is one, so images in panels opened beside
    // the view count too; it gives up after 4000 ms, then ten more turns let the loaded pictures
    // lay out.
    MainViewSnapshot::waitUntil(
        [root] { return !anyImageLoading(root->window() ? root->window()->contentItem() : root); }, 4000);
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
}

QImage sampleLogo(const QColor &colour, const QString &text)
{
    // A 160 by 85 card filled with colour, with the text centred in white, bold at 34 pixels;
    // setOwnStations uses it as a station logo.
    QImage image(160, 85, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

// The services the browsing screens show in the pictures: a local backend in this process, a
// store and a data folder of their own, no account.
struct BrowseFixture
{
    QTemporaryDir folder;
    localbackend::LocalBackend backend;
    std::unique_ptr<HTTPSession> session;
    std::unique_ptr<ModelContainer> store;
    std::unique_ptr<RadioListManager> search;
    std::unique_ptr<RadioCountryListManager> countries;
    std::unique_ptr<FavoriteManager> favorites;
    std::unique_ptr<UserStationManager> ownStations;
    // Searches that never get their answer and that fail at once.
    SilentServer silentServer;
    std::unique_ptr<HTTPSession> silentSession;
    std::unique_ptr<HTTPSession> closedSession;
    std::unique_ptr<RadioListManager> waitingSearch;
    std::unique_ptr<RadioListManager> failingSearch;

    BrowseFixture()
    {
        // The backend listens before its address is read, since the sessions and the image base
        // are built from baseUrl().
        backend.listen();
        session = std::make_unique<HTTPSession>(HTTPSession::Configuration{backend.baseUrl()});
        // The store file lives in the temporary folder, so each run starts with an empty database;
        // value() takes the opened container out of the result.
        store = std::move(ModelContainer::open(folder.filePath(QStringLiteral("store.sqlite"))).value());
        ModelContext &context = store->mainContext();
        RadioUserDefaults *settings = RadioUserDefaults::shared();
        search = std::make_unique<RadioListManager>(
            RadioListManager::Dependencies{&context, session.get(), settings, [](const RadioItemPtr &) {}});
        countries = std::make_unique<RadioCountryListManager>(*session, QStringLiteral("de"));
        FavoriteManager::Dependencies favoriteDependencies{&context, session.get(), nullptr, settings,
                                                           QStringLiteral("group.snapshot")};
        // Six favourites fill the list, so the state at the limit needs no more than that.
        favoriteDependencies.favoritesLimit = 6;
        favorites = std::make_unique<FavoriteManager>(std::move(favoriteDependencies));
        ownStations = std::make_unique<UserStationManager>(
            UserStationManager::Dependencies{&context, session.get(), nullptr, folder.filePath(QStringLiteral("support"))});
        silentSession = std::make_unique<HTTPSession>(HTTPSession::Configuration{silentServer.baseUrl()});
        closedSession = std::make_unique<HTTPSession>(HTTPSession::Configuration{SilentServer::closedUrl()});

        installServices(search.get());
        // The constructor returns only once the first search page and the country list have both
        // loaded, or after waitUntil's default 5000 ms, so the first state's picture does not
        // catch them loading.
        MainViewSnapshot::waitUntil([this] {
            return search->state() == RadioListManager::StateData::success &&
                   countries->state() == RadioCountryListManager::StateData::success;
        });
    }

    // The screens made from now on search with `searchManager`.
    void installServices(RadioListManager *searchManager)
    {
        BrowseServices services;
        services.search = searchManager;
        services.countries = countries.get();
        services.favorites = favorites.get();
        services.ownStations = ownStations.get();
        services.settings = RadioUserDefaults::shared();
        services.store = &store->mainContext();
        services.imageBase = backend.baseUrl();
        services.setKeepPopoverOpen = [](bool) {};
        // Screens take the services when they are made, so every show method below calls this
        // first, replacing a waiting or failing search installed by an earlier state.
        BrowseServices::install(services);
    }

    std::unique_ptr<RadioListManager> searchOn(HTTPSession *searchSession)
    {
        // Each call makes a fresh manager over the shared store, the settings and the given
        // session, with a selection callback that does nothing.
        return std::make_unique<RadioListManager>(RadioListManager::Dependencies{
            &store->mainContext(), searchSession, RadioUserDefaults::shared(), [](const RadioItemPtr &) {}});
    }

    // A search whose first page is still on its way.
    void showWaitingSearch()
    {
        // No wait here, since the silent server's answer never comes.
        waitingSearch = searchOn(silentSession.get());
        installServices(waitingSearch.get());
    }

    // A search whose first page failed.
    void showFailedSearch()
    {
        failingSearch = searchOn(closedSession.get());
        // Waits for the failure before installing, so the view is made with the failed state
        // already in place.
        MainViewSnapshot::waitUntil(
            [this] { return failingSearch->state() == RadioListManager::StateData::failure; });
        installServices(failingSearch.get());
    }

    // The second station selected while it plays.
    void showSelectedStation()
    {
        showSearch(QString());
        // Index 1 is the second result; with fewer than two results nothing is selected.
        if (search->list().size() > 1)
            search->setSelected(search->list().at(1));
    }

    static BrowseFixture &shared()
    {
        // Lives to the end of the process: the views hold on to its services.
        static BrowseFixture *fixture = new BrowseFixture;
        return *fixture;
    }

    void showSearch(const QString &text)
    {
        installServices(search.get());
        // A selection left by the selected-station state is cleared, so later search pictures show
        // no selected row.
        if (search->selected())
            search->setSelected({});
        search->setSearchText(text);
        // Waits until the search leaves both loading states, so it ends on results, on an empty
        // list (as for the text used by search-empty) or on failure.
        MainViewSnapshot::waitUntil([this] {
            const auto state = search->state();
            return state != RadioListManager::StateData::loading && state != RadioListManager::StateData::pageLoading;
        });
    }

    void setFavorites(int count)
    {
        installServices(search.get());
        // Toggling a listed favourite takes it off, so this loop empties the list; the search
        // without text then provides the stations to star.
        while (!favorites->list().isEmpty())
            favorites->toggleFavorite(RadioItemPtr(favorites->list().first()));
        showSearch(QString());
        const QList<RadioItemPtr> found = search->list();
        // Stars begin at the third result: with count 6, results 2 to 7 are starred, so results 0
        // and 1 stay free and the favorites-limit state can star result 1 as a seventh.
        for (int index = 0; index < count && index < found.size(); ++index)
            favorites->toggleFavorite(found.at(index + 2));
        favorites->reloadFavorites();
    }

    void setOwnStations(bool some)
    {
        installServices(search.get());
        ModelContext &context = store->mainContext();
        // Every own station is removed and the removal saved before any are made, so the empty
        // state, and each state run after another, starts from none.
        for (const auto &station : context.fetch<RadioUserItemModel>().valueOr({}))
            context.remove(station);
        (void)context.save();
        if (!some)
            return;
        // Two stations with drawn logos and one without, so rows with and without a picture both
        // appear.
        ownStations->createStation(QStringLiteral("Kitchen Radio"), QStringLiteral("https://radio.example/kitchen"),
                                   sampleLogo(QColor(0xE0, 0x6C, 0x2F), QStringLiteral("KR")));
        ownStations->createStation(QStringLiteral("Night Jazz"), QStringLiteral("https://radio.example/jazz"),
                                   sampleLogo(QColor(0x2F, 0x4B, 0xA0), QStringLiteral("NJ")));
        ownStations->createStation(QStringLiteral("A station without a logo"),
                                   QStringLiteral("http://radio.example/plain"));
        // Each station gets an order from 0 upward in fetch order, saved with the rest.
        qint64 order = 0;
        for (const auto &station : context.fetch<RadioUserItemModel>().valueOr({}))
            station->setOrder(order++);
        (void)context.save();
    }

    void setHistory(bool some)
    {
        installServices(search.get());
        ModelContext &context = store->mainContext();
        // The old records go in either case; the save at the end keeps the removal even when no
        // rows are added.
        for (const auto &record : context.fetch<HistoryModel>().valueOr({}))
            context.remove(record);
        if (some) {
            // Only %1 is filled per row below; {w} and {h} stay in the address as they are.
            const QString artwork = backend.url(QStringLiteral("/artwork/%1/{w}x{h}.png"));
            const QDateTime start(QDate(2025, 3, 1), QTime(18, 5), Qt::UTC);
            const QStringList rows[] = {
                {"Loopback FM", "Nils Frahm", "Says"},
                {"Pellarin Tones", "The Localhost Singers", "A Very Long Title That Keeps Going (Radio Edit)"},
                {"Radio Swiss Jazz", "Ella Fitzgerald", "Summertime"},
                {"FIP", "", "Untitled"},
            };
            int minutes = 0;
            // Rows are stamped at start plus 0, 7, 14 and 21 minutes, and the same minute count
            // keys each row's track address and artwork; an empty artist is stored as no artist.
            for (const QStringList &row : rows) {
                auto record = std::make_shared<HistoryModel>(
                    row[0], row[1].isEmpty() ? std::nullopt : std::optional<QString>(row[1]), row[2],
                    QStringLiteral("https://music.example/track/%1").arg(minutes),
                    artwork.arg(QString::number(minutes)));
                record->setCreatedAt(start.addSecs(60 * minutes));
                minutes += 7;
                context.insert(record);
            }
        }
        (void)context.save();
    }
};

// The first shown item below `item` made from the QML type `typeName`.
QQuickItem *firstOfType(QQuickItem *item, const char *typeName)
{
    if (!item->isVisible())
        return nullptr;
    // Matches a prefix of the class name, since QML types get a generated class name that begins
    // with the type's name; hidden items and their subtrees are skipped.
    if (QByteArray(item->metaObject()->className()).startsWith(typeName))
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = firstOfType(child, typeName))
            return found;
    }
    return nullptr;
}

// Opens the form on the first of the listener's stations, as its Edit menu entry does.
void editFirstOwnStation(QQuickItem *root)
{
    // Pictures load first so the rows are laid out before the search; the second wait covers the
    // form's own images.
    letPicturesArrive(root);
    if (QQuickItem *row = firstOfType(root, "OwnStationRow"))
        QMetaObject::invokeMethod(row, "editRequested");
    letPicturesArrive(root);
}

// Opens the context menu of the first station row, as a secondary click on it does.
void openFirstStationMenu(QQuickItem *root)
{
    letPicturesArrive(root);
    // The menu opens 40 points in from the row's left edge, halfway down; with no visible row,
    // nothing opens.
    if (QQuickItem *row = firstOfType(root, "StationRow"))
        QMetaObject::invokeMethod(row, "openMenu", Q_ARG(QVariant, 40), Q_ARG(QVariant, row->height() / 2));
}

void openTrackHistory(QQuickItem *root)
{
    QQmlEngine *engine = qmlEngine(root);
    // The panel is built from inline QML in the root's context, with root as its visual parent
    // from creation and as its QObject parent, so it is destroyed along with the view; if it does
    // not build, no panel opens.
    QQmlComponent component(engine);
    component.setData("import Pellarin\nTrackHistoryPanel { animationsEnabled: false }", QUrl());
    QObject *panel = component.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(root)}},
                                                           qmlContext(root));
    if (!panel)
        return;
    panel->setParent(root);
    QMetaObject::invokeMethod(panel, "open");
    letPicturesArrive(root);
}

} // namespace

// The station search with results, loading, failed, with a selected station, with a station's menu
// open and with none, the
// country picker, the favourites and the own stations with data, with their tips and empty, the
// own-station form for a new and for an existing station, and the track history.
QList<State> browse()
{
    QList<State> states;
    State base;
    // Every state below copies base, so unless it sets arrange itself its picture waits for
    // images.
    base.arrange = letPicturesArrive;

    State search = base;
    search.screen = MainViewModel::StationSearch;
    search.prepare = [] { BrowseFixture::shared().showSearch(QString()); };
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("search"), search);

    State searchLoading = search;
    searchLoading.prepare = [] { BrowseFixture::shared().showWaitingSearch(); };
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("search-loading"), searchLoading);

    State searchFailed = search;
    searchFailed.prepare = [] { BrowseFixture::shared().showFailedSearch(); };
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("search-failed"), searchFailed);

    State selected = search;
    selected.player = MainViewSnapshot::PlayerState::playing;
    selected.prepare = [] { BrowseFixture::shared().showSelectedStation(); };
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("search-selected-playing"), selected);

    State rowMenu = search;
    // Keeps search's prepare, so the menu opens on the first row of the full results.
    rowMenu.arrange = openFirstStationMenu;
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("search-row-menu"), rowMenu);

    State searchEmpty = search;
    searchEmpty.prepare = [] { BrowseFixture::shared().showSearch(QStringLiteral("no such station")); };
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("search-empty"), searchEmpty);

    State picker = search;
    picker.arrange = [](QQuickItem *root) {
        // Focus goes to the flag before the panel opens; either call is skipped when its object is
        // not found.
        if (QQuickItem *flag = MainViewSnapshot::findItem(root, QStringLiteral("countryFlag")))
            QMetaObject::invokeMethod(flag, "forceActiveFocus");
        if (QObject *panel = root->findChild<QObject *>(QStringLiteral("countryPanel")))
            QMetaObject::invokeMethod(panel, "open");
        letPicturesArrive(root);
    };
    const QList<State> pickers = MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("country-picker"), picker);
    // Only two of the variants: the first size in light and the last size in dark.
    states << pickers.first() << pickers.last();

    State favorites = base;
    favorites.screen = MainViewModel::Favorites;
    favorites.prepare = [] { BrowseFixture::shared().setFavorites(6); };
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("favorites"), favorites);

    State favoritesLimit = favorites;
    favoritesLimit.arrange = [](QQuickItem *root) {
        // One more star than the list takes.
        BrowseFixture &fixture = BrowseFixture::shared();
        // Result 1 is not among the six starred by setFavorites, so this adds a seventh star over
        // the limit of six.
        fixture.favorites->toggleFavorite(fixture.search->list().at(1));
        letPicturesArrive(root);
    };
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("favorites-limit"), favoritesLimit);

    State favoritesTips = favorites;
    favoritesTips.tips = true;
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("tips-favorites"), favoritesTips);

    State favoritesEmpty = favorites;
    favoritesEmpty.prepare = [] { BrowseFixture::shared().setFavorites(0); };
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("favorites-empty"), favoritesEmpty);

    State own = base;
    own.screen = MainViewModel::OwnStations;
    own.prepare = [] { BrowseFixture::shared().setOwnStations(true); };
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("own-stations"), own);

    State ownEmpty = own;
    ownEmpty.prepare = [] { BrowseFixture::shared().setOwnStations(false); };
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("own-stations-empty"), ownEmpty);

    State form = own;
    form.arrange = [](QQuickItem *root) {
        // Clicking the add button opens the form for a new station; if the button is not found,
        // the picture shows the list.
        if (QQuickItem *add = MainViewSnapshot::findItem(root, QStringLiteral("addStation")))
            QMetaObject::invokeMethod(add, "clicked");
        letPicturesArrive(root);
    };
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("own-station-form"), form);

    State editForm = own;
    editForm.arrange = editFirstOwnStation;
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("own-station-edit-form"), editForm);

    State ownTips = own;
    ownTips.tips = true;
    states += MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("tips-own-stations"), ownTips);

    State history = base;
    history.screen = MainViewModel::Settings;
    history.prepare = [] { BrowseFixture::shared().setHistory(true); };
    history.arrange = openTrackHistory;
    // The large size only: in the small one the 400-point panel covers the mini player.
    const QList<State> histories = MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("track-history"), history);
    // Indices 2 and 3 are the second size's light and dark entries.
    states << histories.at(2) << histories.at(3);

    State historyEmpty = history;
    historyEmpty.prepare = [] { BrowseFixture::shared().setHistory(false); };
    // The same two variants are kept for the empty history.
    const QList<State> empties = MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("track-history-empty"), historyEmpty);
    states << empties.at(2) << empties.at(3);
    return states;
}

} // namespace SnapshotStates
