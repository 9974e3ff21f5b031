// The favourites' exchanges with the backend: uploads go out a few at a time whatever is asked, a
// batch makes its records only as places free up, a newer order replaces what an older one has not
// sent, and a change of the account's token drops what was asked for the token before.
#include "services/favorites/favoritetransport.h"
#include "services/stations/accounttoken.h"
#include "stationstestkit.h"
#include "tests/support/testenvironment.h"

#include <QSignalSpy>
#include <QTest>

using namespace StationsTestKit;
using TestSupport::FakeResponse;
using TestSupport::RecordedRequest;

namespace {

const QDateTime fixedNow = QDateTime(QDate(2025, 3, 1), QTime(18, 5, 9), Qt::UTC);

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

    std::unique_ptr<FavoriteTransport> makeTransport(qsizetype inFlight)
    {
        return std::make_unique<FavoriteTransport>(
            *m_services.session, *m_token, [] { return fixedNow; }, inFlight);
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
