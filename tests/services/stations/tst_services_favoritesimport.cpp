// The hand-over import on its own: each code of the file looked up in turn and its station added,
// failures skipped, the favourites numbered once at the end, and the progress kept in the settings.
#include "data/util/filemanagerhelper.h"
#include "services/favorites/favoriteimport.h"
#include "services/favorites/favoritetransport.h"
#include "services/stations/accounttoken.h"
#include "stationstestkit.h"
#include "tests/support/testenvironment.h"

#include <QSignalSpy>
#include <QTest>

using namespace StationsTestKit;
using TestSupport::FakeResponse;

// Each test gets a fresh settings group and transport; the Steps callbacks record what the import
// does, so the add order and the single numbering step can be checked.
class TestFavoriteImport : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    FavoritesServices m_services;
    std::unique_ptr<AccountToken> m_token;
    std::unique_ptr<FavoriteTransport> m_transport;
    // The group name is numbered per test, "group.import.1" and so on, so a migration file or
    // settings entry left by one test is never seen by the next.
    int m_groupNumber = 0;
    QString m_group;

    QStringList m_added;
    // Records the order of "add" and "number" calls, so the test can show numbering happens once,
    // after every add.
    QStringList m_steps;

    std::unique_ptr<FavoriteImport> makeImport()
    {
        // The first callback is called for each station the import adds, the second once for the
        // numbering step.
        FavoriteImport::Steps steps{[this](const RadioItemPtr &station) {
                                        m_added.append(station->id());
                                        m_steps.append(QStringLiteral("add"));
                                    },
                                    [this] { m_steps.append(QStringLiteral("number")); }};
        return std::make_unique<FavoriteImport>(m_services.settings.get(), m_group, *m_transport, steps);
    }

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::IsolatedHome>(); }

    void init()
    {
        QVERIFY(m_services.start());
        m_token = std::make_unique<AccountToken>(m_services.account.get());
        // The clock lambda hands the transport the current UTC time.
        m_transport = std::make_unique<FavoriteTransport>(*m_services.session, *m_token,
                                                          [] { return QDateTime::currentDateTimeUtc(); });
        m_group = QStringLiteral("group.import.%1").arg(++m_groupNumber);
        m_added.clear();
        m_steps.clear();
    }

    void cleanup()
    {
        // The transport is released before the token it was built from, then the settings.
        m_transport.reset();
        m_token.reset();
        m_services.settings.reset();
    }

    void codesAreAddedInTurnThenNumbered()
    {
        const FileManagerHelper group(m_group);
        // The file holds comma-separated codes; GONE has no route on the fake server, so its
        // lookup fails and must be skipped.
        group.write("A1,GONE,B2", "migration.txt");
        m_services.server->on("GET", "/stations/en/getid", QUrlQuery{{"code", "A1"}},
                              FakeResponse::json(jsonText(stationJson("a", "A1"))));
        m_services.server->on("GET", "/stations/en/getid", QUrlQuery{{"code", "B2"}},
                              FakeResponse::json(jsonText(stationJson("b", "B2"))));
        auto import = makeImport();
        import->check();
        // The check finds the file, so the import is offered; it also writes the "quenby.quenby"
        // entry checked next.
        QVERIFY(import->isAvailable());
        QCOMPARE(group.read("quenby.quenby"), std::optional<QString>("quenby"));

        QSignalSpy finished(import.get(), &FavoriteImport::finished);
        import->start();
        // Starting hides the offer and sets the migration status at once, before any lookup
        // answers.
        QVERIFY(!import->isAvailable());
        QCOMPARE(m_services.settings->migration_status(), RadioUserDefaults::MigrationStatus::migration);
        QVERIFY(finished.wait(10000));
        QCOMPARE(m_added, (QStringList{"a", "b"}));
        // GONE produced no add, and numbering came once at the very end, not after each station.
        QCOMPARE(m_steps, (QStringList{"add", "add", "number"}));
        QCOMPARE(m_services.settings->migration_status(), RadioUserDefaults::MigrationStatus::complete);
    }

    void anImportQuitMidwayStartsOverAtTheNextCheck()
    {
        const FileManagerHelper group(m_group);
        group.write("A1,B2", "migration.txt");
        m_services.server->on("GET", "/stations/en/getid", QUrlQuery{{"code", "A1"}},
                              FakeResponse::json(jsonText(stationJson("a", "A1"))));
        m_services.server->on("GET", "/stations/en/getid", QUrlQuery{{"code", "B2"}},
                              FakeResponse::neverAnswer());
        auto import = makeImport();
        import->start();
        QTRY_COMPARE(m_added, QStringList{"a"});
        // Quit while B2 is asked for.
        import.reset();
        m_transport.reset();
        // Tearing down midway leaves the status at migration, and that stored status is what the
        // next check reads.
        QCOMPARE(m_services.settings->migration_status(), RadioUserDefaults::MigrationStatus::migration);

        m_transport = std::make_unique<FavoriteTransport>(*m_services.session, *m_token,
                                                          [] { return QDateTime::currentDateTimeUtc(); });
        m_services.server->on("GET", "/stations/en/getid", QUrlQuery{{"code", "B2"}},
                              FakeResponse::json(jsonText(stationJson("b", "B2"))));
        auto restarted = makeImport();
        QSignalSpy finished(restarted.get(), &FavoriteImport::finished);
        // The check sees an unfinished migration and starts over on its own: the offer stays
        // hidden and finished arrives without start.
        restarted->check();
        QVERIFY(!restarted->isAvailable());
        QVERIFY(finished.wait(10000));
        // The restart begins at the file's first code again, so "a" is added a second time before
        // "b".
        QCOMPARE(m_added, (QStringList{"a", "a", "b"}));
        QCOMPARE(m_services.settings->migration_status(), RadioUserDefaults::MigrationStatus::complete);
    }
};

QTEST_GUILESS_MAIN(TestFavoriteImport)
#include "moc_stationstestkit.cpp"
#include "tst_services_favoritesimport.moc"
