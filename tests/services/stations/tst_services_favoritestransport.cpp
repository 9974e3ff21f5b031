// The favourites' exchanges with the backend: uploads go out a few at a time whatever is asked, a
// batch makes its records only as places free up, a newer order replaces what an older one has not
// sent, and a change of the account's token drops what was asked for the token before. A backend
// that fails uploads gets one try per wait, the wait doubling up to the longest, and nothing is lost.
// The waits are an hour long unless a test says otherwise: it ends them itself with retryUploadsNow().
#include "services/favorites/backendbackoff.h"
#include "services/favorites/favoritetransport.h"
#include "services/stations/accounttoken.h"
#include "stationstestkit.h"
#include "tests/support/testenvironment.h"

#include <QSignalSpy>
#include <QTest>

using namespace StationsTestKit;
using TestSupport::FakeResponse;
using TestSupport::RecordedRequest;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(TestSupport::FakeResponse)

namespace {

const QDateTime fixedNow = QDateTime(QDate(2025, 3, 1), QTime(18, 5, 9), Qt::UTC);
constexpr BackendBackoff::Delays hourLongWaits{1h, 4h};

// How often the answer to each record's upload was delivered, and whether it succeeded, by id.
struct Answers
{
    QHash<QString, int> delivered;
    QHash<QString, bool> succeeded;
};

// A batch of `count` records "id0", "id1", … whose answers are noted in `answers`.
FavoriteTransport::Batch answeredBatchOf(int count, std::shared_ptr<int> made, std::shared_ptr<Answers> answers)
{
    return [count, made, answers]() -> std::optional<FavoriteTransport::Upload> {
        if (*made >= count)
            return std::nullopt;
        const QString id = QStringLiteral("id%1").arg((*made)++);
        return FavoriteTransport::Upload{FavoriteUploadRecord{id, true, 0, std::nullopt},
                                         [id, answers](const HttpResponse<QByteArray> &response) {
                                             ++answers->delivered[id];
                                             answers->succeeded[id] = response.succeeded();
                                         }};
    };
}

FavoriteTransport::Upload uploadOf(const QString &id, qint64 order, std::function<void()> answered = {})
{
    FavoriteUploadRecord record{id, true, order, std::nullopt};
    return {record, [answered = std::move(answered)](const HttpResponse<QByteArray> &) {
                if (answered)
                    answered();
            }};
}

// A batch of `count` records "id0", "id1", …, counting the records it was asked for.
FavoriteTransport::Batch batchOf(const QString &prefix, int count, std::shared_ptr<int> made)
{
    return [prefix, count, made]() -> std::optional<FavoriteTransport::Upload> {
        if (*made >= count)
            return std::nullopt;
        const int index = (*made)++;
        return uploadOf(prefix + QString::number(index), index);
    };
}

} // namespace

class TestFavoriteTransport : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    FavoritesServices m_services;
    std::unique_ptr<AccountToken> m_token;
    std::unique_ptr<HeldAnswers> m_held;

    std::unique_ptr<FavoriteTransport> makeTransport(qsizetype inFlight,
                                                     BackendBackoff::Delays waits = hourLongWaits)
    {
        return std::make_unique<FavoriteTransport>(
            *m_services.session, *m_token, [] { return fixedNow; }, inFlight, waits);
    }

    qsizetype uploadCount() const { return m_services.server->requests("POST", "/stations/favorite").size(); }

    // Turns the event loop until `count` uploads have reached the server, and a little longer to
    // show that no more follow.
    void expectUploads(qsizetype count)
    {
        QTRY_COMPARE(uploadCount(), count);
        QTest::qWait(100);
        QCOMPARE(uploadCount(), count);
    }

    QStringList uploadedIds() const
    {
        QStringList ids;
        for (const RecordedRequest &request : m_services.server->requests("POST", "/stations/favorite"))
            ids.append(QJsonDocument::fromJson(request.body).object().value("id").toString());
        return ids;
    }

    void holdUploads() { m_services.server->on("POST", "/stations/favorite", m_held->hold("{}")); }
    void answerUploads() { m_services.server->on("POST", "/stations/favorite", FakeResponse::json("{}")); }

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::IsolatedHome>(); }

    void init()
    {
        QVERIFY(m_services.start());
        m_services.account->setToken("secret-token");
        m_token = std::make_unique<AccountToken>(m_services.account.get());
        m_held = std::make_unique<HeldAnswers>();
    }

    void cleanup()
    {
        m_held.reset();
        m_token.reset();
        QVERIFY2(m_services.server->unexpectedRequests().isEmpty(),
                 qPrintable(m_services.server->unexpectedRequests().join(", ")));
    }

    void aThousandUploadsGoOutTwoAtATime()
    {
        holdUploads();
        auto transport = makeTransport(2);
        auto made = std::make_shared<int>(0);
        transport->uploadBatch(batchOf("id", 1000, made));
        QTRY_COMPARE(m_held->count(), 2);
        // Held answers keep their places: nothing more leaves, and the batch made no record ahead.
        QTest::qWait(200);
        QCOMPARE(m_held->count(), 2);
        QCOMPARE(*made, 2);
        QCOMPARE(transport->uploadsInFlight(), 2);

        // Each answer lets the next record go.
        for (int round = 1; round <= 3; ++round) {
            m_held->release();
            QTRY_COMPARE(m_held->count(), 2);
            QCOMPARE(uploadedIds().size(), 2 * (round + 1));
        }
        QSignalSpy done(transport.get(), &FavoriteTransport::uploadsDone);
        answerUploads();
        m_held->release();
        QVERIFY(done.wait(30000));
        QVERIFY(transport->uploadsSettled());
        QCOMPARE(m_held->most(), 2);
        const QStringList ids = uploadedIds();
        QCOMPARE(ids.size(), 1000);
        QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), 1000);
        QCOMPARE(ids.first(), QStringLiteral("id0"));
        QCOMPARE(ids.last(), QStringLiteral("id999"));
    }

    void singlesGoFirstAndANewerOrderReplacesTheRest()
    {
        holdUploads();
        auto transport = makeTransport(1);
        auto firstMade = std::make_shared<int>(0);
        transport->uploadOrder(batchOf("first", 100, firstMade));
        QTRY_COMPARE(m_held->count(), 1);
        auto secondMade = std::make_shared<int>(0);
        transport->uploadOrder(batchOf("second", 3, secondMade));
        transport->upload(uploadOf("single", 0));

        QSignalSpy done(transport.get(), &FavoriteTransport::uploadsDone);
        answerUploads();
        m_held->release();
        QVERIFY(done.wait(10000));
        QCOMPARE(uploadedIds(), (QStringList{"first0", "single", "second0", "second1", "second2"}));
        QCOMPARE(*firstMade, 1);
    }

    void aFailingBackendGetsOneTryPerWait_data()
    {
        QTest::addColumn<FakeResponse>("failure");
        QTest::addColumn<bool>("backsOff");
        // (A connection dropped before any answer is sent again once by Qt itself, so the server
        // counts two requests per upload; the program sees the same failure as here.)
        QTest::newRow("connection dropped inside the answer")
            << FakeResponse::json("{\"ok\":true}").withBehaviour(FakeResponse::Behaviour::CloseMidBody) << true;
        QTest::newRow("500") << FakeResponse::json("{}", 500) << true;
        QTest::newRow("503") << FakeResponse::json("{}", 503) << true;
        QTest::newRow("429") << FakeResponse::json("{}", 429) << true;
        // A refusal of a record is its answer: the rest goes on.
        QTest::newRow("400") << FakeResponse::json("{}", 400) << false;
        QTest::newRow("404") << FakeResponse::json("{}", 404) << false;
    }

    void aFailingBackendGetsOneTryPerWait()
    {
        QFETCH(FakeResponse, failure);
        QFETCH(bool, backsOff);
        constexpr int count = 50;
        m_services.server->on("POST", "/stations/favorite", failure);
        auto transport = makeTransport(2);
        auto made = std::make_shared<int>(0);
        auto answers = std::make_shared<Answers>();
        QSignalSpy done(transport.get(), &FavoriteTransport::uploadsDone);
        transport->uploadBatch(answeredBatchOf(count, made, answers));

        if (!backsOff) {
            QVERIFY(done.wait(30000));
            QCOMPARE(uploadCount(), count);
            QCOMPARE(answers->delivered.size(), count);
            QVERIFY(!answers->succeeded.value("id0", true));
            QVERIFY(!transport->uploadRetryWait());
            return;
        }

        // The two on their way fail; nothing more leaves, and no record of the rest is made.
        expectUploads(2);
        QCOMPARE(*made, 2);
        QCOMPARE(transport->uploadRetryWait(), std::optional(1h));
        QVERIFY(answers->delivered.isEmpty());
        QVERIFY(!transport->uploadsSettled());

        // Each wait lets one try go, the first upload that failed; each failed try doubles the
        // wait, up to the longest.
        for (const auto nextWait : {2h, 4h, 4h}) {
            transport->retryUploadsNow();
            expectUploads(uploadCount() + 1);
            QCOMPARE(m_services.server->requests().last().body, m_services.server->requests().first().body);
            QCOMPARE(transport->uploadRetryWait(), std::optional(nextWait));
        }
        QCOMPARE(*made, 2);
        QVERIFY(answers->delivered.isEmpty());

        // The backend answers again: the try takes, the other failed upload goes, then the rest;
        // every record is answered once, and the next failure waits the first wait again.
        const qsizetype failedUploads = uploadCount();
        m_services.server->on("POST", "/stations/favorite", FakeResponse::json("{}"));
        transport->retryUploadsNow();
        QVERIFY(done.wait(30000));
        QCOMPARE(uploadCount(), failedUploads + count);
        QCOMPARE(answers->delivered.size(), count);
        for (auto it = answers->delivered.cbegin(); it != answers->delivered.cend(); ++it) {
            QCOMPARE(it.value(), 1);
            QVERIFY(answers->succeeded.value(it.key()));
        }
        QVERIFY(!transport->uploadRetryWait());
        m_services.server->on("POST", "/stations/favorite", failure);
        transport->upload(uploadOf("later", 0));
        QTRY_COMPARE(transport->uploadRetryWait(), std::optional(1h));
    }

    void theWaitEndsByItself()
    {
        // Three uploads fail, the rest are answered: everything arrives once the waits have passed.
        constexpr int count = 10;
        auto failuresLeft = std::make_shared<int>(3);
        m_services.server->on("POST", "/stations/favorite", [failuresLeft](const RecordedRequest &) {
            return (*failuresLeft)-- > 0 ? FakeResponse::json("{}", 500) : FakeResponse::json("{}");
        });
        auto transport = makeTransport(2, {1ms, 2ms});
        auto made = std::make_shared<int>(0);
        auto answers = std::make_shared<Answers>();
        QSignalSpy done(transport.get(), &FavoriteTransport::uploadsDone);
        transport->uploadBatch(answeredBatchOf(count, made, answers));
        QVERIFY(done.wait(30000));
        QCOMPARE(uploadCount(), count + 3);
        QCOMPARE(answers->delivered.size(), count);
        QVERIFY(!transport->uploadRetryWait());
    }

    void aFailingCatalogueGetsOneLookUpPerWait()
    {
        // Twenty codes looked up one after the other, as the refresh from the catalogue does.
        constexpr int count = 20;
        m_services.server->on("GET", "/stations/en/getid", FakeResponse::json("{}", 500));
        auto transport = makeTransport(2);
        QHash<QString, int> found;
        std::function<void(int)> lookUpFrom = [&](int index) {
            if (index >= count)
                return;
            const QString code = QStringLiteral("code-%1").arg(index);
            transport->lookUp(code, [&, code, index](const RadioItemPtr &station, const QString &) {
                found[code] += station ? 1 : 0;
                lookUpFrom(index + 1);
            });
        };
        lookUpFrom(0);
        const auto lookUps = [this] { return m_services.server->requests("GET", "/stations/en/getid").size(); };
        QTRY_COMPARE(lookUps(), 1);
        QTRY_COMPARE(transport->lookUpRetryWait(), std::optional(1h));
        transport->retryLookUpsNow();
        QTRY_COMPARE(lookUps(), 2);
        QTRY_COMPARE(transport->lookUpRetryWait(), std::optional(2h));
        QTest::qWait(100);
        QCOMPARE(lookUps(), 2);
        QVERIFY(found.isEmpty());

        // The uploads are held back from apart: one leaves meanwhile.
        bool uploaded = false;
        transport->upload(uploadOf("meanwhile", 0, [&uploaded] { uploaded = true; }));
        QTRY_VERIFY(uploaded);

        // The catalogue answers again: every code is looked up, the one that failed among them.
        m_services.server->on("GET", "/stations/en/getid",
                              FakeResponse::json(jsonText(stationJson("s", "code-any"))));
        transport->retryLookUpsNow();
        QTRY_COMPARE(found.size(), count);
        for (const int times : std::as_const(found))
            QCOMPARE(times, 1);
        QCOMPARE(lookUps(), count + 2);
        QVERIFY(!transport->lookUpRetryWait());
    }

    void aNewTokenOrAQuitEndsTheWait_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::addColumn<bool>("tryOnItsWay");
        QTest::newRow("new token while waiting") << false << false;
        QTest::newRow("new token while the try is on its way") << false << true;
        QTest::newRow("quit while waiting") << true << false;
        QTest::newRow("quit while the try is on its way") << true << true;
    }

    void aNewTokenOrAQuitEndsTheWait()
    {
        QFETCH(bool, quit);
        QFETCH(bool, tryOnItsWay);
        m_services.server->on("POST", "/stations/favorite", FakeResponse::json("{}", 500));
        auto transport = makeTransport(2);
        auto made = std::make_shared<int>(0);
        auto answers = std::make_shared<Answers>();
        transport->uploadBatch(answeredBatchOf(100, made, answers));
        expectUploads(2);
        if (tryOnItsWay) {
            holdUploads();
            transport->retryUploadsNow();
            QTRY_COMPARE(m_held->count(), 1);
        }
        QSignalSpy done(transport.get(), &FavoriteTransport::uploadsDone);

        if (quit) {
            transport.reset();
            m_held->release(500);
            expectUploads(tryOnItsWay ? 3 : 2);
            QVERIFY(answers->delivered.isEmpty());
            return;
        }
        // What the token before kept is dropped unanswered; the new token's uploads leave at once.
        m_services.account->setToken("another-token");
        transport->endAccountPasses();
        QVERIFY(!transport->uploadRetryWait());
        QCOMPARE(done.size(), tryOnItsWay ? 0 : 1);
        answerUploads();
        m_held->release(500);
        const qsizetype before = uploadCount();
        bool answered = false;
        transport->upload(uploadOf("after", 0, [&answered] { answered = true; }));
        QTRY_VERIFY(answered);
        QCOMPARE(uploadCount(), before + 1);
        QVERIFY(answers->delivered.isEmpty());
        QVERIFY(transport->uploadsSettled());
    }

    void aNewTokenDropsWhatTheOldOneAskedFor()
    {
        holdUploads();
        m_services.server->on("GET", "/stations/en/favoriteall", m_held->hold("[]"));
        auto transport = makeTransport(1);
        int answered = 0;
        bool downloaded = false;
        transport->download([&downloaded](const HttpResponse<QByteArray> &) { downloaded = true; });
        transport->upload(uploadOf("sent", 0, [&answered] { ++answered; }));
        transport->upload(uploadOf("waiting", 1, [&answered] { ++answered; }));
        QTRY_COMPARE(m_held->count(), 2); // the download and the first upload

        m_services.account->setToken(QString());
        transport->endAccountPasses();
        QSignalSpy done(transport.get(), &FavoriteTransport::uploadsDone);
        m_held->release();
        QVERIFY(done.wait(10000));
        QCOMPARE(answered, 0);
        QVERIFY(!downloaded);
        QCOMPARE(uploadedIds(), QStringList{"sent"});

        // What is asked after the change goes out with the token then.
        answerUploads();
        transport->upload(uploadOf("after", 2, [&answered] { ++answered; }));
        QTRY_COMPARE(answered, 1);
        QCOMPARE(m_services.server->requests("POST", "/stations/favorite").last().header("Authorization"),
                 QByteArray("Bearer"));
    }
};

QTEST_GUILESS_MAIN(TestFavoriteTransport)
#include "moc_stationstestkit.cpp"
#include "tst_services_favoritestransport.moc"
