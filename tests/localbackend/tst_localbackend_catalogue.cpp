/*
 * Tests that drive a LocalBackend over HTTP through a BackendClient and decode its replies with
 * the program's own records (RadioModel, CountryItemModel, RadioItemModel, ArtworkModel). Each
 * test builds its own backend and calls listen() before any request is sent. Paging is tested
 * against a generated catalogue of numbered stations; the other tests use the built-in catalogue.
 * Faults set with fail() change how later requests on an endpoint are answered. The shared
 * searchPage helper returns nullopt when the reply fails or does not decode, so a test can see a
 * fault with a single check.
 */
#include "data/json/flexibledate.h"
#include "data/records/artworkmodel.h"
#include "data/records/countryitemmodel.h"
#include "data/records/radiomodel.h"
#include "localbackend/localbackend.h"
#include "tests/localbackend/backendclient.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTest>

using localbackend::Catalogue;
using localbackend::Endpoint;
using localbackend::Fault;
using localbackend::LocalBackend;

namespace {

// A catalogue of `count` stations named "Station 0" ... in two countries, "aa" and "bb" alternately.
Catalogue numberedCatalogue(int count)
{
    // One entry per index. Even indexes get "aa" and odd ones get "bb", so 250 stations split into
    // 125 of each.
    QJsonArray stations;
    for (int index = 0; index < count; ++index) {
        stations.append(QJsonObject{
            {"name", QStringLiteral("Station %1").arg(index)},
            {"code", QStringLiteral("station-%1").arg(index)},
            {"country", index % 2 ? "bb" : "aa"},
            {"streams",
             QJsonArray{QJsonObject{{"url", "http://127.0.0.1:1/s"}, {"type", "mp3"}, {"bitrate", 128}}}},
        });
    }
    // Only "aa" gets a country name here; "Aland" is what the paging test expects for a station in
    // "aa".
    const QJsonObject root{{"countries", QJsonArray{QJsonObject{{"code", "aa"}, {"name", "Aland"}}}},
                           {"stations", stations}};
    // The result of fromJson is dereferenced as it is, so the JSON built above has to be one that
    // fromJson accepts.
    return *Catalogue::fromJson(QJsonDocument(root).toJson());
}

} // namespace

// The station catalogue of the local backend: search with paging, countries, the lookup by code,
// pictures and the track lookup, decoded with the program's own records.
class LocalBackendCatalogueTest : public QObject
{
    Q_OBJECT

private:
    // Asks for one page of up to 100 stations, filtered by name and country. The default "all" is
    // the country value under which the paging test counts every station. A failed request or a
    // body that does not decode as a RadioModel both give nullopt.
    static std::optional<RadioModel> searchPage(BackendClient &client, const QString &name, int page,
                                                const QString &country = QStringLiteral("all"))
    {
        // The values go through query() rather than being pasted into the path, so reserved
        // characters such as "&" and "+" reach the backend as sent.
        const HttpResponse<QByteArray> response = client.send(client.get("/stations/en/search")
                                                                  .query("name", name)
                                                                  .query("page", QString::number(page))
                                                                  .query("per", "100")
                                                                  .query("country", country));
        if (!response.succeeded())
            return std::nullopt;
        // toOptional turns a decode error into nullopt, the same result as a failed request.
        return sharedJSONDecoder().decode<RadioModel>(response.value()).toOptional();
    }

private slots:
    // 250 stations at 100 per page give pages of 100, 100, 50 and then 0 for page 3, which is past
    // the end. Every page still reports total 250, its own page number and 100 per page.
    void pagesOfAHundred()
    {
        LocalBackend backend(numberedCatalogue(250));
        QVERIFY(backend.listen());
        BackendClient client(backend);

        // Collects station ids across all pages. Exactly 250 distinct ids proves that no station
        // repeats and none is skipped.
        QSet<QString> seen;
        const QList<int> expectedSizes{100, 100, 50, 0};
        for (int page = 0; page < expectedSizes.size(); ++page) {
            const std::optional<RadioModel> result = searchPage(client, "", page);
            QVERIFY(result);
            QCOMPARE(result->items.size(), expectedSizes[page]);
            // The page number in the metadata matches the page asked for, even for the empty page
            // 3.
            QCOMPARE(result->metadata, (RadioMetadataModel{250, page, 100}));
            for (const RadioItemPtr &station : result->items)
                seen.insert(station->id());
        }
        QCOMPARE(seen.size(), 250);
        // Pages far past the end, or not numbers at all, are empty or the first.
        QVERIFY(searchPage(client, "", 2000000000)->items.isEmpty());
        // A raw query with a negative page and a per value that is not a number is answered as
        // page 0 at 100 per page, with nothing rejected.
        const HttpResponse<QByteArray> odd =
            client.send(client.get("/stations/en/search?name=&page=-3&per=x"));
        QCOMPARE(sharedJSONDecoder().decode<RadioModel>(odd.value())->metadata,
                 (RadioMetadataModel{250, 0, 100}));

        // A country narrows the search; a name matches any part of a station's name, in any case.
        QCOMPARE(searchPage(client, "", 0, "bb")->metadata.total, 125);
        // The match is a case-insensitive substring, and only even indexes are in "aa". That
        // leaves 24, 240, 242, 244, 246 and 248; 241 and the other odd ones are in "bb".
        const std::optional<RadioModel> named = searchPage(client, "STATION 24", 0, "aa");
        QCOMPARE(named->items.size(), 6); // 24, 240, 242, ..., 248
        QCOMPARE(named->items.first()->name(), QString("Station 24"));
        // The name comes from the catalogue's countries list, which maps "aa" to "Aland".
        QCOMPARE(named->items.first()->country_name(), std::optional<QString>("Aland"));
    }

    // Each row is text that is easy to mangle in a URL query: "&", "+", "#" and "%", leading,
    // trailing and doubled spaces, Cyrillic letters, and empty text.
    void echoesTheSearchTextAsSent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ampersand") << "R&B";
        QTest::newRow("plus") << "a+b";
        QTest::newRow("number sign") << "x#y";
        QTest::newRow("spaces and Cyrillic") << "  радио  1 ";
        QTest::newRow("percent") << "100%";
        QTest::newRow("empty") << "";
    }

    // The search field of the reply must equal the text exactly. This shows that the client's
    // encoding and the backend's decoding undo each other.
    void echoesTheSearchTextAsSent()
    {
        QFETCH(QString, text);
        LocalBackend backend;
        QVERIFY(backend.listen());
        BackendClient client(backend);
        const std::optional<RadioModel> result = searchPage(client, text, 0);
        QVERIFY(result);
        QCOMPARE(result->search, text);
    }

    void unencodedSearchTextIsReadAsAForm()
    {
        // What a client gets when it forgets to encode: "+" is a space and "&" starts a new item.
        LocalBackend backend;
        QVERIFY(backend.listen());
        BackendClient client(backend);
        // Sends the query bytes exactly as given, bypassing query() and its encoding, and returns
        // the echoed search field.
        const auto echo = [&](const QByteArray &rawQuery) {
            const HttpResponse<QByteArray> response = client.send(
                HttpRequest::get(backend.url("/stations/en/search?" + QString::fromLatin1(rawQuery))));
            return QJsonDocument::fromJson(response.value()).object().value("search").toString();
        };
        // An unencoded "+" is read as a space.
        QCOMPARE(echo("name=a+b&page=0&per=100&country=all"), QString("a b"));
        // The "&" in "R&B" ends the name item, so "B" becomes an item of its own and the name is
        // only "R".
        QCOMPARE(echo("name=R&B&page=0&per=100&country=all"), QString("R"));
        // An encoded "%2B" decodes to a literal plus. The missing per and country items still get
        // an answer.
        QCOMPARE(echo("name=a%2Bb&page=0"), QString("a+b"));
    }

    void aFaultCanAimAtOneSearchText()
    {
        // The reply for an earlier text comes after the one for a later text, as when typing fast.
        LocalBackend backend;
        QVERIFY(backend.listen());
        // Delays the search reply by 1.5 s, but only for requests whose name value is "a"; "ab" is
        // answered at once.
        backend.fail(Endpoint::Search, Fault::delayed(std::chrono::milliseconds(1500)), 1,
                     LocalBackend::withQueryValue("name", "a"));
        // HTTPSession sends asynchronously, so both requests are in flight together. Each callback
        // is tied to the lifetime of context.
        HTTPSession session({backend.baseUrl()});
        QObject context;
        QStringList arrived;
        // "a" is sent first, then "ab", in the order a fast typist would produce them.
        for (const QString text : {"a", "ab"}) {
            session.send(
                HttpRequest::get(backend.url("/stations/en/search")).query("name", text).query("page", "0"),
                &context, [&arrived](const HttpResponse<QByteArray> &response) {
                    arrived.append(
                        QJsonDocument::fromJson(response.value()).object().value("search").toString());
                });
        }
        // The undelayed "ab" arrives before the delayed "a". The 20 s timeout leaves plenty of
        // room for the 1.5 s delay.
        QTRY_COMPARE_WITH_TIMEOUT(arrived, QStringList({"ab", "a"}), 20000);
        // Both requests reached the backend; the delay held a reply back but did not drop it.
        QCOMPARE(backend.requests(Endpoint::Search).size(), 2);
    }

    // The first page of the built-in catalogue must hold at least 30 stations. Each one needs
    // streams, and each stream needs a quality label, the station's id and a URL with its "{self}"
    // placeholder filled in.
    void builtInCatalogueDecodes()
    {
        LocalBackend backend;
        QVERIFY(backend.listen());
        BackendClient client(backend);

        const std::optional<RadioModel> all = searchPage(client, "", 0);
        QVERIFY(all);
        QVERIFY(all->items.size() >= 30);
        QSet<QString> codes;
        for (const RadioItemPtr &station : all->items) {
            QVERIFY2(!station->streams().isEmpty(), qPrintable(station->code()));
            codes.insert(station->code());
            for (const RadioStreamPtr &stream : station->streams()) {
                QVERIFY2(stream->qualityLabel(), qPrintable(station->code()));
                QCOMPARE(stream->stationId(), station->id());
                QVERIFY2(!stream->url().contains("{self}"), qPrintable(stream->url()));
            }
        }
        // Every station code on the page is unique.
        QCOMPARE(codes.size(), all->items.size());

        // The program's own stations point at this backend.
        const std::optional<RadioModel> local = searchPage(client, "", 0, "local");
        // Stations in "local" stream from this backend. In a catalogue, "{self}" is written in
        // place of the backend's own address, as the streams test does with
        // "{self}/streams/t.mp3".
        QVERIFY(!local->items.isEmpty());
        for (const RadioItemPtr &station : local->items)
            QVERIFY(station->streams().first()->url().startsWith(backend.url("/streams/")));

        // Every country the stations name is listed, with the station's flag name as its image.
        const HttpResponse<QByteArray> countryReply = client.send(client.get("/stations/de/country"));
        // The country list is a JSON array, decoded here with a fresh JSONDecoder rather than the
        // shared one.
        const auto countries = JSONDecoder().decodeArray<CountryItemModel>(countryReply.value());
        QVERIFY(countries);
        QSet<QString> countryCodes;
        for (const CountryItemModel &country : countries.value())
            countryCodes.insert(country.code);
        // Every station's country code appears in the list, and its flag image name equals that
        // code.
        for (const RadioItemPtr &station : all->items) {
            QVERIFY2(countryCodes.contains(station->country()), qPrintable(station->country()));
            QCOMPARE(station->country_image(), station->country());
        }
    }

    // The lists a listener reads come in the program's language: Russian for "ru" (in the path, the
    // links' type or, for donations, which name no language, Accept-Language), as written otherwise.
    void listsInTheAskedLanguage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("acceptLanguage");
        QTest::addColumn<QString>("expected"); // the name of Switzerland, of the first link or tile
        // The Accept-Language header names the other language. A Russian answer therefore shows
        // that the path decides the language.
        QTest::newRow("countries, ru") << "/stations/ru/country" << QByteArray("en-US,*") << "Швейцария";
        QTest::newRow("countries, en") << "/stations/en/country" << QByteArray("ru-RU,en,*") << "Switzerland";
        // An empty header value means no Accept-Language header is sent at all (see where the
        // request is built).
        QTest::newRow("country of a station, ru")
            << "/stations/ru/search?name=&page=0&per=100&country=ch" << QByteArray() << "Швейцария";
        QTest::newRow("country of a station, en")
            << "/stations/en/search?name=&page=0&per=100&country=ch" << QByteArray() << "Switzerland";
        QTest::newRow("links, ru") << "/settings/links?type=quenby_macos_ru" << QByteArray("en-US,*")
                                   << "Страница проекта";
        QTest::newRow("links, en") << "/settings/links?type=quenby_macos_en" << QByteArray("ru-RU,en,*")
                                   << "Project page";
        // Donations name no language in the path, so the header decides. German falls back to
        // English.
        QTest::newRow("donations, ru")
            << "/settings/donations" << QByteArray("ru-RU,en,*") << "Угостить нас кофе";
        QTest::newRow("donations, en") << "/settings/donations" << QByteArray("en-US,*") << "Buy us a coffee";
        QTest::newRow("donations, other")
            << "/settings/donations" << QByteArray("de-DE,en,*") << "Buy us a coffee";
    }

    void listsInTheAskedLanguage()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, acceptLanguage);
        QFETCH(QString, expected);
        LocalBackend backend;
        QVERIFY(backend.listen());
        BackendClient client(backend);
        HttpRequest request = client.get(path);
        // The header is only added when the row has a value for it.
        if (!acceptLanguage.isEmpty())
            request.header("Accept-Language", acceptLanguage);
        const HttpResponse<QByteArray> response = client.send(request);
        QVERIFY(response.succeeded());
        const QByteArray body = response.value();
        // The reply must not contain a "translations" key, so the catalogue's table of languages
        // is not passed through unresolved.
        QVERIFY2(!body.contains("translations"), body.constData());

        QString name;
        const QJsonDocument document = QJsonDocument::fromJson(body);
        // A JSON object is a search page. A JSON array is either the country list (for paths
        // ending in /country) or a list of links or donation tiles, whose first entry is checked.
        if (document.isObject()) {
            const auto page = sharedJSONDecoder().decode<RadioModel>(body);
            QVERIFY(page && !page->items.isEmpty());
            name = page->items.first()->country_name().value_or(QString());
        } else if (path.endsWith(QLatin1String("/country"))) {
            const auto countries = JSONDecoder().decodeArray<CountryItemModel>(body);
            QVERIFY(countries);
            for (const CountryItemModel &country : countries.value()) {
                if (country.code == QLatin1String("ch"))
                    name = country.name;
            }
        } else {
            // For links and donations, the name of the first entry is compared with the expected
            // text. Its link must end in lang=ru when the expected text starts with a Cyrillic
            // letter, and in lang=en otherwise.
            const QJsonObject first = document.array().first().toObject();
            name = first.value("name").toString();
            // Links lead to the page in the same language.
            const QString language = expected.front().script() == QChar::Script_Cyrillic
                                         ? QStringLiteral("lang=ru")
                                         : QStringLiteral("lang=en");
            QVERIFY2(first.value("link").toString().endsWith(language),
                     qPrintable(first.value("link").toString()));
        }
        QCOMPARE(name, expected);
    }

    void stationByCode()
    {
        LocalBackend backend;
        QVERIFY(backend.listen());
        BackendClient client(backend);

        // Looks up one station by its code. The reply decodes as a single RadioItemModel, not as a
        // page.
        const HttpResponse<QByteArray> found =
            client.send(client.get("/stations/fr/getid").query("code", "fip"));
        const auto station = sharedJSONDecoder().decode<RadioItemModel>(found.value());
        QVERIFY(station);
        QCOMPARE(station.value()->code(), QString("fip"));

        const HttpResponse<QByteArray> unknown =
            client.send(client.get("/stations/fr/getid").query("code", "none"));
        // An unknown code gives 404 with a JSON body whose reason field is LocalBackend::notFound.
        QCOMPARE(unknown.statusCode(), 404);
        QCOMPARE(QJsonDocument::fromJson(unknown.reply()->body).object().value("reason").toString(),
                 LocalBackend::notFound);
    }

    // The rows cover a reply missing every date field, one missing only created_at, and a body
    // that is not valid JSON.
    void missingDatesAndMalformedRepliesDoNotDecode_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::newRow("missing dates") << Fault::missingDates();
        QTest::newRow("missing creation date") << Fault::missingDates({"created_at"});
        QTest::newRow("malformed JSON") << Fault::malformedJson();
    }

    void missingDatesAndMalformedRepliesDoNotDecode()
    {
        QFETCH(Fault, fault);
        LocalBackend backend;
        QVERIFY(backend.listen());
        BackendClient client(backend);
        // The fault is set without a count. The first search then fails to decode and the one
        // after it succeeds, so the fault affected only the next reply.
        backend.fail(Endpoint::Search, fault);
        QVERIFY(!searchPage(client, "", 0));
        QVERIFY(searchPage(client, "", 0));
    }

    void picturesArePngOfTheirSize_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        // Logos are 180x96 and flags are 60x40, even for a code such as "zz" that names no
        // country. The donation icon is 64x64, and artwork takes the size written in its path.
        QTest::newRow("station logo") << "/radiologos/fip.png" << QSize(180, 96);
        QTest::newRow("known flag") << "/country/ch.png" << QSize(60, 40);
        QTest::newRow("any flag") << "/country/zz.png" << QSize(60, 40);
        QTest::newRow("donation icon") << "/icons/coffee.png" << QSize(64, 64);
        QTest::newRow("artwork") << "/artwork/12345/200x200.png" << QSize(200, 200);
    }

    // Each picture is served as image/png and decodes to exactly the expected size.
    void picturesArePngOfTheirSize()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        LocalBackend backend;
        QVERIFY(backend.listen());
        BackendClient client(backend);
        const HttpResponse<QByteArray> response = client.send(client.get(path));
        QCOMPARE(response.reply()->mimeType(), QByteArray("image/png"));
        const QImage image = QImage::fromData(response.value(), "PNG");
        QCOMPARE(image.size(), size);
    }

    void flagsShowTheirColours()
    {
        LocalBackend backend;
        QVERIFY(backend.listen());
        BackendClient client(backend);
        const QImage french = QImage::fromData(client.send(client.get("/country/fr.png")).value(), "PNG");
        // The flag is 60 pixels wide. Sampling at x = 5, 30 and 55 (row 20) falls in the left,
        // middle and right thirds, which must be blue, white and red.
        QCOMPARE(french.pixelColor(5, 20), QColor(0, 85, 164));
        QCOMPARE(french.pixelColor(30, 20), QColor(255, 255, 255));
        QCOMPARE(french.pixelColor(55, 20), QColor(239, 65, 53));
    }

    void trackLookup()
    {
        LocalBackend backend;
        QVERIFY(backend.listen());
        BackendClient client(backend);
        // Looks up a track by its name and artist through the /am/ru/track path.
        const auto lookup = [&](const QString &track, const QString &artist) {
            return client.send(client.get("/am/ru/track").query("track", track).query("artist", artist));
        };

        // The "&" and "+" in the names come back unchanged in the record.
        const auto artwork = JSONDecoder().decode<ArtworkModel>(lookup("Song & Dance", "A+B").value());
        QVERIFY(artwork);
        QCOMPARE(artwork->track_name, QString("Song & Dance"));
        QCOMPARE(artwork->artist_name, QString("A+B"));
        // The cover URL carries a "{w}x{h}" template that the caller fills with a size.
        QVERIFY(artwork->artwork_url100.contains("{w}x{h}"));
        // The cover is served once the screens put in a size.
        QString cover = artwork->artwork_url100;
        // Filling in 80x80 must give an 80x80 PNG.
        cover.replace("{w}x{h}", "80x80");
        QCOMPARE(QImage::fromData(client.send(HttpRequest::get(cover)).value(), "PNG").size(), QSize(80, 80));
        // The same track gives the same record.
        QCOMPARE(JSONDecoder().decode<ArtworkModel>(lookup("Song & Dance", "A+B").value()).value(),
                 artwork.value());

        // An empty track or an empty artist gives 404.
        QCOMPARE(lookup("", "Artist").statusCode(), 404);
        QCOMPARE(lookup("Track", "").statusCode(), 404);
    }
};

QTEST_MAIN(LocalBackendCatalogueTest)
#include "tst_localbackend_catalogue.moc"
