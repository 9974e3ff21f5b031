#include "data/net/httpsession.h"
#include "localbackend/localbackend.h"
#include "services/donations/donationmanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using localbackend::Endpoint;
using localbackend::Fault;
using Kind = DonationManager::StateKind;

namespace {

const QByteArray twoEntries =
    "[{\"link\":\"https://pay.example/a\",\"name\":\"Card\",\"imagename\":\"card.png\",\"x\":1},"
    "{\"link\":\"https://pay.example/a\",\"name\":\"Card\",\"imagename\":\"card2.png\"}]";

} // namespace

class DonationManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void loadsTheListOnceAndKeepsIt();
    void everyFailureIsAnEmptyListThatLoadsAgain_data();
    void everyFailureIsAnEmptyListThatLoadsAgain();
    void reloadWhileLoadingSendsNothing();

private:
    std::unique_ptr<DonationManager> makeManager();
    qsizetype sentCount() const { return m_backend->requests(Endpoint::Donations).size(); }

    std::unique_ptr<localbackend::LocalBackend> m_backend;
    std::unique_ptr<HTTPSession> m_session;
};

void DonationManagerTest::init()
{
    m_backend = std::make_unique<localbackend::LocalBackend>();
    QVERIFY(m_backend->listen());
    m_backend->setDonations(QJsonDocument::fromJson(twoEntries).array());
    m_session = std::make_unique<HTTPSession>(HTTPSession::Configuration{m_backend->baseUrl()});
}

void DonationManagerTest::cleanup()
{
    QCOMPARE(m_backend->requests().size(), sentCount());
    m_session.reset();
    m_backend.reset();
}

std::unique_ptr<DonationManager> DonationManagerTest::makeManager()
{
    return std::make_unique<DonationManager>(m_session.get(), m_backend->baseUrl());
}

void DonationManagerTest::loadsTheListOnceAndKeepsIt()
{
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
    QCOMPARE(sentCount(), 1);
}

void DonationManagerTest::everyFailureIsAnEmptyListThatLoadsAgain_data()
{
    QTest::addColumn<Fault>("failure");
    QTest::newRow("empty array") << Fault::reply(200, "[]");
    QTest::newRow("status 500") << Fault::withStatus(500);
    QTest::newRow("connection drops") << Fault::closeConnection();
    QTest::newRow("malformed JSON") << Fault::malformedJson();
    QTest::newRow("entry without imagename")
        << Fault::reply(200, R"([{"link":"l","name":"n","imagename":"i"},{"link":"l","name":"n"}])");
    QTest::newRow("object") << Fault::reply(200, R"({"link":"l","name":"n","imagename":"i"})");
}

void DonationManagerTest::everyFailureIsAnEmptyListThatLoadsAgain()
{
    QFETCH(Fault, failure);
    m_backend->fail(Endpoint::Donations, failure);
    auto manager = makeManager();
    QTRY_COMPARE(manager->stateKind(), Kind::empty);
    QVERIFY(manager->state().list.isEmpty());

    QSignalSpy spy(manager.get(), &DonationManager::stateChanged);
    manager->reloadIfNeeded();
    QCOMPARE(manager->stateKind(), Kind::loading);
    QTRY_COMPARE(manager->stateKind(), Kind::complete);
    QCOMPARE(spy.size(), 2);
    QCOMPARE(sentCount(), 2);
}

void DonationManagerTest::reloadWhileLoadingSendsNothing()
{
    m_backend->setDonations({});
    m_backend->fail(Endpoint::Donations, Fault::delayed(std::chrono::milliseconds(100)));
    auto manager = makeManager();
    manager->reloadIfNeeded();
    manager->reloadIfNeeded();
    QTRY_COMPARE(manager->stateKind(), Kind::empty);
    QCOMPARE(sentCount(), 1);
}

QTEST_GUILESS_MAIN(DonationManagerTest)
#include "tst_services_donations.moc"
