/*
 * Exercises three services against a local fake backend: BackendLocale's mapping from a locale to
 * a backend language code, RadioCountryListManager's arranging and filtering helpers and its
 * download states, and LinksManager's load and conditional reload. init gives each test its own
 * FakeHttpServer and an HTTPSession aimed at it, so registered replies and recorded requests never
 * leak between tests. cleanup fails a test if any request reached a route it did not register.
 * Checks that follow a network reply use QTRY macros, because replies arrive through the event
 * loop.
 */
#include "services/links/linksmanager.h"
#include "services/stations/backendlocale.h"
#include "services/stations/radiocountrylistmanager.h"
#include "stationstestkit.h"
#include "tests/support/testenvironment.h"

#include <QSignalSpy>
#include <QTest>

using namespace StationsTestKit;
using TestSupport::FakeHttpServer;
using TestSupport::FakeResponse;

namespace {

// Name and search text are both set to `search`, and the image file is named after the code, so
// tests steer matching purely through `search`.
CountryItemModel country(const QString &code, const QString &search)
{
    return CountryItemModel{search, search, code + ".png", code};
}

// Codes come out in list order, so comparing them checks ordering as well as membership.
QStringList codesOf(const QList<CountryItemModel> &countries)
{
    QStringList codes;
    for (const CountryItemModel &entry : countries)
        codes.append(entry.code);
    return codes;
}

// Writes the same four keys per entry that the manager reads from a real reply, so a parsed
// download should round-trip these entries.
QByteArray countriesJson(const QList<CountryItemModel> &countries)
{
    QJsonArray array;
    for (const CountryItemModel &entry : countries)
        array.append(QJsonObject{
            {"name", entry.name}, {"search", entry.search}, {"image", entry.image}, {"code", entry.code}});
    return jsonText(array);
}

} // namespace

class TestCountriesAndLinks : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<HTTPSession> m_session;

private slots:
    void init()
    {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->listen());
        // The session is built after listen() succeeds, so it can target the port the server
        // actually took.
        m_session = sessionFor(*m_server);
    }

    void cleanup() { QVERIFY(m_server->unexpectedRequests().isEmpty()); }

    void backendLanguage()
    {
        // Russian maps to "ru" whatever the country; another language such as German falls back to
        // "en".
        QCOMPARE(BackendLocale::codeFor(QLocale(QLocale::Russian, QLocale::Russia)), QStringLiteral("ru"));
        QCOMPARE(BackendLocale::codeFor(QLocale(QLocale::Russian, QLocale::Ukraine)), QStringLiteral("ru"));
        QCOMPARE(BackendLocale::codeFor(QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("en"));
        // current() must agree with codeFor applied to the system locale.
        QCOMPARE(BackendLocale::current(), BackendLocale::codeFor(QLocale::system()));
    }

    void ownCountryComesSecond_data()
    {
        QTest::addColumn<QStringList>("received");
        QTest::addColumn<QStringList>("arranged");
        // The result starts with the "all" entry, then the own country "us", then the rest in
        // received order: de, us, fr becomes all, us, de, fr.
        QTest::newRow("inside") << QStringList{"de", "us", "fr"} << QStringList{"all", "us", "de", "fr"};
        // A repeated own country appears once in second place; the later copy is dropped.
        QTest::newRow("twice: the first stays")
            << QStringList{"de", "us", "us", "fr"} << QStringList{"all", "us", "de", "fr"};
        // Without the own country only "all" is prepended, and the received order is kept.
        QTest::newRow("absent") << QStringList{"de", "fr"} << QStringList{"all", "de", "fr"};
        QTest::newRow("empty reply") << QStringList{} << QStringList{"all"};
    }

    void ownCountryComesSecond()
    {
        QFETCH(QStringList, received);
        QFETCH(QStringList, arranged);
        QList<CountryItemModel> entries;
        for (qsizetype i = 0; i < received.size(); ++i)
            entries.append(country(received.at(i), QStringLiteral("name %1").arg(i)));
        const QList<CountryItemModel> result = RadioCountryListManager::arranged(entries, "us");
        QCOMPARE(codesOf(result), arranged);
        // With "us" at positions 1 and 2, the entry in second place must carry "name 1", which
        // proves the first occurrence was kept.
        if (received.count("us") == 2)
            QCOMPARE(result.at(1).search, QStringLiteral("name 1"));
    }

    void filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("passing");
        // Entries: all ("all"), us ("united states"), fr ("france"), ci ("côte d'ivoire").
        QTest::newRow("empty") << "" << QStringList{"all", "us", "fr", "ci"};
        QTest::newRow("spaces only") << "   " << QStringList{"all", "us", "fr", "ci"};
        // Every query word must match some word of the search text, by prefix or as a substring,
        // and words may come in any order.
        QTest::newRow("word beginnings") << "united st" << QStringList{"us"};
        QTest::newRow("words in any order") << "st united" << QStringList{"us"};
        QTest::newRow("one beginning") << "sta" << QStringList{"us"};
        // "ted" matches as a substring inside "united" even though no word starts with it.
        QTest::newRow("inside a word: substring") << "ted" << QStringList{"us"};
        QTest::newRow("one word does not match") << "united xyz" << QStringList{};
        QTest::newRow("the entry for all") << "al" << QStringList{"all"};
        QTest::newRow("case") << "FRA" << QStringList{"fr"};
        // Prefix matching ignores accents in either direction, while substring matching (the last
        // two rows) compares accented letters as written.
        QTest::newRow("no accent matches accented word") << "cote" << QStringList{"ci"};
        QTest::newRow("accent matches plain word by prefix") << "fránce" << QStringList{"fr"};
        QTest::newRow("substring regards the accent") << "te d'iv" << QStringList{"ci"};
        QTest::newRow("substring without the accent fails") << "ote d" << QStringList{};
    }

    void filter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, passing);
        const QList<CountryItemModel> countries{CountryItemModel::all(), country("us", "united states"),
                                                country("fr", "france"), country("ci", "côte d'ivoire")};
        // Filtering keeps the input order of the entries that pass.
        QCOMPARE(codesOf(RadioCountryListManager::filtered(countries, query)), passing);
    }

    void downloadFilterAndRepeat()
    {
        // The first download fails with status 500; the path's language segment is "en" for this
        // run.
        m_server->on("GET", "/stations/en/country", FakeResponse::json("[]", 500));
        RadioCountryListManager manager(*m_session, "fr");
        // The constructor starts the download, so the state is loading before the event loop has
        // run.
        QCOMPARE(manager.state(), RadioCountryListManager::StateData::loading);
        manager.setSearchText("fr"); // typed while loading: applies once the list is there
        QTRY_COMPARE(manager.state(), RadioCountryListManager::StateData::failure);
        // On failure the filtered result stays empty even though search text is already set.
        QVERIFY(manager.result().isEmpty());

        m_server->on(
            "GET", "/stations/en/country",
            FakeResponse::json(countriesJson({country("us", "united states"), country("fr", "france")})));
        // After a failure, nothing retries by itself; fetchCountries has to be called again.
        manager.fetchCountries();
        QTRY_COMPARE(manager.state(), RadioCountryListManager::StateData::success);
        // countries() holds the whole arranged list: "all", then the own country "fr", then "us",
        // in that order.
        QCOMPARE(codesOf(manager.countries()), (QStringList{"all", "fr", "us"}));
        // result() is the filtered view. "fr" matches only "france", and "all" fails it, so one
        // entry remains.
        QTRY_COMPARE(codesOf(manager.result()), QStringList{"fr"});

        // A failed repeat keeps the list.
        m_server->on("GET", "/stations/en/country", FakeResponse::json("{\"not\": \"a list\"}"));
        manager.fetchCountries();
        QTRY_COMPARE(manager.state(), RadioCountryListManager::StateData::failure);
        // The failed repeat leaves both the three arranged entries and the earlier filtered result
        // in place.
        QCOMPARE(manager.countries().size(), 3);
        QCOMPARE(codesOf(manager.result()), QStringList{"fr"});
    }

    void links_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("links");
        // Unknown keys such as "x" are ignored, and both elements count.
        QTest::newRow("two links")
            << QByteArray("[{\"link\":\"https://a.example\",\"name\":\"A\",\"x\":1},{\"link\":\"https://"
                          "b.example\",\"name\":\"B\"}]")
            << 200 << 2;
        QTest::newRow("empty array") << QByteArray("[]") << 200 << 0;
        // A non-200 status yields no links, even with a well-formed body.
        QTest::newRow("status 500") << QByteArray("[{\"link\":\"l\",\"name\":\"n\"}]") << 500 << 0;
        QTest::newRow("not an array") << QByteArray("{\"link\":\"l\",\"name\":\"n\"}") << 200 << 0;
        // One element lacking "name" rejects the whole reply, not just that element.
        QTest::newRow("an element without name")
            << QByteArray("[{\"link\":\"l\",\"name\":\"n\"},{\"link\":\"m\"}]") << 200 << 0;
    }

    void links()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(int, links);
        m_server->on("GET", "/settings/links", FakeResponse::json(body, status));
        // Construction starts the load at once.
        LinksManager manager(*m_session);
        QCOMPARE(manager.state(), LinksManager::State::loading);
        QTRY_VERIFY(manager.state() != LinksManager::State::loading);
        // The client is identified by the "type" query item of the first request; the expected
        // value ends in the backend language code.
        QCOMPARE(m_server->requests().first().queryItems().queryItemValue("type"),
                 QStringLiteral("quenby_macos_en"));
        QCOMPARE(manager.links().size(), links);
        // Zero links, whether from an empty array or from any failure, maps to State::empty; any
        // links give complete.
        QCOMPARE(manager.state(), links ? LinksManager::State::complete : LinksManager::State::empty);

        // The settings screen comes into view again: only a load that left nothing is repeated.
        manager.reloadIfNeeded();
        if (links) {
            QCOMPARE(manager.state(), LinksManager::State::complete);
            // The short wait gives a wrongly sent reload time to reach the server before the count
            // is checked.
            QTest::qWait(50);
            QCOMPARE(m_server->requests().size(), 1);
        } else {
            QCOMPARE(manager.state(), LinksManager::State::loading);
            manager.reloadIfNeeded(); // a load is under way: nothing more
            QTRY_VERIFY(manager.state() != LinksManager::State::loading);
            // Two requests in total: the first load and one reload. The second reloadIfNeeded,
            // made while the reload was loading, added none.
            QCOMPARE(m_server->requests().size(), 2);
        }
    }
};

QTEST_MAIN(TestCountriesAndLinks)
#include "tst_services_countrieslinks.moc"
