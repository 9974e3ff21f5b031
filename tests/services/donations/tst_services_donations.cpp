#include "data/net/httpsession.h"
#include "services/donations/donationmanager.h"
#include "tests/support/fakehttpserver.h"

#include <QSignalSpy>
#include <QTest>

using TestSupport::FakeResponse;
using Kind = DonationManager::StateKind;

namespace {

const QString donationsPath = QStringLiteral("/settings/donations");
const QByteArray twoEntries =
    "[{\"link\":\"https://pay.example/a\",\"name\":\"Card\",\"imagename\":\"card.png\",\"x\":1},"
    "{\"link\":\"https://pay.example/a\",\"name\":\"Card\",\"imagename\":\"card2.png\"}]";

} // namespace

class DonationManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void loadsTheListOnceAndKeepsIt();
    void everyFailureIsAnEmptyListThatLoadsAgain_data();
    void everyFailureIsAnEmptyListThatLoadsAgain();
    void reloadWhileLoadingSendsNothing();

private:
    std::unique_ptr<DonationManager> makeManager();
    qsizetype sentCount() const { return m_backend.requests("GET", donationsPath).size(); }

    TestSupport::FakeHttpServer m_backend;
    std::unique_ptr<HTTPSession> m_session;
};

void DonationManagerTest::initTestCase()
{
    QVERIFY(m_backend.listen());
    m_session = std::make_unique<HTTPSession>(HTTPSession::Configuration{m_backend.baseUrl()});
}

void DonationManagerTest::cleanup()
{
    QVERIFY2(m_backend.unexpectedRequests().isEmpty(), qPrintable(m_backend.unexpectedRequests().join(", ")));
    m_backend.clearRoutes();
}

std::unique_ptr<DonationManager> DonationManagerTest::makeManager()
{
    return std::make_unique<DonationManager>(m_session.get(), m_backend.baseUrl());
}

void DonationManagerTest::loadsTheListOnceAndKeepsIt()
{
    m_backend.on("GET", donationsPath, FakeResponse::json(twoEntries));
    const qsizetype before = sentCount();
    auto manager = makeManager();
    QCOMPARE(manager->stateKind(), Kind::loading);
    QTRY_COMPARE(manager->stateKind(), Kind::complete);

    const QList<DonationManager::ModelRequest> expected{{"https://pay.example/a", "Card", "card.png"},
                                                        {"https://pay.example/a", "Card", "card2.png"}};
    QCOMPARE(manager->state().list, expected);
    QVERIFY(expected.at(0) != expected.at(1));
    QCOMPARE(manager->donationMaps().size(), 2);
    QCOMPARE(manager->donationMaps().at(1).toMap().value("imagename").toString(),
             QStringLiteral("card2.png"));

    manager->reloadIfNeeded();
    QCOMPARE(manager->stateKind(), Kind::complete);
    QTest::qWait(50);
    QCOMPARE(sentCount(), before + 1);
}

void DonationManagerTest::everyFailureIsAnEmptyListThatLoadsAgain_data()
{
    QTest::addColumn<FakeResponse>("failure");
    QTest::newRow("empty array") << FakeResponse::json("[]");
    QTest::newRow("status 500") << FakeResponse::json(twoEntries, 500);
    QTest::newRow("unreachable") << FakeResponse::closeAbruptly();
    QTest::newRow("entry without imagename")
        << FakeResponse::json(R"([{"link":"l","name":"n","imagename":"i"},{"link":"l","name":"n"}])");
    QTest::newRow("object") << FakeResponse::json(R"({"link":"l","name":"n","imagename":"i"})");
}

void DonationManagerTest::everyFailureIsAnEmptyListThatLoadsAgain()
{
    QFETCH(FakeResponse, failure);
    m_backend.on("GET", donationsPath, failure);
    auto manager = makeManager();
    QTRY_COMPARE(manager->stateKind(), Kind::empty);
    QVERIFY(manager->state().list.isEmpty());

    m_backend.on("GET", donationsPath, FakeResponse::json(twoEntries));
    QSignalSpy spy(manager.get(), &DonationManager::stateChanged);
    manager->reloadIfNeeded();
    QCOMPARE(manager->stateKind(), Kind::loading);
    QTRY_COMPARE(manager->stateKind(), Kind::complete);
    QCOMPARE(spy.size(), 2);
}

void DonationManagerTest::reloadWhileLoadingSendsNothing()
{
    m_backend.on("GET", donationsPath, FakeResponse::json("[]").withDelay(std::chrono::milliseconds(100)));
    const qsizetype before = sentCount();
    auto manager = makeManager();
    manager->reloadIfNeeded();
    manager->reloadIfNeeded();
    QTRY_COMPARE(manager->stateKind(), Kind::empty);
    QCOMPARE(sentCount(), before + 1);
}

QTEST_GUILESS_MAIN(DonationManagerTest)
#include "tst_services_donations.moc"
