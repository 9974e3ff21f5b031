/*
 * Tests RadioListManager against a fake HTTP server that answers station searches. Each slot
 * registers a handler for the search path, builds a manager with makeManager, then drives
 * setSearchText, setCurrentPage, fetchStations, setCountry and setSelected, and waits with QTRY
 * macros for the state, list and recorded requests to settle. The helpers build replies that echo
 * the searched text and give three ids per page below a page limit, so a test can predict the list
 * contents and which replies the manager keeps. init gives every slot a fresh server, session,
 * temporary store and settings, and cleanup fails the slot if the server saw a request it had no
 * handler for.
 */
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "data/store/searchhistorymodel.h"
#include "services/stations/radiolistmanager.h"
#include "stationstestkit.h"
#include "tests/support/testenvironment.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

// Lets FakeResponse be a QTest data column, as in failedPageKeepsTheListAndRepeatAsksAgain_data.
Q_DECLARE_METATYPE(TestSupport::FakeResponse)

using namespace StationsTestKit;
using TestSupport::FakeHttpServer;
using TestSupport::FakeResponse;
using TestSupport::RecordedRequest;

namespace {

// A search page as the backend answers it: the echoed text and one station per id.
QByteArray searchPage(const QString &echo, const QStringList &ids)
{
    // The metadata is the same on every page (total 1000), so tests that reach a complete search
    // get there through a page with no items, not through this count.
    QJsonArray items;
    for (const QString &id : ids)
        items.append(stationJson(id, QStringLiteral("code-") + id));
    return jsonText(QJsonObject{{"search", echo},
                                {"items", items},
                                {"metadata", QJsonObject{{"total", 1000}, {"page", 0}, {"per", 100}}}});
}

// Answers every search with the text it was asked for and ids "<page>-<n>" for pages below `pages`.
FakeResponse echoingSearch(const RecordedRequest &request, int pages = 2)
{
    // The name is read fully decoded, so the echo is the text as typed, e.g. "R&B" and not its
    // encoded form; that is what lets the manager match the reply to its search.
    const QUrlQuery query = request.queryItems();
    const QString name = query.queryItemValue("name", QUrl::FullyDecoded);
    const int page = query.queryItemValue("page").toInt();
    QStringList ids;
    // With the default of 2 pages, page 0 gives "0-0".."0-2", page 1 gives "1-0".."1-2", and page
    // 2 or later gives an empty item list.
    if (page < pages) {
        for (int n = 0; n < 3; ++n)
            ids.append(QStringLiteral("%1-%2").arg(page).arg(n));
    }
    return FakeResponse::json(searchPage(name, ids));
}

// Lists are compared by their ids in order, which checks both contents and position.
QStringList idsOf(const QList<RadioItemPtr> &stations)
{
    QStringList ids;
    for (const RadioItemPtr &station : stations)
        ids.append(station->id());
    return ids;
}

// Every handler is registered on this path; a request to any other path is unexpected and fails
// the slot in cleanup.
const QString searchPath = QStringLiteral("/stations/en/search");

} // namespace

class TestRadioListManager : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase and kept for the whole run, unlike the members below, which
    // init replaces for every slot.
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<HTTPSession> m_session;
    std::unique_ptr<TemporaryStore> m_store;
    std::unique_ptr<UserDefaultsStore> m_defaults;
    std::unique_ptr<RadioUserDefaults> m_settings;
    // Every station handed to the player callback, in order; a null entry stands for "none".
    QList<RadioItemPtr> m_played;

    // The manager starts its first search as soon as it is built; firstSearchAndPaging sees state
    // loading right after this call.
    std::unique_ptr<RadioListManager> makeManager()
    {
        return std::make_unique<RadioListManager>(RadioListManager::Dependencies{
            &m_store->context(), m_session.get(), m_settings.get(),
            [this](const RadioItemPtr &station) { m_played.append(station); }});
    }

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::IsolatedHome>(); }

    void init()
    {
        m_server = std::make_unique<FakeHttpServer>();
        // The server must listen before sessionFor builds a session from it.
        QVERIFY(m_server->listen());
        m_session = sessionFor(*m_server);
        m_store = std::make_unique<TemporaryStore>();
        m_store->open();
        // The defaults file lives in the temporary store folder, so a saved station cannot carry
        // over into the next slot.
        m_defaults = std::make_unique<UserDefaultsStore>(m_store->folder() + "/defaults.json");
        m_settings = std::make_unique<RadioUserDefaults>(*m_defaults, &m_store->context());
        m_played.clear();
    }

    void cleanup()
    {
        // The unexpected requests are joined into the failure message so the stray paths show in
        // the log.
        QVERIFY2(m_server->unexpectedRequests().isEmpty(),
                 qPrintable(m_server->unexpectedRequests().join(", ")));
        // Settings go before defaults, since RadioUserDefaults was built from *m_defaults in init.
        m_settings.reset();
        m_defaults.reset();
    }

    // Page 0 and page 1 give three stations each (6 in all); page 2 is empty, which completes the
    // search without changing the list or leaving success.
    void firstSearchAndPaging()
    {
        m_server->on("GET", searchPath,
                     [](const RecordedRequest &request) { return echoingSearch(request); });
        auto manager = makeManager();
        QCOMPARE(manager->state(), RadioListManager::StateData::loading);
        QTRY_COMPARE(manager->state(), RadioListManager::StateData::success);
        // The first request carries the starting search: empty name, page 0, 100 per page, country
        // "all".
        const QUrlQuery first = m_server->requests().first().queryItems();
        QCOMPARE(first.queryItemValue("name"), QString());
        QCOMPARE(first.queryItemValue("page"), QStringLiteral("0"));
        QCOMPARE(first.queryItemValue("per"), QStringLiteral("100"));
        QCOMPARE(first.queryItemValue("country"), QStringLiteral("all"));
        QCOMPARE(idsOf(manager->list()), (QStringList{"0-0", "0-1", "0-2"}));

        manager->setCurrentPage(1);
        manager->fetchStations();
        // With stations already shown, a further page switches to pageLoading at once, before any
        // reply.
        QCOMPARE(manager->state(), RadioListManager::StateData::pageLoading);
        QTRY_COMPARE(manager->list().size(), 6);
        QVERIFY(!manager->pageComplete());

        // The page after the last one brings nothing: the list stays, the search is complete.
        manager->setCurrentPage(2);
        manager->fetchStations();
        QTRY_VERIFY(manager->pageComplete());
        QCOMPARE(manager->state(), RadioListManager::StateData::success);
        QCOMPARE(manager->list().size(), 6);
    }

    void emptyFirstPageAndRepeatedIds()
    {
        // A page limit of 0 makes the very first page empty, so the starting search ends as empty
        // and complete.
        m_server->on("GET", searchPath,
                     [](const RecordedRequest &request) { return echoingSearch(request, 0); });
        auto manager = makeManager();
        QTRY_COMPARE(manager->state(), RadioListManager::StateData::empty);
        QVERIFY(manager->pageComplete());

        // A page whose stations are all listed already adds nothing.
        m_server->on("GET", searchPath, [](const RecordedRequest &request) {
            return FakeResponse::json(
                searchPage(request.queryItems().queryItemValue("name"), {"a", "a", "b"}));
        });
        // Changing the text alone starts a new search: this is request 2.
        manager->setSearchText("x");
        QTRY_COMPARE(manager->state(), RadioListManager::StateData::success);
        // The reply "a", "a", "b" lists "a" once.
        QCOMPARE(idsOf(manager->list()), (QStringList{"a", "b"}));
        manager->setCurrentPage(1);
        manager->fetchStations();
        // Request 3 is page 1 of the "x" search; its reply again holds only "a" and "b", so the
        // state is success and the list stays two long.
        QTRY_COMPARE(m_server->requests().size(), 3);
        QTRY_COMPARE(manager->state(), RadioListManager::StateData::success);
        QCOMPARE(idsOf(manager->list()), (QStringList{"a", "b"}));
    }

    // Texts with characters that mean something in an address search for themselves.
    void searchTextIsSentAsItStands_data()
    {
        // Each row holds a character that a query string would otherwise read as a separator, an
        // escape or a fragment, or one that must be percent-encoded.
        QTest::addColumn<QString>("text");
        QTest::newRow("ampersand") << QStringLiteral("R&B");
        QTest::newRow("plus") << QStringLiteral("a+b");
        QTest::newRow("hash") << QStringLiteral("x#y");
        QTest::newRow("equals and question mark") << QStringLiteral("a=b?c");
        QTest::newRow("space and Cyrillic") << QStringLiteral("Радио рок");
        QTest::newRow("percent") << QStringLiteral("100%");
    }

    void searchTextIsSentAsItStands()
    {
        QFETCH(QString, text);
        m_server->on("GET", searchPath,
                     [](const RecordedRequest &request) { return echoingSearch(request); });
        auto manager = makeManager();
        QTRY_COMPARE(manager->state(), RadioListManager::StateData::success);
        manager->setSearchText(text);
        // Request 1 was the starting search; request 2 is the search for the row's text.
        QTRY_COMPARE(m_server->requests().size(), 2);
        const QUrlQuery query = m_server->requests().last().queryItems();
        // Compared fully decoded, so the text must arrive exactly as set, e.g. "a+b" not "a b".
        QCOMPARE(query.queryItemValue("name", QUrl::FullyDecoded), text);
        QCOMPARE(query.queryItemValue("country"), QStringLiteral("all"));
        QCOMPARE(query.queryItemValue("per"), QStringLiteral("100"));
        // The echo matches, so the reply is kept.
        QTRY_COMPARE(manager->state(), RadioListManager::StateData::success);
        QCOMPARE(manager->list().size(), 3);
    }

    void lateRepliesOfEarlierSearchesAreDropped()
    {
        // "a", then "ab", then "a" again: the first answer for "a" comes last. Its echo fits the
        // text on screen, but it belongs to a search that was replaced, so it is dropped.
        auto firstAnswerForA = std::make_shared<bool>(true);
        m_server->on("GET", searchPath, [firstAnswerForA](const RecordedRequest &request) {
            const QString name = request.queryItems().queryItemValue("name");
            if (name == "a" && std::exchange(*firstAnswerForA, false))
                return FakeResponse::json(searchPage(name, {"late"}))
                    .withDelay(std::chrono::milliseconds(300));
            return echoingSearch(request);
        });
        auto manager = makeManager();
        QTRY_COMPARE(manager->state(), RadioListManager::StateData::success);
        // Requests are 1 the starting search, 2 "a" (answered after 300 ms with "late"), 3 "ab", 4
        // "a" again, answered at once with "0-0".."0-2".
        manager->setSearchText("a");
        QTRY_COMPARE(m_server->requests().size(), 2);
        manager->setSearchText("ab");
        QTRY_COMPARE(m_server->requests().size(), 3);
        QTRY_COMPARE(manager->state(), RadioListManager::StateData::success);
        manager->setSearchText("a");
        QTRY_COMPARE(m_server->requests().size(), 4);
        QTRY_COMPARE(manager->state(), RadioListManager::StateData::success);
        QTest::qWait(500); // the delayed answer arrives meanwhile
        // After the wait the late reply for request 2 has arrived, yet the list still shows
        // request 4's stations, so a matching echo alone is not enough to be kept.
        QCOMPARE(idsOf(manager->list()), (QStringList{"0-0", "0-1", "0-2"}));
    }

    void pagesAreAskedOneAtATimeWithoutAGap()
    {
        // Four pages, with page 1 held back 300 ms so the second fetchStations falls inside its
        // flight.
        m_server->on("GET", searchPath, [](const RecordedRequest &request) {
            FakeResponse response = echoingSearch(request, 4);
            if (request.queryItems().queryItemValue("page") == "1")
                response = response.withDelay(std::chrono::milliseconds(300));
            return response;
        });
        auto manager = makeManager();
        QTRY_COMPARE(manager->state(), RadioListManager::StateData::success);
        QVERIFY(!manager->isLoadingPage());
        QSignalSpy loading(manager.get(), &RadioListManager::loadingPageChanged);

        // The list's end comes into view twice while page 1 is on its way: one request only.
        manager->setCurrentPage(1);
        manager->fetchStations();
        QVERIFY(manager->isLoadingPage());
        manager->setCurrentPage(2);
        manager->fetchStations();
        QTRY_COMPARE(manager->list().size(), 6);
        QVERIFY(!manager->isLoadingPage());
        // Two signals: one when page 1 starts loading and one when it lands.
        QCOMPARE(loading.count(), 2);
        // The starting search and page 1 only; the page 2 call sent nothing.
        QCOMPARE(m_server->requests().size(), 2);

        // Paging on from there asks the page that was skipped, not the one after it.
        manager->setCurrentPage(manager->currentPage() + 1);
        manager->fetchStations();
        // currentPage was 1 after page 1 landed, so adding one gives 2 and page 2 is asked, not
        // page 3.
        QCOMPARE(manager->currentPage(), 2);
        QTRY_COMPARE(manager->list().size(), 9);
        QCOMPARE(m_server->requests().last().queryItems().queryItemValue("page"), QStringLiteral("2"));
        QCOMPARE(idsOf(manager->list()).mid(6), (QStringList{"2-0", "2-1", "2-2"}));
    }

    void keepingTheFirstPageOnlyLetsTheLaterPagesComeAgain()
    {
        m_server->on("GET", searchPath, [](const RecordedRequest &request) {
            // Three pages, page 1 held back 200 ms so keepFirstPageOnly runs while it is on its
            // way.
            FakeResponse response = echoingSearch(request, 3);
            if (request.queryItems().queryItemValue("page") == "1")
                response = response.withDelay(std::chrono::milliseconds(200));
            return response;
        });
        auto manager = makeManager();
        manager->setSearchText(QStringLiteral("jazz"));
        QTRY_COMPARE(manager->state(), RadioListManager::StateData::success);

        // A page on its way is let be: it lands where it belongs.
        manager->setCurrentPage(1);
        manager->fetchStations();
        manager->keepFirstPageOnly();
        QTRY_COMPARE(manager->list().size(), 6);
        // Page 2 adds three more (9 in all) and page 3 is empty, which completes the search.
        for (qint64 page = 2; page <= 3; ++page) {
            manager->setCurrentPage(page);
            manager->fetchStations();
            QTRY_VERIFY(!manager->isLoadingPage());
        }
        QVERIFY(manager->pageComplete());
        QCOMPARE(manager->list().size(), 9);

        QSignalSpy listChanged(manager.get(), &RadioListManager::listChanged);
        manager->keepFirstPageOnly();
        // Trimming sends listChanged once, keeps the search text and success, and opens the search
        // again.
        QCOMPARE(listChanged.count(), 1);
        QCOMPARE(idsOf(manager->list()), (QStringList{"0-0", "0-1", "0-2"}));
        QCOMPARE(manager->searchText(), QStringLiteral("jazz"));
        QCOMPARE(manager->state(), RadioListManager::StateData::success);
        QVERIFY(!manager->pageComplete());

        // Paging on asks page 1 again, for the same search.
        const qsizetype asked = m_server->requests().size();
        // After the trim currentPage is back at 0, so adding one asks page 1.
        manager->setCurrentPage(manager->currentPage() + 1);
        manager->fetchStations();
        QTRY_COMPARE(manager->list().size(), 6);
        QCOMPARE(m_server->requests().size(), asked + 1);
        const QUrlQuery again = m_server->requests().last().queryItems();
        QCOMPARE(again.queryItemValue("page"), QStringLiteral("1"));
        QCOMPARE(again.queryItemValue("name"), QStringLiteral("jazz"));
    }

    void aPageAskedAgainKeepsItsPlace()
    {
        // Page 0 is asked again after page 1 has been shown and brings a station it did not have.
        auto answersForFirstPage = std::make_shared<int>(0);
        // The handler's count of page 0 answers: the second one brings "0-1", already shown, and
        // "late", which is new.
        m_server->on("GET", searchPath, [answersForFirstPage](const RecordedRequest &request) {
            if (request.queryItems().queryItemValue("page") == "0" && ++*answersForFirstPage == 2)
                return FakeResponse::json(searchPage("", {"0-1", "late"}));
            return echoingSearch(request);
        });
        auto manager = makeManager();
        QTRY_COMPARE(manager->state(), RadioListManager::StateData::success);
        manager->setCurrentPage(1);
        manager->fetchStations();
        QTRY_COMPARE(manager->list().size(), 6);
        manager->setCurrentPage(0);
        manager->fetchStations();
        QTRY_COMPARE(manager->list().size(), 7);
        // The refreshed page 0 adds only "late", and it goes after page 0's stations and before
        // page 1's, giving 7.
        QCOMPARE(idsOf(manager->list()), (QStringList{"0-0", "0-1", "0-2", "late", "1-0", "1-1", "1-2"}));
    }

    void echoOfAnotherTextIsDropped()
    {
        // A fixed answer whose echo never matches the empty starting text.
        m_server->on("GET", searchPath, FakeResponse::json(searchPage("something else", {"z"})));
        auto manager = makeManager();
        QTRY_COMPARE(m_server->requests().size(), 1);
        QTest::qWait(100);
        // After 100 ms the reply has been dropped: the manager is still loading, not failed, and
        // shows nothing.
        QCOMPARE(manager->state(), RadioListManager::StateData::loading);
        QVERIFY(manager->list().isEmpty());
    }

    void countryChangeRestartsAndSameCountrySendsNothing()
    {
        m_server->on("GET", searchPath,
                     [](const RecordedRequest &request) { return echoingSearch(request); });
        auto manager = makeManager();
        QTRY_COMPARE(manager->state(), RadioListManager::StateData::success);
        // "all" is the starting country, so this sends nothing: one request after 50 ms.
        manager->setCountry(CountryItemModel::all());
        QTest::qWait(50);
        QCOMPARE(m_server->requests().size(), 1);

        manager->setCurrentPage(1);
        manager->fetchStations();
        QTRY_COMPARE(manager->list().size(), 6);
        // The code holds "&" so the test also checks that the country value is encoded and arrives
        // whole.
        manager->setCountry(CountryItemModel{"Germany", "germany", "de.png", "de&x"});
        // The country change is request 3; it restarts from page 0, resets currentPage and
        // replaces the six stations with three.
        QTRY_COMPARE(m_server->requests().size(), 3);
        QCOMPARE(m_server->requests().last().queryItems().queryItemValue("country", QUrl::FullyDecoded),
                 QStringLiteral("de&x"));
        QCOMPARE(m_server->requests().last().queryItems().queryItemValue("page"), QStringLiteral("0"));
        QCOMPARE(manager->currentPage(), 0);
        QTRY_COMPARE(manager->list().size(), 3);
    }

    void failedPageKeepsTheListAndRepeatAsksAgain_data()
    {
        QTest::addColumn<FakeResponse>("failure");
        // The pagingOn row moves to page 2 before asking again.
        QTest::addColumn<bool>("pagingOn"); // the list's end comes into view again instead of "Repeat"
        // A server error status, a reply cut off inside the JSON, and a connection closed with no
        // reply.
        QTest::newRow("500") << FakeResponse::json("{}", 500) << false;
        QTest::newRow("malformed JSON") << FakeResponse::json("{\"search\": ") << true;
        QTest::newRow("connection dropped") << FakeResponse::closeAbruptly() << false;
    }

    void failedPageKeepsTheListAndRepeatAsksAgain()
    {
        QFETCH(FakeResponse, failure);
        QFETCH(bool, pagingOn);
        m_server->on("GET", searchPath,
                     [](const RecordedRequest &request) { return echoingSearch(request); });
        auto manager = makeManager();
        QTRY_COMPARE(manager->state(), RadioListManager::StateData::success);
        // From here on the search path answers with the row's failure.
        m_server->on("GET", searchPath, failure);
        manager->setCurrentPage(1);
        manager->fetchStations();
        QTRY_COMPARE(manager->state(), RadioListManager::StateData::failure);
        QVERIFY(manager->pageFailed());
        QVERIFY(!manager->isLoadingPage());
        QCOMPARE(manager->list().size(), 3);
        // The failed page stays current, so the next fetch asks it again.
        QCOMPARE(manager->currentPage(), 1);

        // Whether by "Repeat" or by paging on, the failed page is the one asked.
        m_server->on("GET", searchPath,
                     [](const RecordedRequest &request) { return echoingSearch(request); });
        if (pagingOn)
            manager->setCurrentPage(2);
        manager->fetchStations();
        // pageFailed clears as soon as the new fetch starts, before its reply.
        QVERIFY(!manager->pageFailed());
        QTRY_COMPARE(manager->state(), RadioListManager::StateData::success);
        // Even after setCurrentPage(2) the request is for page 1, the page that failed.
        QCOMPARE(m_server->requests().last().queryItems().queryItemValue("page"), QStringLiteral("1"));
        QCOMPARE(manager->list().size(), 6);
    }

    void selectionReachesPlayerAndSettingsOncePerStation()
    {
        m_server->on("GET", searchPath,
                     [](const RecordedRequest &request) { return echoingSearch(request); });
        auto manager = makeManager();
        // The manager hands the player a null station once at creation.
        QTRY_COMPARE(m_played.size(), 1); // the initial none
        QVERIFY(!m_played.first());

        const RadioItemPtr first = station("1", "one");
        manager->setSelected(first);
        // A second station object with the same id does not reach the player again: still two
        // entries after 20 ms.
        manager->setSelected(station("1", "same id, other object"));
        QTRY_COMPARE(m_played.size(), 2);
        QTest::qWait(20);
        QCOMPARE(m_played.size(), 2);
        QCOMPARE(m_played.last()->id(), QStringLiteral("1"));
        // The selection is also written to the settings as the saved station.
        QCOMPARE(m_settings->savedStation()->id(), QStringLiteral("1"));

        // None then the same station restarts it; none leaves the remembered station alone.
        manager->setSelected(nullptr);
        manager->setSelected(first);
        QTRY_COMPARE(m_played.size(), 4);
        // Entries 2 and 3 are the null and then station "1" again; selecting null leaves the saved
        // station at "1".
        QVERIFY(!m_played.at(2));
        QCOMPARE(m_played.at(3)->id(), QStringLiteral("1"));
        QCOMPARE(m_settings->savedStation()->id(), QStringLiteral("1"));
    }

    void autoPlayStartsTheRememberedStation()
    {
        m_server->on("GET", searchPath,
                     [](const RecordedRequest &request) { return echoingSearch(request); });
        // Both settings are written before the manager exists, since it reads them while being
        // built.
        m_settings->setSavedStation(station("7", "seven"));
        m_settings->setAuto_play_last_station(true);
        auto manager = makeManager();
        // The remembered station is selected already when the constructor returns; the player
        // callback follows later.
        QCOMPARE(manager->selected()->id(), QStringLiteral("7"));
        QTRY_VERIFY(!m_played.isEmpty() && m_played.last());
        QCOMPARE(m_played.last()->id(), QStringLiteral("7"));
    }

    void searchHistoryKeepsTenTrimmedTexts()
    {
        m_server->on("GET", searchPath,
                     [](const RecordedRequest &request) { return echoingSearch(request); });
        auto manager = makeManager();
        ModelContext &context = m_store->context();
        // Reads the stored history newest first by modificationDate; a record without text reads
        // as an empty string.
        auto texts = [&context] {
            FetchDescriptor<SearchHistoryModel> newestFirst;
            newestFirst.sortBy = {SortDescriptor<SearchHistoryModel>(&SearchHistoryModel::modificationDate,
                                                                     SortOrder::Reverse)};
            QStringList result;
            const auto records = context.fetch(newestFirst);
            for (const auto &record : records.value())
                result.append(record->text().value_or(QString()));
            return result;
        };

        // Text made only of spaces and newlines stores nothing.
        manager->setSearchText("   \n ");
        manager->addSearchHistory();
        QVERIFY(texts().isEmpty());

        // Surrounding whitespace is trimmed, so "jazz" is stored.
        manager->setSearchText("  jazz \n");
        manager->addSearchHistory();
        QCOMPARE(texts(), QStringList{"jazz"});
        for (int n = 1; n <= 10; ++n) {
            // Waits keep each record's modificationDate distinct, so the newest-first order is
            // fixed.
            QTest::qWait(2); // distinct dates
            manager->setSearchText(QStringLiteral("text %1").arg(n));
            manager->addSearchHistory();
        }
        // Eleven texts were stored; only the ten newest remain, so "jazz" is gone.
        QCOMPARE(texts().size(), 10);
        QVERIFY(!texts().contains("jazz"));

        QTest::qWait(2);
        manager->setSearchText("text 1");
        manager->addSearchHistory();
        // Storing "text 1" again makes no second record: the count stays ten and it moves to the
        // front.
        QCOMPARE(texts().size(), 10);
        QCOMPARE(texts().first(), QStringLiteral("text 1"));
    }
};

// The test class is declared in this file, so its moc output is included here, together with the
// kit's.
QTEST_MAIN(TestRadioListManager)
#include "moc_stationstestkit.cpp"
#include "tst_services_radiolist.moc"
