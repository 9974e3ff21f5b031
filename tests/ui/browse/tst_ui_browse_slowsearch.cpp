// The station search screen when the backend's answer never completes: the failure notice with
// Repeat comes at the session's deadline, and Repeat brings the stations once the backend answers.

#include "data/net/httpsession.h"
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "data/store/modelcontainer.h"
#include "services/stations/radiolistmanager.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/hostilebodies.h"
#include "tests/support/testenvironment.h"
#include "ui/browse/models/stationlistmodel.h"
#include "ui/browse/models/stationsearchviewmodel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using TestSupport::FakeResponse;

// Registers FakeResponse as a Qt metatype so that QTest::addColumn<FakeResponse> and QFETCH can
// carry it through the data rows.
Q_DECLARE_METATYPE(TestSupport::FakeResponse)

namespace {

// Builds a compact JSON search body with one item per name, using the name as id, name and code.
// For {"Jazz", "Blues"} the metadata reads total 2, page 0, per 100.
QByteArray searchPage(const QStringList &names)
{
    QJsonArray items;
    for (const QString &name : names) {
        items.append(QJsonObject{{"id", name},
                                 {"name", name},
                                 {"code", name},
                                 {"country", "de"},
                                 {"country_image", ""},
                                 {"is_active", true},
                                 {"image_is_local", false},
                                 {"created_at", "2024-01-01T00:00:00Z"},
                                 {"streams", QJsonArray()}});
    }
    return QJsonDocument(
               QJsonObject{{"search", ""},
                           {"items", items},
                           {"metadata", QJsonObject{{"total", items.size()}, {"page", 0}, {"per", 100}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

class SlowSearchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::IsolatedHome>(); }

    // Each row gives a response that never completes. "trickle" sends the full two-station page
    // through tricklingAnswer with a 50 ms step. The other row uses headersThenSilence.
    void failureNoticeComesAtTheDeadline_data()
    {
        QTest::addColumn<FakeResponse>("slow");
        QTest::newRow("trickle") << TestSupport::tricklingAnswer("application/json",
                                                                 searchPage({"Jazz", "Blues"}), 50ms);
        QTest::newRow("headers then silence") << TestSupport::headersThenSilence();
    }

    void failureNoticeComesAtTheDeadline()
    {
        QFETCH(FakeResponse, slow);
        TestSupport::FakeHttpServer server;
        QVERIFY(server.listen());
        const QString path = QStringLiteral("/stations/en/search");
        // The route is set before the screen is built, because the screen reaches "loading"
        // without any call from the test.
        server.on("GET", path, slow);
        QTemporaryDir folder;
        auto container = std::move(ModelContainer::open(folder.filePath("store.sqlite")).value());
        UserDefaultsStore defaults(folder.filePath("defaults.json"));
        RadioUserDefaults settings(defaults, &container->mainContext());
        // The transfer time-out never comes into it: bytes keep coming, or the silence is shorter.
        HTTPSession session(HTTPSession::Configuration{server.baseUrl(), 60s, 500ms});
        // The item callback does nothing, because this test only watches the screen's state.
        RadioListManager search(RadioListManager::Dependencies{&container->mainContext(), &session, &settings,
                                                               [](const RadioItemPtr &) {}});
        BrowseServices services;
        services.search = &search;
        services.settings = &settings;
        services.store = &container->mainContext();
        StationSearchViewModel screen(services);

        // Waits with QTRY_COMPARE's default timeout for the screen's own search to start.
        QTRY_COMPARE(screen.state(), QStringLiteral("loading"));
        // The screen shows its failure notice, with Repeat, for this state.
        QTRY_COMPARE_WITH_TIMEOUT(screen.state(), QStringLiteral("failure"), 20000);
        QVERIFY(!screen.showsList());

        // Replaces the slow route with a complete body before Repeat, so the repeated request is
        // answered at once.
        server.on("GET", path, FakeResponse::json(searchPage({"Jazz", "Blues"})));
        screen.repeat();
        QTRY_COMPARE(screen.state(), QStringLiteral("success"));
        // Two rows, one for each name in the page.
        QCOMPARE(screen.stations()->rowCount(), 2);
    }

private:
    // Made once in initTestCase and kept for every data row, so the whole run uses the isolated
    // home.
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
};

QTEST_MAIN(SlowSearchTest)
#include "tst_ui_browse_slowsearch.moc"
