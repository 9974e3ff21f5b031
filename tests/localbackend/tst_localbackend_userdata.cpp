/*
 * Drives an in-process LocalBackend through BackendClient and checks what it keeps per account:
 * favourites, own stations and their logos. The tests also cover uploads it refuses, how it
 * records requests, token checks and scripted faults. init() builds a fresh backend with two
 * accounts and a token for each before every test, and cleanup() deletes it. authorized(),
 * upload(), favoritesOf() and ownStationsOf() add the bearer token and Accept header and decode
 * the replies. stationId() takes real station ids from the built-in catalogue, so uploads name
 * stations the backend knows.
 */
#include "data/json/flexibledate.h"
#include "data/records/imagemodel.h"
#include "data/records/radioitemmodel.h"
#include "data/store/radiouseritemmodel.h"
#include "localbackend/localbackend.h"
#include "tests/localbackend/backendclient.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using localbackend::Endpoint;
using localbackend::Fault;
using localbackend::FavoriteEntry;
using localbackend::LocalBackend;

namespace {

// A fixed UTC instant; tests derive older and newer changes from it with addSecs and addDays.
const QDateTime march = QDateTime(QDate(2025, 3, 1), QTime(18, 5, 9), Qt::UTC);

// order is a QJsonValue so a test can send null; the date goes as ISO text.
QJsonObject favoriteUpload(const QString &id, const QJsonValue &order, bool isFavorite, const QDateTime &date)
{
    return QJsonObject{{"id", id},
                       {"order", order},
                       {"isfavorite", isFavorite},
                       {"modificationdate", date.toString(Qt::ISODate)}};
}

// modificationdate is a day before march, unlike updatedat. That lets ownStationsAndTheirLogos see
// that the downloaded syncDate follows updatedat. Only `updated` varies between uploads, which
// drives the 200/304 decisions.
QJsonObject ownStation(const QString &ids, const QString &name, const QDateTime &updated,
                       bool removed = false)
{
    return QJsonObject{{"stream", "http://127.0.0.1:9/own"},
                       {"name", name},
                       {"ids", ids},
                       {"isremoved", removed},
                       {"order", 1000},
                       {"createdat", march.toString(Qt::ISODate)},
                       {"updatedat", updated.toString(Qt::ISODate)},
                       {"modificationdate", march.addDays(-1).toString(Qt::ISODate)}};
}

} // namespace

// What the local backend keeps per account: favourites, own stations and their logos.
class LocalBackendUserDataTest : public QObject
{
    Q_OBJECT

private:
    // Both are created in init() and deleted in cleanup(), one pair per test function.
    LocalBackend *m_backend = nullptr;
    BackendClient *m_client = nullptr;
    QString m_token;      // of "first"
    QString m_otherToken; // of "second"

    // Takes the request by value and returns the copy with the bearer token and JSON Accept header
    // added.
    HttpRequest authorized(HttpRequest request, const QString &token) const
    {
        request.header("Authorization", BackendClient::bearer(token)).header("Accept", "application/json");
        return request;
    }

    HttpResponse<QByteArray> upload(const QString &path, const QJsonObject &body, const QString &token)
    {
        return m_client->send(authorized(m_client->post(path), token).jsonBody(QJsonDocument(body)));
    }

    // A failed request or undecodable reply gives an empty list, the same as an account with no
    // favourites.
    QList<RadioItemPtr> favoritesOf(const QString &token)
    {
        const HttpResponse<QByteArray> response =
            m_client->send(authorized(m_client->get("/stations/en/favoriteall"), token));
        return sharedJSONDecoder()
            .decodeArray<RadioItemModel>(response.value())
            .toOptional()
            .value_or(QList<RadioItemPtr>());
    }

    // Unlike favoritesOf(), this keeps failure (nullopt) apart from an empty list;
    // scriptedFailuresLeaveTheStateAlone relies on that.
    std::optional<QList<RadioUserItemModelPtr>> ownStationsOf(const QString &token)
    {
        const HttpResponse<QByteArray> response =
            m_client->send(authorized(m_client->get("/userstations/stations"), token));
        if (!response.succeeded())
            return std::nullopt;
        return sharedJSONDecoder().decodeArray<RadioUserItemModel>(response.value()).toOptional();
    }

    // From the built-in catalogue the backend serves: _data functions run when no backend is there.
    static QString stationId(const QString &code)
    {
        // Built once on first use. The code must exist in the catalogue, because the lookup result
        // is dereferenced unchecked.
        static const localbackend::Catalogue catalogue = localbackend::Catalogue::builtIn();
        return catalogue.stationByCode(code)->value("id").toString();
    }

private slots:
    void init()
    {
        m_backend = new LocalBackend;
        QVERIFY(m_backend->listen());
        m_client = new BackendClient(*m_backend);
        QVERIFY(m_backend->addUser("first", "one"));
        QVERIFY(m_backend->addUser("second", "two"));
        // Tokens are issued directly, so these tests never go through the login route.
        m_token = m_backend->issueToken("first");
        m_otherToken = m_backend->issueToken("second");
    }

    void cleanup()
    {
        delete m_client;
        delete m_backend;
    }

    // Uploads orders 1, 0 and null. The list comes back sorted by order with null last: kexp (0),
    // fip (1), dlf (null).
    void favouritesPerAccount()
    {
        QCOMPARE(upload("/stations/favorite", favoriteUpload(stationId("fip"), 1, true, march), m_token)
                     .statusCode(),
                 200);
        QCOMPARE(upload("/stations/favorite", favoriteUpload(stationId("kexp"), 0, true, march), m_token)
                     .statusCode(),
                 200);
        QCOMPARE(upload("/stations/favorite", favoriteUpload(stationId("dlf"), QJsonValue::Null, true, march),
                        m_token)
                     .statusCode(),
                 200);

        // In their order, the one without an order last, each with its date and not removed.
        QList<RadioItemPtr> favorites = favoritesOf(m_token);
        QCOMPARE(favorites.size(), 3);
        QCOMPARE(favorites[0]->code(), QString("kexp"));
        QCOMPARE(favorites[0]->order(), std::optional<qint64>(0));
        QCOMPARE(favorites[1]->code(), QString("fip"));
        QCOMPARE(favorites[2]->code(), QString("dlf"));
        QCOMPARE(favorites[2]->order(), std::nullopt);
        QCOMPARE(favorites[1]->modificationdate(), std::optional<QDateTime>(march));
        QCOMPARE(favorites[1]->isremoved(), std::optional<bool>(false));
        // The second account sees none of the first account's favourites.
        QVERIFY(favoritesOf(m_otherToken).isEmpty());

        // A removal stays listed as removed, so other devices learn of it; the newest upload holds.
        QCOMPARE(upload("/stations/favorite",
                        favoriteUpload(stationId("fip"), 1000, false, march.addSecs(60)), m_token)
                     .statusCode(),
                 200);
        // fip now has order 1000 and a newer date. It still sorts between kexp (0) and dlf (null),
        // so it stays at index 1, marked removed.
        favorites = favoritesOf(m_token);
        QCOMPARE(favorites.size(), 3);
        QCOMPARE(favorites[1]->code(), QString("fip"));
        QCOMPARE(favorites[1]->isremoved(), std::optional<bool>(true));
        // The backend's own store keeps fip first, now with the date of the newer upload.
        QCOMPARE(m_backend->favorites("first").first().modificationDate, march.addSecs(60));
    }

    // Every row must be refused with the given status and leave the first account's favourites
    // empty.
    void favouriteUploadsThatAreRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        // Without a token the body is never judged: 401 comes before any 404 or 400.
        QTest::newRow("no token") << QByteArray(R"({"id":"x","isfavorite":true,"order":1})") << false << 401;
        // "x" is not a catalogue station, so a well-formed upload naming it gives 404.
        QTest::newRow("unknown station")
            << QByteArray(R"({"id":"x","isfavorite":true,"order":1})") << true << 404;
        QTest::newRow("no favourite flag") << QByteArray(R"({"id":"x","order":1})") << true << 400;
        QTest::newRow("order as text")
            << QByteArray(R"({"id":"x","isfavorite":true,"order":"1"})") << true << 400;
        QTest::newRow("not JSON") << QByteArray("id=x") << true << 400;
        // A date no reply could carry again would spoil the account's favourites list for good.
        for (const char *date : {"1e300", "-1e300", "253402300800000"}) {
            // These use a real station and a valid body, so only the numeric date can cause the
            // 400.
            QTest::addRow("change date %s", date)
                << (R"({"id":")" + stationId("fip").toUtf8() + R"(","isfavorite":true,"order":1,)" +
                    R"("modificationdate":)" + date + "}")
                << true << 400;
        }
    }

    void favouriteUploadsThatAreRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        HttpRequest request = m_client->post("/stations/favorite").jsonBody(body);
        // Unsigned rows send no Authorization header at all.
        if (signedIn)
            request = authorized(request, m_token);
        QCOMPARE(m_client->send(request).statusCode(), status);
        // Whatever the status, nothing may have been stored for the account.
        QVERIFY(m_backend->favorites("first").isEmpty());
    }

    void favouritesWithoutDates()
    {
        // setFavorite seeds the store directly. An invalid QDateTime stands for a favourite
        // without a date, which is served with none.
        m_backend->setFavorite("first", FavoriteEntry{stationId("fip"), 2, true, march});
        m_backend->setFavorite("first", FavoriteEntry{stationId("dlf"), 3, true, QDateTime()});
        QCOMPARE(favoritesOf(m_token).last()->modificationdate(), std::nullopt);

        // The scripted fault strips modificationdate from the reply. Even fip, stored with a date,
        // then comes without one, while its order 2 survives.
        m_backend->fail(Endpoint::Favorites, Fault::missingDates({"modificationdate"}));
        const QList<RadioItemPtr> favorites = favoritesOf(m_token);
        QCOMPARE(favorites.size(), 2);
        QCOMPARE(favorites.first()->modificationdate(), std::nullopt);
        QCOMPARE(favorites.first()->order(), std::optional<qint64>(2));
    }

    void ownStationsAndTheirLogos()
    {
        // ids "A" and "B" identify the stations; name and updatedat are what later uploads change.
        const HttpResponse<QByteArray> first =
            upload("/userstations/station", ownStation("A", "Mine", march), m_token);
        QCOMPARE(first.statusCode(), 200);
        QCOMPARE(upload("/userstations/station", ownStation("B", "Also mine", march), m_token).statusCode(),
                 200);

        // Downloaded, the upload's change date is the agreed one.
        std::optional<QList<RadioUserItemModelPtr>> stations = ownStationsOf(m_token);
        QVERIFY(stations);
        QCOMPARE(stations->size(), 2);
        QCOMPARE(stations->at(0)->ids(), std::optional<QString>("A"));
        QCOMPARE(stations->at(0)->name(), std::optional<QString>("Mine"));
        // syncDate carries updatedat's value, not the earlier modificationdate sent in the body.
        QCOMPARE(stations->at(0)->syncDate(), std::optional<QDateTime>(march));
        QCOMPARE(stations->at(0)->updated_at(), std::optional<QDateTime>(march));
        QCOMPARE(stations->at(0)->isRemoved(), std::optional<bool>(false));
        // Own stations are per account as well.
        QCOMPARE(ownStationsOf(m_otherToken)->size(), 0);

        // The same or an older change again: nothing changes and the answer is 304.
        QCOMPARE(upload("/userstations/station", ownStation("A", "Stale", march), m_token).statusCode(), 304);
        // A date two days older is refused with 304 just like the same date. The store keeps the
        // name "Mine".
        QCOMPARE(upload("/userstations/station", ownStation("A", "Staler", march.addDays(-2)), m_token)
                     .statusCode(),
                 304);
        QCOMPARE(m_backend->userStations("first").first().value("name").toString(), QString("Mine"));
        // Five seconds newer is enough to be accepted and replace the name.
        QCOMPARE(upload("/userstations/station", ownStation("A", "Renamed", march.addSecs(5)), m_token)
                     .statusCode(),
                 200);
        QCOMPARE(ownStationsOf(m_token)->at(0)->name(), std::optional<QString>("Renamed"));

        // Logos go up and come back under the station's ids.
        const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a") + "logo";
        // The logo goes up as Base64 of the PNG signature plus text, under the station's ids as
        // its name.
        const ImageModel logo{QString::fromLatin1(png.toBase64()), "A"};
        QCOMPARE(upload("/userstations/image", logo.encode(JSONEncoder()).value(), m_token).statusCode(),
                 200);
        // The backend stores the decoded bytes, not the Base64 text.
        QCOMPARE(m_backend->userStationImage("first", "A"), std::optional<QByteArray>(png));
        const HttpResponse<QByteArray> downloaded =
            m_client->send(authorized(m_client->get("/userstations/image").query("id", "A"), m_token));
        QCOMPARE(sharedJSONDecoder().decode<ImageModel>(downloaded.value()).value(), logo);
        // The other account cannot fetch the first account's logo, and station B, which has no
        // logo, also gives 404.
        QCOMPARE(
            m_client->send(authorized(m_client->get("/userstations/image").query("id", "A"), m_otherToken))
                .statusCode(),
            404);
        QCOMPARE(m_client->send(authorized(m_client->get("/userstations/image").query("id", "B"), m_token))
                     .statusCode(),
                 404);

        // A removal is kept (for the other devices) and takes the logo with it.
        QCOMPARE(upload("/userstations/station", ownStation("A", "Renamed", march.addSecs(9), true), m_token)
                     .statusCode(),
                 200);
        // The removal upload is newer (+9 s), so it is accepted. The station stays listed as
        // removed while its logo is dropped.
        QCOMPARE(ownStationsOf(m_token)->at(0)->isRemoved(), std::optional<bool>(true));
        QCOMPARE(m_backend->userStationImage("first", "A"), std::nullopt);
    }

    // Each row must be refused with 400 and leave neither a station nor a logo "A" behind.
    void ownStationUploadsThatAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("station without ids")
            << "/userstations/station" << QByteArray(R"({"name":"x","updatedat":"2025-03-01T18:05:09Z"})");
        QTest::newRow("station without change date")
            << "/userstations/station" << QByteArray(R"({"ids":"A"})");
        QTest::newRow("logo not Base64")
            << "/userstations/image" << QByteArray(R"({"name":"A","image":"***"})");
        QTest::newRow("logo without name") << "/userstations/image" << QByteArray(R"({"image":"iVBORw=="})");
        // The dates here are JSON numbers far outside what a date can hold, not ISO text.
        QTest::newRow("change date out of range")
            << "/userstations/station" << QByteArray(R"({"ids":"A","updatedat":1e300})");
        QTest::newRow("creation date out of range")
            << "/userstations/station"
            << QByteArray(R"({"ids":"A","updatedat":"2025-03-01T18:05:09Z","createdat":-1e300})");
    }

    void ownStationUploadsThatAreRefused()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QCOMPARE(m_client->send(authorized(m_client->post(path), m_token).jsonBody(body)).statusCode(), 400);
        QVERIFY(m_backend->userStations("first").isEmpty());
        QCOMPARE(m_backend->userStationImage("first", "A"), std::nullopt);
    }

    // The records of what was received stay small however much is sent: bodies only when asked
    // for, and only the latest requests.
    void requestRecordsAreBounded()
    {
        // A minimal accepted station: ids and a change date.
        const QByteArray body = R"({"ids":"A","updatedat":"2025-03-01T18:05:09Z"})";
        const auto sendStation = [&] {
            m_client->send(authorized(m_client->post("/userstations/station"), m_token).jsonBody(body));
        };
        sendStation();
        // By default the record keeps the request without its body.
        QCOMPARE(m_backend->requests(Endpoint::UserStationUpload).last().body, QByteArray());
        m_backend->setKeepsRequestBodies(true);
        sendStation();
        QCOMPARE(m_backend->requests(Endpoint::UserStationUpload).last().body, body);

        // With a limit of 2, each new request pushes out the oldest. After three donation calls
        // only calls 2 and 3 remain, and the earlier station uploads are gone from the unfiltered
        // record too.
        m_backend->setRequestRecordLimit(2);
        for (int call = 1; call <= 3; ++call)
            m_client->send(m_client->get(QStringLiteral("/settings/donations?call=%1").arg(call)));
        QCOMPARE(m_backend->requests().size(), 2);
        QCOMPARE(m_backend->requests().first().queryValue("call"), QString("2"));
        QCOMPARE(m_backend->requests().last().queryValue("call"), QString("3"));
    }

    // Every account route, for GET and POST alike, must answer 401 without a valid bearer token.
    void everyAccountCallNeedsAToken_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("favourites") << QByteArray("GET") << "/stations/en/favoriteall";
        QTest::newRow("favourite upload") << QByteArray("POST") << "/stations/favorite";
        QTest::newRow("own stations") << QByteArray("GET") << "/userstations/stations";
        QTest::newRow("own station upload") << QByteArray("POST") << "/userstations/station";
        QTest::newRow("logo upload") << QByteArray("POST") << "/userstations/image";
        QTest::newRow("logo") << QByteArray("GET") << "/userstations/image?id=A";
    }

    void everyAccountCallNeedsAToken()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        // Four cases: no header, "Bearer " with no token, an unknown token, and Basic credentials
        // that would sign in "first". Bearer is the only way in.
        for (const QByteArray &authorization :
             {QByteArray(), QByteArray("Bearer "), QByteArray("Bearer nope"),
              BackendClient::basic("first", "one")}) {
            HttpRequest request(m_backend->url(path), method);
            // The empty case sends no Authorization header at all.
            if (!authorization.isEmpty())
                request.header("Authorization", authorization);
            const HttpResponse<QByteArray> response = m_client->send(request);
            QCOMPARE(response.statusCode(), 401);
            // The 401 body carries the backend's fixed unauthorized reason as "reason".
            QCOMPARE(QJsonDocument::fromJson(response.reply()->body).object().value("reason").toString(),
                     LocalBackend::unauthorized);
        }
    }

    void scriptedFailuresLeaveTheStateAlone()
    {
        // A scripted 500 leaves the store untouched.
        m_backend->fail(Endpoint::UserStationUpload, Fault::withStatus(500));
        QCOMPARE(upload("/userstations/station", ownStation("A", "Mine", march), m_token).statusCode(), 500);
        QVERIFY(m_backend->userStations("first").isEmpty());

        m_backend->fail(Endpoint::UserStationUpload, Fault::notModified());
        // A scripted 304 does not store either. The plain upload right after succeeds, so each
        // fault affects only the next request to its endpoint.
        QCOMPARE(upload("/userstations/station", ownStation("A", "Mine", march), m_token).statusCode(), 304);
        QVERIFY(m_backend->userStations("first").isEmpty());

        // Own stations without their dates do not decode at all.
        QCOMPARE(upload("/userstations/station", ownStation("A", "Mine", march), m_token).statusCode(), 200);
        m_backend->fail(Endpoint::UserStations, Fault::missingDates({"createdat"}));
        // With createdat stripped, the list fails to decode; the next call, without the fault,
        // decodes the one station.
        QCOMPARE(ownStationsOf(m_token), std::nullopt);
        QCOMPARE(ownStationsOf(m_token)->size(), 1);
    }

    void seededStateIsServed()
    {
        // Seeds the second account directly, without uploads.
        m_backend->setUserStation("second", ownStation("S", "Seeded", march));
        m_backend->setUserStationImage("second", "S", "png");
        m_backend->setFavorite("second", FavoriteEntry{stationId("dlf"), 0, true, march});
        QCOMPARE(ownStationsOf(m_otherToken)->first()->name(), std::optional<QString>("Seeded"));
        QCOMPARE(favoritesOf(m_otherToken).first()->code(), QString("dlf"));
        const HttpResponse<QByteArray> logo =
            m_client->send(authorized(m_client->get("/userstations/image?id=S"), m_otherToken));
        // The stored bytes "png" come back Base64-encoded as "cG5n".
        QCOMPARE(QJsonDocument::fromJson(logo.value()).object().value("image").toString(), QString("cG5n"));
    }
};

// A core application without GUI suffices, since BackendClient talks to the in-process backend.
QTEST_GUILESS_MAIN(LocalBackendUserDataTest)
#include "tst_localbackend_userdata.moc"
