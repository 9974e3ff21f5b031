/*
 * Feeds the station search, country list and links managers backend answers that are too large,
 * too many, too slow, or carry over-long or direction-control text, and checks that each ends in a
 * bounded result or in a failure it can recover from. Each test points an HTTPSession at a
 * LocalBackend with one endpoint set to a chosen reply, or at a FakeHttpServer route, builds the
 * manager and waits on its state with QTRY. init makes a fresh temporary store, defaults and
 * settings for every test, and cleanup frees them settings first.
 */
#include "data/records/backendtext.h"
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "localbackend/localbackend.h"
#include "services/links/linksmanager.h"
#include "services/stations/radiocountrylistmanager.h"
#include "services/stations/radiolistmanager.h"
#include "stationstestkit.h"
#include "tests/support/hostilebodies.h"
#include "tests/support/testenvironment.h"

#include <QTest>

using namespace StationsTestKit;
using namespace std::chrono_literals;
using localbackend::Endpoint;
using localbackend::Fault;
using localbackend::LocalBackend;
using TestSupport::FakeResponse;

// Lets FakeResponse be a column of the data-driven slow-answer test.
Q_DECLARE_METATYPE(TestSupport::FakeResponse)

namespace {

// A station as small as the backend may send it: no streams, so that many fit in one page.
QJsonObject smallStation(const QString &id, const QString &name)
{
    // The code repeats the id, and the empty streams array keeps each entry small.
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"code", id},
                       {"country", "de"},
                       {"country_image", ""},
                       {"is_active", true},
                       {"image_is_local", false},
                       {"created_at", "2024-01-01T00:00:00Z"},
                       {"streams", QJsonArray()}};
}

// Metadata reports the items as the whole result: page 0, 100 per page, whatever their number.
QByteArray searchPage(const QJsonArray &items)
{
    return jsonText(
        QJsonObject{{"search", ""},
                    {"items", items},
                    {"metadata", QJsonObject{{"total", items.size()}, {"page", 0}, {"per", 100}}}});
}

// `count` stations whose ids go round `distinctIds` values, each named `name`.
QByteArray searchPage(int count, int distinctIds, const QString &name)
{
    QJsonArray items;
    // With count 20000 and distinctIds 7, the ids run id-0 to id-6 and repeat, so only 7 distinct
    // stations exist.
    for (int number = 0; number < count; ++number)
        items.append(smallStation(QStringLiteral("id-%1").arg(number % distinctIds), name));
    return searchPage(items);
}

qsizetype longestName(const QList<RadioItemPtr> &stations)
{
    qsizetype longest = 0;
    // Zero for an empty list.
    for (const RadioItemPtr &station : stations)
        longest = std::max(longest, station->name().size());
    return longest;
}

} // namespace

class TestBackendLimits : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<TemporaryStore> m_store;
    std::unique_ptr<UserDefaultsStore> m_defaults;
    std::unique_ptr<RadioUserDefaults> m_settings;

    // The search starts once built: every test waits on its state right after this with no fetch
    // call first. The last dependency ignores every station passed to it.
    std::unique_ptr<RadioListManager> makeSearch(HTTPSession &session)
    {
        return std::make_unique<RadioListManager>(RadioListManager::Dependencies{
            &m_store->context(), &session, m_settings.get(), [](const RadioItemPtr &) {}});
    }

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::IsolatedHome>(); }

    void init()
    {
        m_store = std::make_unique<TemporaryStore>();
        m_store->open();
        m_defaults = std::make_unique<UserDefaultsStore>(m_store->folder() + "/defaults.json");
        m_settings = std::make_unique<RadioUserDefaults>(*m_defaults, &m_store->context());
    }

    void cleanup()
    {
        // Settings go first, since they were given the store's context; the store goes last.
        m_settings.reset();
        m_defaults.reset();
        m_store.reset();
    }

    void searchPageKeepsWhatWasAskedFor_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<int>("stations");
        QTest::addColumn<qsizetype>("longestName");
        QTest::addColumn<QString>("firstName");
        // Twenty thousand distinct stations leave 100, one page's worth, and the page is not
        // reported complete.
        QTest::newRow("20,000 stations") << searchPage(20000, 20000, "Jazz") << 100 << qsizetype(4) << "Jazz";
        // Seven distinct ids among 20000 entries leave 7 stations: repeats are dropped rather than
        // filling the page.
        QTest::newRow("20,000 stations of 7 ids")
            << searchPage(20000, 7, "Jazz") << 7 << qsizetype(4) << "Jazz";
        const QString megabyte(1024 * 1024, u'n');
        // Six names of a mebibyte each come back cut to BackendText::nameLength characters.
        QTest::newRow("names of 1 MB") << searchPage(6, 6, megabyte) << 6 << BackendText::nameLength
                                       << QString(BackendText::nameLength, u'n');
        // The right-to-left override and its closing mark are dropped: nine code units become the
        // seven of "zzaj FM", with the letters left in their order.
        QTest::newRow("a name turned around")
            << searchPage(1, 1, QString::fromUtf16(u"\u202Ezzaj\u202C FM")) << 1 << qsizetype(7) << "zzaj FM";
    }

    void searchPageKeepsWhatWasAskedFor()
    {
        QFETCH(QByteArray, page);
        QFETCH(int, stations);
        QFETCH(qsizetype, longestName);
        QFETCH(QString, firstName);
        LocalBackend backend;
        QVERIFY(backend.listen());
        // The Search endpoint answers with this page in place of its usual one.
        backend.fail(Endpoint::Search, Fault::reply(200, page));
        auto session = std::make_unique<HTTPSession>(HTTPSession::Configuration{backend.baseUrl(), 10s});
        auto search = makeSearch(*session);

        QTRY_COMPARE(search->state(), RadioListManager::StateData::success);
        QCOMPARE(search->list().size(), stations);
        QCOMPARE(::longestName(search->list()), longestName);
        QCOMPARE(search->list().first()->name(), firstName);
        // None of these pages is marked complete, whatever its station count.
        QVERIFY(!search->pageComplete());
    }

    void oversizedSearchAnswerFailsWithRepeat()
    {
        LocalBackend backend;
        QVERIFY(backend.listen());
        // 64 MiB of JSON that would decode, whole, as an empty page: only its size is wrong.
        const QByteArray padding(64 * AnswerLimits::mebibyte, 'x');
        backend.fail(
            Endpoint::Search,
            Fault::reply(200,
                         "{\"search\":\"\",\"items\":[],\"metadata\":{\"total\":0,\"page\":0,\"per\":100},"
                         "\"padding\":\"" +
                             padding + "\"}"));
        auto session = std::make_unique<HTTPSession>(HTTPSession::Configuration{backend.baseUrl(), 10s});
        auto search = makeSearch(*session);

        // A long wait, as the answer is 64 MiB.
        QTRY_COMPARE_WITH_TIMEOUT(search->state(), RadioListManager::StateData::failure, 20000);
        QVERIFY(search->pageFailed());
        // A failed page adds nothing to the list.
        QVERIFY(search->list().isEmpty());

        // "Repeat" asks for the same page, and the backend's usual answer comes.
        search->fetchStations();
        QTRY_COMPARE(search->state(), RadioListManager::StateData::success);
        QVERIFY(!search->list().isEmpty());
    }

    void slowSearchAnswerFailsAtTheDeadline_data()
    {
        QTest::addColumn<FakeResponse>("slow");
        // A page that arrives slowly, with 50 ms between pieces.
        QTest::newRow("trickle") << TestSupport::tricklingAnswer("application/json", searchPage(3, 3, "Jazz"),
                                                                 50ms);
        QTest::newRow("headers then silence") << TestSupport::headersThenSilence();
    }

    void slowSearchAnswerFailsAtTheDeadline()
    {
        QFETCH(FakeResponse, slow);
        TestSupport::FakeHttpServer server;
        QVERIFY(server.listen());
        const QString path = QStringLiteral("/stations/en/search");
        server.on("GET", path, slow);
        // Bytes keep coming, or the silence is shorter than the transfer time-out: the deadline ends it.
        HTTPSession session(HTTPSession::Configuration{server.baseUrl(), 60s, 500ms});
        // Of the three session settings, only the 500 ms one can end these answers within the 20 s
        // wait.
        auto search = makeSearch(session);

        QTRY_COMPARE_WITH_TIMEOUT(search->state(), RadioListManager::StateData::failure, 20000);
        QVERIFY(search->pageFailed());
        // After the failure no page is still loading, so a repeat can start.
        QVERIFY(!search->isLoadingPage());

        // The route now answers at once, so the repeat shows that the manager recovers.
        server.on("GET", path, FakeResponse::json(searchPage(3, 3, "Jazz")));
        search->fetchStations();
        QTRY_COMPARE(search->state(), RadioListManager::StateData::success);
        QCOMPARE(search->list().size(), 3);
    }

    void countryAndLinkTextsAreBounded()
    {
        LocalBackend backend;
        QVERIFY(backend.listen());
        // Long, yet within the 2 MiB these small lists may take together.
        const QString longText(300 * 1024, u'n');
        // The country name also starts with a right-to-left override, which must not survive.
        backend.fail(Endpoint::Countries,
                     Fault::reply(200, jsonText(QJsonArray{
                                           QJsonObject{{"name", QString::fromUtf16(u"\u202E") + longText},
                                                       {"search", longText},
                                                       {"image", longText},
                                                       {"code", "zz"}}})));
        backend.fail(Endpoint::Links,
                     Fault::reply(200, jsonText(QJsonArray{QJsonObject{{"name", longText},
                                                                       {"link", "https://example.org/"}}})));
        HTTPSession session(HTTPSession::Configuration{backend.baseUrl(), 10s});
        RadioCountryListManager countries(session, QStringLiteral("us"));
        LinksManager links(session);

        QTRY_COMPARE(countries.state(), RadioCountryListManager::StateData::success);
        // The backend's one country is at index 1; the manager keeps another entry before it.
        const CountryItemModel &received = countries.countries().at(1);
        // The name is cut to nameLength with the override gone, the search text is cut to
        // searchWordsLength, and the long image text is dropped entirely rather than cut.
        QCOMPARE(received.name, QString(BackendText::nameLength, u'n'));
        QCOMPARE(received.search.size(), BackendText::searchWordsLength);
        QCOMPARE(received.image, QString());
        QTRY_COMPARE(links.state(), LinksManager::State::complete);
        // The link name is cut the same way; the short link itself is kept as sent.
        QCOMPARE(links.links().first().name, QString(BackendText::nameLength, u'n'));
        QCOMPARE(links.links().first().link, QStringLiteral("https://example.org/"));
    }
};

QTEST_MAIN(TestBackendLimits)
#include "moc_stationstestkit.cpp"
#include "tst_services_backendlimits.moc"
