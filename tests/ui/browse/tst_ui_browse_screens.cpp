// The browsing screens in QML on the local backend: each loads without a warning in both sizes and
// both styles; a listener searches "R&B" and finds it, pages on without losing the scroll
// position, stars a station, reorders the favourites by dragging and sees the order sent when the
// tab is left, adds an own station with a logo from a file and deletes it; a station named with
// markup shows its name as plain text. The selected station is marked, and the search shows it in
// its middle when the listener comes back to the tab; the migration tip shows once; the country
// picker hangs below its flag; in the small size names and countries are not cut. Searching,
// scrolling and rows handed other stations print no warning.

#include "app/views/models/mainviewmodel.h"
#include "app/views/models/theme.h"
#include "app/views/models/tips.h"
#include "app/views/registerviews.h"
#include "data/net/httpsession.h"
#include "data/settings/radiouserdefaults.h"
#include "data/store/historymodel.h"
#include "data/store/modelcontainer.h"
#include "data/store/radiouseritemmodel.h"
#include "data/util/filemanagerhelper.h"
#include "localbackend/localbackend.h"
#include "services/favorites/favoritemanager.h"
#include "services/stations/radiocountrylistmanager.h"
#include "services/stations/radiolistmanager.h"
#include "services/userstations/userstationmanager.h"
#include "tests/app/shell/privatesessionbus.h"
#include "tests/support/capturedwarnings.h"
#include "tests/support/hostedmainview.h"
#include "tests/support/languagetables.h"
#include "tests/support/testenvironment.h"
#include "tools/pellarin-snapshot/renderer/mainviewsnapshot.h"
#include "ui/browse/models/browseservices.h"
#include "ui/browse/models/ownstationformmodel.h"
#include "ui/browse/models/ownstationsviewmodel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QScopeGuard>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using localbackend::Endpoint;
using localbackend::LocalBackend;
using TestSupport::CapturedWarnings;
using TestSupport::settle;
using HostedView = TestSupport::HostedMainView;

namespace {

// Holds every object the engine makes between frames (a list's rows ahead of the view) until it
// goes: none is made meanwhile.
class HeldIncubation : public QQmlIncubationController
{};

// The delegate a list shows for `row` (lists keep spare delegates around for reuse).
QQuickItem *rowItem(QQuickItem *list, int row)
{
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
    return item;
}

// The account as the station services see it: a text property "token".
class TestAccount : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString token READ token NOTIFY tokenChanged)

public:
    explicit TestAccount(QString token)
        : m_token(std::move(token))
    {}
    QString token() const { return m_token; }

signals:
    void tokenChanged();

private:
    QString m_token;
};

QJsonObject shortStation(const QString &name, const QString &code)
{
    return QJsonObject{
        {"name", name},
        {"code", code},
        {"country", "us"},
        {"streams",
         QJsonArray{QJsonObject{{"url", "{self}/streams/tones.mp3"}, {"type", "mp3"}, {"bitrate", 128}}}},
    };
}

// The station services on the local backend, with their own store and data folder, signed in.
struct Services
{
    QTemporaryDir folder;
    LocalBackend backend;
    std::unique_ptr<HTTPSession> session;
    std::unique_ptr<ModelContainer> store;
    std::unique_ptr<TestAccount> account;
    std::unique_ptr<RadioListManager> search;
    std::unique_ptr<RadioCountryListManager> countries;
    std::unique_ptr<FavoriteManager> favorites;
    std::unique_ptr<UserStationManager> ownStations;
    bool keepOpen = false;

    explicit Services(qsizetype favoritesLimit = FavoriteManager::defaultFavoritesLimit)
    {
        backend.catalogue().addStation(
            shortStation(QStringLiteral("Loopback R&B"), QStringLiteral("loopback-rnb")));
        backend.catalogue().addStation(
            shortStation(QStringLiteral("<b>Bold</b> <img src=\"%1\"> FM"), QStringLiteral("markup-fm")));
        for (int number = 0; number < 150; ++number) {
            backend.catalogue().addStation(
                shortStation(QStringLiteral("Paged Station %1").arg(number, 3, 10, QChar('0')),
                             QStringLiteral("paged-%1").arg(number)));
        }
        backend.listen();
        backend.addUser(QStringLiteral("listener"), QStringLiteral("secret"));
        account = std::make_unique<TestAccount>(backend.issueToken(QStringLiteral("listener")));
        session = std::make_unique<HTTPSession>(
            HTTPSession::Configuration{backend.baseUrl(), std::chrono::seconds(5)});
        store = std::move(ModelContainer::open(folder.filePath(QStringLiteral("store.sqlite"))).value());
        ModelContext &context = store->mainContext();
        RadioUserDefaults *settings = RadioUserDefaults::shared();
        search = std::make_unique<RadioListManager>(
            RadioListManager::Dependencies{&context, session.get(), settings, [](const RadioItemPtr &) {}});
        countries = std::make_unique<RadioCountryListManager>(*session, QStringLiteral("us"));
        FavoriteManager::Dependencies favoriteDependencies{&context, session.get(), account.get(), settings,
                                                           QStringLiteral("group.test")};
        favoriteDependencies.favoritesLimit = favoritesLimit;
        favorites = std::make_unique<FavoriteManager>(std::move(favoriteDependencies));
        ownStations = std::make_unique<UserStationManager>(UserStationManager::Dependencies{
            &context, session.get(), account.get(), folder.filePath(QStringLiteral("support"))});

        BrowseServices services;
        services.search = search.get();
        services.countries = countries.get();
        services.favorites = favorites.get();
        services.ownStations = ownStations.get();
        services.settings = settings;
        services.store = &context;
        services.imageBase = backend.baseUrl();
        services.setKeepPopoverOpen = [this](bool keep) { keepOpen = keep; };
        BrowseServices::install(services);
    }
    ~Services() { BrowseServices::install(std::nullopt); }
};

} // namespace

class BrowseScreensTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { MainViewSnapshot::useSoftwareRendering(); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void loadsWithoutWarnings_data();
    void loadsWithoutWarnings();
    void searchFindsAStationWithAnAmpersand();
    void pagingKeepsTheScrollPosition();
    void markupInANameStaysText();
    void starAddsAFavoriteFromARow();
    void draggingReordersAndLeavingUploads();
    void sidewaysMouseDragSwipesARow_data();
    void sidewaysMouseDragSwipesARow();
    void ownStationWithALogoIsAddedAndDeleted();
    void logoZoneOpensTheFileDialog();
    void fileDialogWritesSizesInTheListenersUnits_data();
    void fileDialogWritesSizesInTheListenersUnits();
    void selectedRowIsMarked_data();
    void selectedRowIsMarked();
    void selectedStationIsCentredAfterReturn();
    void migrationTipShowsOnce();
    void countryPickerHangsBelowTheFlag();
    void smallRowsKeepNameAndCountry();
    void historyRowsHoldTheirLines();
    void searchPrintsNoWarnings_data();
    void searchPrintsNoWarnings();
    void reusedRowsPrintNoWarnings_data();
    void reusedRowsPrintNoWarnings();
    void searchForThePlayingStationPrintsNoWarnings_data();
    void searchForThePlayingStationPrintsNoWarnings();

private:
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<Services> m_services;
};

void BrowseScreensTest::initTestCase()
{
    // A bus without the desktop's services: the logo zone's picker finds no portal there.
    m_bus = std::make_unique<PrivateSessionBus>(PrivateSessionBus::Activation::none);
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    registerPellarinViews();
    m_engine = std::make_unique<QQmlEngine>();
    preparePellarinEngine(*m_engine);
    CapturedWarnings::install();
}

void BrowseScreensTest::cleanupTestCase()
{
    CapturedWarnings::uninstall();
    m_engine.reset();
    m_services.reset();
}

void BrowseScreensTest::init()
{
    m_services.reset();
    m_services = std::make_unique<Services>();
    RadioUserDefaults::shared()->setSize_player(RadioUserDefaults::SizesPlayer::large);
    RadioUserDefaults::shared()->setInterface_style(RadioUserDefaults::InterfaceStyle::light);
    QTRY_COMPARE(m_services->search->state(), RadioListManager::StateData::success);
    CapturedWarnings::list().clear();
}

void BrowseScreensTest::loadsWithoutWarnings_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<RadioUserDefaults::SizesPlayer>("size");
    QTest::addColumn<RadioUserDefaults::InterfaceStyle>("style");
    const QList<std::pair<const char *, int>> screens = {{"search", MainViewModel::StationSearch},
                                                         {"favorites", MainViewModel::Favorites},
                                                         {"own stations", MainViewModel::OwnStations}};
    for (const auto &[name, screen] : screens) {
        for (auto size : RadioUserDefaults::allSizesPlayer()) {
            for (auto style :
                 {RadioUserDefaults::InterfaceStyle::light, RadioUserDefaults::InterfaceStyle::dark}) {
                QTest::addRow("%s-%s-%s", name, qPrintable(RadioUserDefaults::caseString(size)),
                              qPrintable(RadioUserDefaults::caseString(style)))
                    << screen << size << style;
            }
        }
    }
}

void BrowseScreensTest::loadsWithoutWarnings()
{
    QFETCH(int, screen);
    QFETCH(RadioUserDefaults::SizesPlayer, size);
    QFETCH(RadioUserDefaults::InterfaceStyle, style);
    RadioUserDefaults::shared()->setSize_player(size);
    RadioUserDefaults::shared()->setInterface_style(style);
    {
        HostedView view;
        QVERIFY(view.load(*m_engine, screen));
        QTest::qWait(200);
        // The own stations' form and the country picker and the history panel load too.
        if (screen == MainViewModel::OwnStations) {
            view.click(view.find("emptyNotice")->findChild<QQuickItem *>(QStringLiteral("noticeButton")));
            QVERIFY(view.find("logoZone"));
        }
        if (screen == MainViewModel::StationSearch) {
            view.click(view.find("countryFlag"));
            QTRY_VERIFY(view.find("countryList"));
            QQmlComponent component(m_engine.get());
            component.setData("import Pellarin\nTrackHistoryPanel { animationsEnabled: false }", QUrl());
            std::unique_ptr<QObject> panel(component.createWithInitialProperties(
                {{QStringLiteral("parent"), QVariant::fromValue(view.root)}}));
            QVERIFY2(panel, qPrintable(component.errorString()));
            QMetaObject::invokeMethod(panel.get(), "open");
            settle();
        }
    }
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

void BrowseScreensTest::searchFindsAStationWithAnAmpersand()
{
    HostedView view;
    QVERIFY(view.load(*m_engine, MainViewModel::StationSearch));
    QQuickItem *field = view.find("searchField");
    QVERIFY(field);
    QTRY_VERIFY(field->hasActiveFocus());
    view.type(QStringLiteral("R&B"));
    QTRY_COMPARE(m_services->search->state(), RadioListManager::StateData::success);
    QCOMPARE(m_services->search->searchText(), QStringLiteral("R&B"));
    QTRY_VERIFY(view.find("stationList"));
    auto *list = view.find("stationList");
    QTRY_COMPARE(list->property("count").toInt(), 1);
    // The row shows the answer once the list has taken it in, which may be a turn after the count.
    const auto firstRowName = [&]() -> QQuickItem * {
        QQuickItem *row = rowItem(list, 0);
        return row ? HostedView::findIn(row, QStringLiteral("stationName")) : nullptr;
    };
    QTRY_VERIFY(firstRowName());
    QTRY_COMPARE(firstRowName()->property("text").toString(), QStringLiteral("Loopback R&B"));
    QQuickItem *name = firstRowName();
    // The text went out whole: "&" did not cut the search in two.
    QCOMPARE(m_services->backend.requests(Endpoint::Search).last().queryValue("name"), QStringLiteral("R&B"));

    // Starting it keeps the text among the chips.
    view.click(name);
    QTRY_VERIFY(m_services->search->selected());
    QCOMPARE(m_services->search->selected()->name(), QStringLiteral("Loopback R&B"));
    QTRY_COMPARE(HostedView::allIn(view.root, QStringLiteral("historyChip")).size(), 1);
}

void BrowseScreensTest::pagingKeepsTheScrollPosition()
{
    m_services->search->setSearchText(QStringLiteral("Paged Station"));
    QTRY_COMPARE(m_services->search->state(), RadioListManager::StateData::success);
    HostedView view;
    QVERIFY(view.load(*m_engine, MainViewModel::StationSearch));
    QTRY_VERIFY(view.find("stationList"));
    auto *list = view.find("stationList");
    QTRY_COMPARE(list->property("count").toInt(), 100);
    // Scroll to the end of the first page: its last row asks for the second page.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    settle();
    const double scrolled = list->property("contentY").toDouble();
    QVERIFY(scrolled > 0);
    QTRY_COMPARE(list->property("count").toInt(), 150);
    settle();
    QCOMPARE(list->property("contentY").toDouble(), scrolled);
    QCOMPARE(m_services->backend.requests(Endpoint::Search).last().queryValue("page"), QStringLiteral("1"));
}

void BrowseScreensTest::markupInANameStaysText()
{
    const QString picture = m_services->backend.url(QStringLiteral("/radiologos/markup-probe.png"));
    m_services->search->setSearchText(QStringLiteral("Bold"));
    QTRY_COMPARE(m_services->search->state(), RadioListManager::StateData::success);
    HostedView view;
    QVERIFY(view.load(*m_engine, MainViewModel::StationSearch));
    QTRY_VERIFY(view.find("stationList"));
    auto *list = view.find("stationList");
    QTRY_COMPARE(list->property("count").toInt(), 1);
    QTRY_VERIFY(rowItem(list, 0));
    QQuickItem *name = HostedView::findIn(rowItem(list, 0), QStringLiteral("stationName"));
    QVERIFY(name);
    QTest::qWait(300);
    QVERIFY(name->property("text").toString().startsWith(QStringLiteral("<b>Bold</b>")));
    QCOMPARE(name->property("textFormat").toInt(), 0); // Text.PlainText
    // The markup's words wrap like any other words; no tag made a line of its own.
    QVERIFY(name->property("lineCount").toInt() <= 2);
    for (const localbackend::Request &request : m_services->backend.requests())
        QVERIFY2(!request.path.contains(QLatin1String("markup-probe")), qPrintable(picture));
}

void BrowseScreensTest::starAddsAFavoriteFromARow()
{
    HostedView view;
    QVERIFY(view.load(*m_engine, MainViewModel::StationSearch));
    QTRY_VERIFY(view.find("stationList"));
    auto *list = view.find("stationList");
    QTRY_VERIFY(rowItem(list, 0));
    view.click(HostedView::findIn(rowItem(list, 0), QStringLiteral("favoriteStar")));
    QTRY_COMPARE(m_services->favorites->list().size(), 1);
    QCOMPARE(m_services->favorites->list().first()->id(), m_services->search->list().first()->id());
    QTRY_COMPARE(m_services->backend.favorites(QStringLiteral("listener")).size(), 1);
}

void BrowseScreensTest::draggingReordersAndLeavingUploads()
{
    const QList<RadioItemPtr> found = m_services->search->list();
    for (int index = 0; index < 3; ++index)
        m_services->favorites->toggleFavorite(found.at(index));
    QTRY_COMPARE(m_services->favorites->list().size(), 3);
    const QString first = found.at(0)->id();

    HostedView view;
    QVERIFY(view.load(*m_engine, MainViewModel::Favorites));
    QTRY_VERIFY(view.find("favoriteList"));
    auto *list = view.find("favoriteList");
    QTRY_COMPARE(list->property("count").toInt(), 3);
    // Every upload has been answered and no pass is under way before the drag starts: a merge
    // during the drag would meet an order not sent yet. (A pass may meet a star whose upload is
    // still on its way and send it again; nothing follows such a resend.) A busy machine may take a
    // while over the backend's round trips: the wait is long, it is not what is measured.
    const int backendWaitMs = 60000;
    QTRY_VERIFY_WITH_TIMEOUT(m_services->backend.favorites(QStringLiteral("listener")).size() == 3 &&
                                 m_services->favorites->uploadsSettled() &&
                                 !m_services->favorites->passUnderWay(),
                             backendWaitMs);
    settle();
    const qsizetype uploadsBefore = m_services->backend.requests(Endpoint::FavoriteUpload).size();

    // Drag the first row down over the third.
    const double rowHeight = 64; // the large rows: a 48-point logo and 8 points above and below
    const QPoint start = list->mapToScene(QPointF(list->width() / 2, rowHeight / 2)).toPoint();
    const QPoint end = list->mapToScene(QPointF(list->width() / 2, rowHeight * 2.5)).toPoint();
    QTest::mousePress(&view.window, Qt::LeftButton, Qt::NoModifier, start);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(&view.window, start + (end - start) * step / 10);
    QTest::mouseRelease(&view.window, Qt::LeftButton, Qt::NoModifier, end);
    settle();
    QTRY_COMPARE(m_services->favorites->list().last()->id(), first);
    // Nothing was sent during the drag; leaving the tab sends the whole order.
    QCOMPARE(m_services->backend.requests(Endpoint::FavoriteUpload).size(), uploadsBefore);
    view.showTab(MainViewModel::StationSearch);
    QTRY_COMPARE_WITH_TIMEOUT(m_services->backend.requests(Endpoint::FavoriteUpload).size(), uploadsBefore + 3,
                              backendWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const auto &entry : m_services->backend.favorites(QStringLiteral("listener"))) {
                if (entry.stationId == first)
                    return entry.order == 2;
            }
            return false;
        }(),
        backendWaitMs);
}

void BrowseScreensTest::sidewaysMouseDragSwipesARow_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<QString>("listName");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("favoritesAfter");
    // The first station is a favourite: a full swipe on the second search result stars it; on the
    // favourites' only row it takes the star away.
    QTest::newRow("search") << int(MainViewModel::StationSearch) << QStringLiteral("stationList") << 1 << 2;
    QTest::newRow("favorites") << int(MainViewModel::Favorites) << QStringLiteral("favoriteList") << 0 << 0;
}

void BrowseScreensTest::sidewaysMouseDragSwipesARow()
{
    QFETCH(int, screen);
    QFETCH(QString, listName);
    QFETCH(int, row);
    QFETCH(int, favoritesAfter);
    m_services->favorites->toggleFavorite(m_services->search->list().first());
    QTRY_COMPARE(m_services->favorites->list().size(), 1);

    HostedView view;
    QVERIFY(view.load(*m_engine, screen));
    QTRY_VERIFY(view.find(qPrintable(listName)));
    auto *list = view.find(qPrintable(listName));
    QTRY_VERIFY(rowItem(list, row));
    QQuickItem *item = rowItem(list, row);

    // Past the full-swipe mark, the row follows the pointer and runs its action when let go; the
    // press is no click, so no station starts.
    const double y = item->height() / 2;
    const QPoint start = item->mapToScene(QPointF(item->width() * 0.2, y)).toPoint();
    const QPoint end = item->mapToScene(QPointF(item->width() * 0.9, y)).toPoint();
    QTest::mousePress(&view.window, Qt::LeftButton, Qt::NoModifier, start);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(&view.window, start + (end - start) * step / 10);
    QVERIFY(HostedView::findIn(item, QStringLiteral("swipeFavorite")));
    QTest::mouseRelease(&view.window, Qt::LeftButton, Qt::NoModifier, end);
    settle();
    QTRY_COMPARE(m_services->favorites->list().size(), favoritesAfter);
    QVERIFY(!m_services->search->selected());
}

void BrowseScreensTest::ownStationWithALogoIsAddedAndDeleted()
{
    QTemporaryDir pictures;
    const QString file = pictures.filePath(QStringLiteral("logo.png"));
    QImage logo(320, 170, QImage::Format_RGB32);
    logo.fill(QColor(0x22, 0x88, 0x44));
    QVERIFY(logo.save(file));

    HostedView view;
    QVERIFY(view.load(*m_engine, MainViewModel::OwnStations));
    QVERIFY(!m_services->keepOpen);
    view.click(view.find("emptyNotice")->findChild<QQuickItem *>(QStringLiteral("noticeButton")));
    QVERIFY(view.find("logoZone"));
    QVERIFY(m_services->keepOpen);

    auto *own = view.root->findChild<OwnStationsViewModel *>();
    QVERIFY(own && own->form());
    OwnStationFormModel *form = own->form();
    QVERIFY(form->dropFiles({QUrl::fromLocalFile(file)}));
    QTRY_VERIFY(form->hasImage());
    QQuickItem *name = view.find("stationNameField");
    name->forceActiveFocus();
    view.type(QStringLiteral("Kitchen Radio"));
    // The address comes pasted, with a line break after it.
    view.find("streamAddressField")->forceActiveFocus();
    view.type(QStringLiteral("https://radio.example/kitchen"));
    form->setStream(form->stream() + QStringLiteral("\n"));
    QTRY_VERIFY(form->canSave());
    view.click(view.find("formSave"));
    QTRY_VERIFY(!own->showingForm());
    QVERIFY(!m_services->keepOpen);

    QTRY_COMPARE(own->stations()->count(), 1);
    const RadioUserItemModelPtr station = own->stations()->stationAt(0);
    QCOMPARE(station->name(), QStringLiteral("Kitchen Radio"));
    QCOMPARE(station->stream(), QStringLiteral("https://radio.example/kitchen"));
    const std::optional<QString> logoFile = m_services->ownStations->logoFileURL(station);
    QVERIFY(logoFile && QImage(*logoFile).size() == UserStationManager::logoSize);
    QTRY_VERIFY(view.find("ownStationLogo"));
    QTRY_COMPARE(view.find("ownStationLogo")->property("status").toInt(), 1); // Image.Ready

    // Delete it from the keyboard; the record stays, marked removed, until the service deletes it.
    QTRY_VERIFY(rowItem(view.find("ownStationList"), 0));
    QQuickItem *row = rowItem(view.find("ownStationList"), 0);
    view.click(HostedView::findIn(row, QStringLiteral("ownStationName")));
    QTRY_VERIFY(row->hasActiveFocus());
    QTest::keyClick(&view.window, Qt::Key_Delete);
    QTRY_COMPARE(own->stations()->count(), 0);
    QVERIFY(station->isRemoved().value_or(false));
    QVERIFY(view.find("emptyNotice"));

    // Leaving the tab synchronises: the removal reaches the backend.
    view.showTab(MainViewModel::StationSearch);
    QTRY_VERIFY(!m_services->backend.requests(Endpoint::UserStationUpload).isEmpty());
}

void BrowseScreensTest::logoZoneOpensTheFileDialog()
{
    HostedView view;
    QVERIFY(view.load(*m_engine, MainViewModel::OwnStations));
    view.click(view.find("emptyNotice")->findChild<QQuickItem *>(QStringLiteral("noticeButton")));
    QVERIFY(m_services->keepOpen);
    CapturedWarnings::list().clear();

    // Without a portal this is Qt's own dialog, in a window of its own where its columns read.
    view.click(view.find("logoZone"));
    auto *picker = view.root->findChild<QObject *>(QStringLiteral("logoPicker"));
    QVERIFY(picker);
    QTRY_VERIFY(picker->property("visible").toBool());
    auto *pickerWindow = view.root->findChild<QQuickWindow *>(QStringLiteral("logoPickerWindow"));
    QVERIFY(pickerWindow);
    QVERIFY(pickerWindow->isVisible());
    QVERIFY(pickerWindow->width() >= 520);
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
    QCOMPARE(picker->property("currentFolder").toUrl(), OwnStationFormModel::pictureFolder());
    // The dialog draws in the style's dialog colours, in which its texts read, also while its
    // window is not the active one.
    auto *palette = pickerWindow->contentItem()->property("palette").value<QObject *>();
    QVERIFY(palette);
    const QPalette expected = Theme::shared()->dialogPalette();
    for (const char *group : {"active", "inactive"}) {
        auto *colours = palette->property(group).value<QObject *>();
        QVERIFY(colours);
        QCOMPARE(colours->property("highlight").value<QColor>(), expected.color(QPalette::Highlight));
        QCOMPARE(colours->property("highlightedText").value<QColor>(),
                 expected.color(QPalette::HighlightedText));
        QCOMPARE(colours->property("base").value<QColor>(), expected.color(QPalette::Base));
    }
    if (const QString folder = qEnvironmentVariable("PELLARIN_SNAPSHOT_DIR"); !folder.isEmpty()) {
        QTest::qWait(300);
        pickerWindow->grabWindow().save(folder + QStringLiteral("/logo-picker.png"));
    }
    // The popover may close on a click elsewhere while the dialog is up.
    QVERIFY(!m_services->keepOpen);

    QMetaObject::invokeMethod(picker, "reject");
    QTRY_VERIFY(!picker->property("visible").toBool());
    QTRY_VERIFY(!pickerWindow->isVisible());
    QVERIFY(view.find("logoZone"));
}

void BrowseScreensTest::fileDialogWritesSizesInTheListenersUnits_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("size");
    QTest::newRow("English") << QStringLiteral("en") << QStringLiteral("2.29 KiB");
    QTest::newRow("Russian") << QStringLiteral("ru") << QStringLiteral("2,29 КиБ");
}

// Qt's own file dialog (no portal on this bus) shows a file's size in the units of the listener's
// language, and a folder's row no size at all.
void BrowseScreensTest::fileDialogWritesSizesInTheListenersUnits()
{
    QFETCH(QString, language);
    QFETCH(QString, size);
    const TestSupport::LanguageTables texts(language);
    QVERIFY(texts.loaded());
    const QLocale systemLocale;
    QLocale::setDefault(QLocale(language == QLatin1String("ru") ? QLocale::Russian : QLocale::English,
                                language == QLatin1String("ru") ? QLocale::Russia : QLocale::UnitedStates));
    const auto restoreLocale = qScopeGuard([systemLocale] { QLocale::setDefault(systemLocale); });
    QTemporaryDir folder;
    QFile picture(folder.filePath(QStringLiteral("logo.png")));
    QVERIFY(picture.open(QIODevice::WriteOnly));
    picture.write(QByteArray(2345, 'x'));
    picture.close();
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("more logos.png")));

    HostedView view;
    QVERIFY(view.load(*m_engine, MainViewModel::OwnStations));
    view.click(view.find("emptyNotice")->findChild<QQuickItem *>(QStringLiteral("noticeButton")));
    CapturedWarnings::list().clear();
    view.click(view.find("logoZone"));
    auto *picker = view.root->findChild<QObject *>(QStringLiteral("logoPicker"));
    QVERIFY(picker);
    QTRY_VERIFY(picker->property("visible").toBool());
    picker->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));
    auto *pickerWindow = view.root->findChild<QQuickWindow *>(QStringLiteral("logoPickerWindow"));
    QVERIFY(pickerWindow);

    const auto shownSizes = [pickerWindow] {
        QStringList sizes;
        for (QQuickItem *item : HostedView::allIn(pickerWindow->contentItem(), QStringLiteral("fileSize")))
            sizes << item->property("text").toString();
        return sizes;
    };
    QTRY_COMPARE(shownSizes(), QStringList{size});
    // Folders are listed too, without a size.
    QQuickItem *rows = HostedView::findIn(pickerWindow->contentItem(), QStringLiteral("fileDialogListView"));
    QVERIFY(rows);
    QCOMPARE(rows->property("count").toInt(), 2);
    if (const QString snapshots = qEnvironmentVariable("PELLARIN_SNAPSHOT_DIR"); !snapshots.isEmpty()) {
        QTest::qWait(300);
        pickerWindow->grabWindow().save(snapshots + QStringLiteral("/logo-picker-") + language + QStringLiteral(".png"));
    }
    QMetaObject::invokeMethod(picker, "reject");
    QTRY_VERIFY(!pickerWindow->isVisible());
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

void BrowseScreensTest::selectedRowIsMarked_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<QString>("listName");
    QTest::newRow("search") << int(MainViewModel::StationSearch) << QStringLiteral("stationList");
    QTest::newRow("favorites") << int(MainViewModel::Favorites) << QStringLiteral("favoriteList");
}

void BrowseScreensTest::selectedRowIsMarked()
{
    QFETCH(int, screen);
    QFETCH(QString, listName);
    const QList<RadioItemPtr> found = m_services->search->list();
    for (int index = 0; index < 3; ++index)
        m_services->favorites->toggleFavorite(found.at(index));
    QTRY_COMPARE(m_services->favorites->list().size(), 3);

    HostedView view;
    QVERIFY(view.load(*m_engine, screen));
    QTRY_VERIFY(view.find(listName));
    auto *list = view.find(listName);
    QTRY_VERIFY(rowItem(list, 2));
    const auto marked = [&](int row) {
        return HostedView::findIn(rowItem(list, row), QStringLiteral("selectionMark")) != nullptr;
    };
    QVERIFY(!marked(0) && !marked(1) && !marked(2));

    // A click selects the row, and the mark moves with the selection.
    view.click(HostedView::findIn(rowItem(list, 1), QStringLiteral("stationName")));
    QTRY_VERIFY(m_services->search->selected());
    QCOMPARE(m_services->search->selected()->id(), found.at(1)->id());
    QTRY_VERIFY(marked(1));
    QVERIFY(!marked(0) && !marked(2));
    m_services->search->setSelected(found.at(2));
    QTRY_VERIFY(marked(2));
    QVERIFY(!marked(1));
}

void BrowseScreensTest::selectedStationIsCentredAfterReturn()
{
    m_services->search->setSearchText(QStringLiteral("Paged Station"));
    QTRY_COMPARE(m_services->search->state(), RadioListManager::StateData::success);
    HostedView view;
    QVERIFY(view.load(*m_engine, MainViewModel::StationSearch));
    QTRY_VERIFY(view.find("stationList"));
    QMetaObject::invokeMethod(view.find("stationList"), "positionViewAtEnd");
    QTRY_COMPARE(m_services->search->list().size(), 150);

    // A station of the second page is the selection; the listener leaves the tab and comes back.
    const RadioItemPtr chosen = m_services->search->list().at(120);
    m_services->search->setSelected(chosen);
    view.showTab(MainViewModel::Favorites);
    QCOMPARE(m_services->search->list().size(), 150);
    view.showTab(MainViewModel::StationSearch);

    QTRY_VERIFY(view.find("stationList"));
    auto *list = view.find("stationList");
    QTRY_COMPARE(list->property("count").toInt(), 150);
    QTRY_COMPARE(list->property("currentIndex").toInt(), 120);
    QTRY_VERIFY(rowItem(list, 120));
    QQuickItem *row = rowItem(list, 120);
    QTRY_VERIFY(HostedView::findIn(row, QStringLiteral("selectionMark")));
    QCOMPARE(HostedView::findIn(row, QStringLiteral("stationName"))->property("text").toString(),
             chosen->name());
    const double rowMiddle = row->mapToItem(list, QPointF(0, row->height() / 2)).y();
    QVERIFY2(
        std::abs(rowMiddle - list->height() / 2) <= row->height(),
        qPrintable(QStringLiteral("row middle %1 in a list %2 high").arg(rowMiddle).arg(list->height())));

    // With the selection on the first page, leaving lets go of the later pages.
    QTRY_VERIFY(!m_services->search->isLoadingPage());
    m_services->search->setSelected(m_services->search->list().at(3));
    view.showTab(MainViewModel::Favorites);
    QTRY_COMPARE(m_services->search->list().size(), 100);
}

void BrowseScreensTest::migrationTipShowsOnce()
{
    // No favourites, and an import is pending.
    m_services.reset();
    const FileManagerHelper group(QStringLiteral("group.test"));
    group.write(QStringLiteral("somafm-groovesalad,loopback-rnb"), QStringLiteral("migration.txt"));
    RadioUserDefaults::shared()->setMigration_status(RadioUserDefaults::MigrationStatus::none);
    m_services = std::make_unique<Services>();
    QTRY_VERIFY(m_services->favorites->migrationIsAvailable());
    Tips::shared()->configure();

    HostedView view(RadioUserDefaults::shared(), Tips::shared());
    QVERIFY(view.load(*m_engine, MainViewModel::Favorites));
    QTRY_VERIFY(view.find("emptyNotice"));
    QCOMPARE(HostedView::allIn(view.root, QStringLiteral("migrationTip")).size(), 1);

    QFile::remove(group.containerPath().value_or(QString()) + QStringLiteral("/migration.txt"));
}

void BrowseScreensTest::countryPickerHangsBelowTheFlag()
{
    for (auto size : RadioUserDefaults::allSizesPlayer()) {
        RadioUserDefaults::shared()->setSize_player(size);
        HostedView view;
        QVERIFY(view.load(*m_engine, MainViewModel::StationSearch));
        QQuickItem *flag = view.find("countryFlag");
        QVERIFY(flag);
        view.click(flag);
        auto *panel = view.root->findChild<QObject *>(QStringLiteral("countryPanel"));
        QVERIFY(panel);
        QTRY_VERIFY(panel->property("opened").toBool());
        QTRY_VERIFY(view.find("countryList"));
        // The header and the flag stay in sight: the panel starts below the flag and ends inside the
        // window.
        const double flagBottom = flag->mapToScene(QPointF(0, flag->height())).y();
        const double top = panel->property("y").toDouble();
        const double height = panel->property("height").toDouble();
        QVERIFY2(top >= flagBottom,
                 qPrintable(QStringLiteral("panel at %1, flag ends at %2").arg(top).arg(flagBottom)));
        QVERIFY(top + height <= view.window.height());
        QVERIFY(height >= 200);
    }
}

void BrowseScreensTest::smallRowsKeepNameAndCountry()
{
    RadioUserDefaults::shared()->setSize_player(RadioUserDefaults::SizesPlayer::small);
    m_services->search->setSearchText(QStringLiteral("Groove Salad"));
    QTRY_COMPARE(m_services->search->state(), RadioListManager::StateData::success);
    HostedView view;
    QVERIFY(view.load(*m_engine, MainViewModel::StationSearch));
    QTRY_VERIFY(view.find("stationList"));
    auto *list = view.find("stationList");
    QTRY_COMPARE(list->property("count").toInt(), 1);
    QTRY_VERIFY(rowItem(list, 0));
    QQuickItem *name = HostedView::findIn(rowItem(list, 0), QStringLiteral("stationName"));
    QQuickItem *country = HostedView::findIn(rowItem(list, 0), QStringLiteral("stationCountry"));
    QVERIFY(name && country);
    QCOMPARE(name->property("text").toString(), QStringLiteral("SomaFM Groove Salad"));
    QVERIFY(!country->property("text").toString().isEmpty());
    QVERIFY(!name->property("truncated").toBool());
    QVERIFY(!country->property("truncated").toBool());
    // Nothing overlaps: the name ends before the country begins.
    const double nameEnd = name->mapToScene(QPointF(name->property("contentWidth").toDouble(), 0)).x();
    const double countryStart =
        country->mapToScene(QPointF(country->width() - country->property("contentWidth").toDouble(), 0)).x();
    QVERIFY(nameEnd < countryStart);
}

void BrowseScreensTest::historyRowsHoldTheirLines()
{
    ModelContext &context = m_services->store->mainContext();
    for (int minutes = 0; minutes < 3; ++minutes) {
        auto record = std::make_shared<HistoryModel>();
        record->setArtist(QStringLiteral("The Longest Named Orchestra Of Them All"));
        record->setTrack(QStringLiteral("A Title Long Enough To Take Two Lines %1").arg(minutes));
        record->setRadioName(QStringLiteral("Loopback R&B"));
        record->setCreatedAt(QDateTime::currentDateTime().addSecs(-60 * minutes));
        record->setTrack_view_url(QStringLiteral("https://music.example/track/%1").arg(minutes));
        context.insert(record);
    }
    QVERIFY(context.save());

    RadioUserDefaults::shared()->setSize_player(RadioUserDefaults::SizesPlayer::small);
    HostedView view;
    QVERIFY(view.load(*m_engine, MainViewModel::Settings));
    QQmlComponent component(m_engine.get());
    component.setData("import Pellarin\nTrackHistoryPanel { animationsEnabled: false }", QUrl());
    std::unique_ptr<QObject> panel(
        component.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(view.root)}}));
    QVERIFY2(panel, qPrintable(component.errorString()));
    QMetaObject::invokeMethod(panel.get(), "open");
    settle();
    QTRY_VERIFY(view.find("historyList"));
    auto *list = view.find("historyList");
    QTRY_VERIFY(rowItem(list, 1));

    // Each row holds its three lines, the date included, and the next row starts below them.
    for (int row = 0; row < 2; ++row) {
        QQuickItem *item = rowItem(list, row);
        QQuickItem *badge = HostedView::findIn(item, QStringLiteral("listenBadge"));
        QVERIFY(badge);
        for (QQuickItem *child : item->childItems()) {
            for (QQuickItem *line : child->childItems()) {
                const double bottom = line->mapToItem(item, QPointF(0, line->height())).y();
                QVERIFY2(
                    bottom <= item->height(),
                    qPrintable(QStringLiteral("row %1: %2 > %3").arg(row).arg(bottom).arg(item->height())));
            }
        }
        QVERIFY(rowItem(list, row + 1)->y() >= item->y() + item->height());
        // The listen image of the icon set, not a drawn note.
        const QString symbol = badge->childItems().first()->property("name").toString();
        QVERIFY2(symbol.startsWith(QStringLiteral("apple-music-listen")), qPrintable(symbol));
        QVERIFY(badge->childItems().first()->property("exists").toBool());
    }
}

void BrowseScreensTest::searchPrintsNoWarnings_data()
{
    QTest::addColumn<RadioUserDefaults::SizesPlayer>("size");
    for (auto size : RadioUserDefaults::allSizesPlayer())
        QTest::newRow(qPrintable(RadioUserDefaults::caseString(size))) << size;
}

// A listener's way through the search: a star refused above the rows, the rows scrolled, a search
// that leaves one of them, the tab left and shown again, a search that finds none, the text
// cleared. Rows the list makes ahead of the view between frames wait at a gate meanwhile, as they
// would if the next frame came late.
void BrowseScreensTest::searchPrintsNoWarnings()
{
    QFETCH(RadioUserDefaults::SizesPlayer, size);
    RadioUserDefaults::shared()->setSize_player(size);
    // One favourite at most: the second star is refused, and the screen says so above the rows.
    m_services.reset();
    m_services = std::make_unique<Services>(1);
    m_services->search->setSearchText(QStringLiteral("Paged Station"));
    QTRY_COMPARE(m_services->search->state(), RadioListManager::StateData::success);
    CapturedWarnings::list().clear();

    HeldIncubation gate;
    const auto noGate = qScopeGuard([this] { m_engine->setIncubationController(nullptr); });
    {
        HostedView view;
        QVERIFY(view.load(*m_engine, MainViewModel::StationSearch));
        QTRY_VERIFY(view.find("stationList"));
        auto *list = view.find("stationList");
        QTRY_COMPARE(list->property("count").toInt(), 100);
        m_engine->setIncubationController(&gate);

        for (int row = 0; row < 2; ++row) {
            QTRY_VERIFY(rowItem(list, row));
            view.click(HostedView::findIn(rowItem(list, row), QStringLiteral("favoriteStar")));
        }
        QTRY_VERIFY(view.find("searchSaveMessage"));
        QCOMPARE(m_services->favorites->list().size(), 1);

        // Scrolled a step at a time, with pauses in which the list may look ahead.
        for (int step = 0; step < 10; ++step) {
            list->setProperty("contentY", list->property("contentY").toDouble() + 60);
            QTest::qWait(30);
        }
        QTest::qWait(300);

        const auto search = [&](const QString &text, int rows) {
            QQuickItem *field = view.find("searchField");
            field->forceActiveFocus();
            QMetaObject::invokeMethod(field, "selectAll");
            QTest::keyClick(&view.window, Qt::Key_Backspace);
            view.type(text);
            QTRY_COMPARE(m_services->search->searchText(), text);
            QTRY_COMPARE(m_services->search->state(), rows == 0 ? RadioListManager::StateData::empty
                                                                : RadioListManager::StateData::success);
            if (rows > 0)
                QCOMPARE(int(m_services->search->list().size()), rows);
            settle();
        };
        search(QStringLiteral("Paged Station 149"), 1);
        view.showTab(MainViewModel::Favorites);
        view.showTab(MainViewModel::StationSearch);
        search(QStringLiteral("Nothing is called this"), 0);
        search(QString(), -1); // the stations shown before any search
        QTRY_VERIFY(view.find("stationList"));
    }
    settle();
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

void BrowseScreensTest::reusedRowsPrintNoWarnings_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("before"); // name, country, engine
    QTest::addColumn<QStringList>("after");
    const QString longName = QStringLiteral("A Rather Long Station Name That Wraps Over Two Lines Easily");
    QTest::newRow("another country") << 360 << QStringList{"Paged Station 001", "United States of America", "frPlayer"}
                                     << QStringList{"Paged Station 001", "Bosnia and Herzegovina", ""};
    QTest::newRow("a long name, another country")
        << 300 << QStringList{longName, "United States of America", "frPlayer"}
        << QStringList{longName, "Bosnia and Herzegovina", ""};
    QTest::newRow("a country where there was none")
        << 300 << QStringList{"<b>Bold</b> FM", "", "frPlayer"} << QStringList{"<b>Bold</b> FM", "Germany", ""};
    QTest::newRow("the badge comes") << 240 << QStringList{"", "Bosnia and Herzegovina", ""}
                                     << QStringList{"", "Bosnia and Herzegovina", "cbPlayer"};
}

// A list hands a row it scrolled away another station, as a reused row gets it.
void BrowseScreensTest::reusedRowsPrintNoWarnings()
{
    QFETCH(int, width);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    HostedView view;
    QVERIFY(view.load(*m_engine, MainViewModel::Settings));
    QQmlComponent component(m_engine.get());
    component.setData("import Pellarin\nStationRow { }", QUrl());
    const QVariantMap shown{{"parent", QVariant::fromValue(view.root)}, {"width", width},
                            {"stationName", before[0]}, {"countryName", before[1]}, {"badgeEngine", before[2]}};
    std::unique_ptr<QObject> row(component.createWithInitialProperties(shown));
    QVERIFY2(row, qPrintable(component.errorString()));
    settle();
    CapturedWarnings::list().clear();

    row->setProperty("stationName", after[0]);
    row->setProperty("countryName", after[1]);
    row->setProperty("badgeEngine", after[2]);
    settle();
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));

    // The name still ends before the country begins.
    auto *item = qobject_cast<QQuickItem *>(row.get());
    QQuickItem *name = HostedView::findIn(item, QStringLiteral("stationName"));
    QQuickItem *country = HostedView::findIn(item, QStringLiteral("stationCountry"));
    QVERIFY(name && country);
    const double nameEnd = name->mapToScene(QPointF(name->width(), 0)).x();
    const double countryStart =
        country->mapToScene(QPointF(country->width() - country->property("contentWidth").toDouble(), 0)).x();
    QVERIFY2(after[1].isEmpty() || nameEnd <= countryStart,
             qPrintable(QStringLiteral("name ends at %1, country starts at %2").arg(nameEnd).arg(countryStart)));
}

void BrowseScreensTest::searchForThePlayingStationPrintsNoWarnings_data()
{
    searchPrintsNoWarnings_data();
}

// A station is played from the list, then its name is searched for: the list comes back with the
// station marked and current, and nothing is printed while it does.
void BrowseScreensTest::searchForThePlayingStationPrintsNoWarnings()
{
    QFETCH(RadioUserDefaults::SizesPlayer, size);
    RadioUserDefaults::shared()->setSize_player(size);
    m_services->search->setSearchText(QStringLiteral("Paged Station"));
    QTRY_COMPARE(m_services->search->state(), RadioListManager::StateData::success);
    {
        HostedView view;
        QVERIFY(view.load(*m_engine, MainViewModel::StationSearch));
        QTRY_VERIFY(view.find("stationList"));
        auto *list = view.find("stationList");
        QTRY_VERIFY(rowItem(list, 2));
        QVERIFY(view.click(rowItem(list, 2)));
        QTRY_VERIFY(m_services->search->selected());
        const QString name = m_services->search->selected()->name();
        QCOMPARE(name, QStringLiteral("Paged Station 002"));
        settle();
        CapturedWarnings::list().clear();

        QQuickItem *field = view.find("searchField");
        field->forceActiveFocus();
        QMetaObject::invokeMethod(field, "selectAll");
        QTest::keyClick(&view.window, Qt::Key_Backspace);
        view.type(name);
        QTRY_COMPARE(m_services->search->searchText(), name);
        QTRY_COMPARE(m_services->search->list().size(), 1);
        QTRY_VERIFY(m_services->search->pageComplete());
        QTRY_COMPARE(m_services->search->state(), RadioListManager::StateData::success);
        settle();
        QTRY_COMPARE(list->property("currentIndex").toInt(), 0);
        QTRY_VERIFY(rowItem(list, 0));
        QVERIFY(HostedView::findIn(rowItem(list, 0), QStringLiteral("selectionMark")));
    }
    settle();
    QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
}

QTEST_MAIN(BrowseScreensTest)
#include "tst_ui_browse_screens.moc"
