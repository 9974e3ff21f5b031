// The backend's favourites as the merge takes them from the download: what is known here and the
// first others the room allows, the listed ones kept only in the part the merge compares.
#include "services/favorites/favoritedownload.h"
#include "stationstestkit.h"

#include <QTest>

using namespace StationsTestKit;

namespace {

// Builds one backend favourite on top of stationJson, with id "id-" plus the code and name "Name "
// plus the code; a nullopt isremoved leaves the key out. The fixed modificationdate is the value
// that aFavoriteKeptInPartHoldsWhatTheMergeCompares reads back as 07:08:09 UTC.
QJsonObject remoteFavorite(const QString &code, std::optional<bool> isremoved, qint64 order)
{
    QJsonObject json = stationJson(QStringLiteral("id-") + code, code, QStringLiteral("Name ") + code);
    if (isremoved)
        json.insert("isremoved", *isremoved);
    json.insert("order", order);
    json.insert("modificationdate", "2024-05-06T07:08:09Z");
    return json;
}

// Removed, unknown, listed, unknown, with a change made here, unknown, without a removal state.
QByteArray answer()
{
    // Each entry's order equals its place in the array, so the favourites list and the orders map
    // can be checked by index.
    return jsonText(QJsonArray{remoteFavorite("gone", true, 0), remoteFavorite("x", false, 1),
                               remoteFavorite("a", false, 2), remoteFavorite("y", false, 3),
                               remoteFavorite("p", false, 4), remoteFavorite("z", false, 5),
                               remoteFavorite("q", std::nullopt, 6)});
}

} // namespace

class TestFavoriteDownload : public QObject
{
    Q_OBJECT

private slots:
    void keepsWhatIsKnownAndTheFirstOthers_data()
    {
        QTest::addColumn<qsizetype>("room");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<bool>("cutAtLimit");
        // With "a" and "p" known, x, y and z are the only others; room 0 keeps none of them, so
        // the read is cut while gone and q stay.
        QTest::newRow("no room") << qsizetype(0) << QStringList{"gone", "a", "p", "q"} << true;
        // Room 1 takes just the first other, x; y and z are dropped, so cutAtLimit stays true.
        QTest::newRow("room for one") << qsizetype(1) << QStringList{"gone", "x", "a", "p", "q"} << true;
        // Room 3 fits all three others, so nothing is dropped and cutAtLimit is false.
        QTest::newRow("room for every other")
            << qsizetype(3) << QStringList{"gone", "x", "a", "y", "p", "z", "q"} << false;
    }

    void keepsWhatIsKnownAndTheFirstOthers()
    {
        QFETCH(qsizetype, room);
        QFETCH(QStringList, kept);
        QFETCH(bool, cutAtLimit);
        // The first set names the listed code and the second the code changed here; the test
        // treats the read result as false on failure and reads the value through value().
        const auto read = FavoriteDownload::read(answer(), {{"a"}, {"p"}}, room);
        QVERIFY(read);
        QStringList codes;
        QStringList partial;
        // The partial bit array is indexed like favorites, so bit i describes the i-th kept
        // station.
        for (qsizetype index = 0; index < read.value().favorites.size(); ++index) {
            const RadioItemModel &station = *read.value().favorites.at(index);
            codes.append(station.code());
            if (read.value().partial.testBit(index))
                partial.append(station.code());
        }
        QCOMPARE(codes, kept);
        QCOMPARE(read.value().cutAtLimit, cutAtLimit);
        // The listed one and those the merge never adds are kept in part; the others whole.
        QCOMPARE(partial, (QStringList{"gone", "a", "q"}));
        // Orders are keyed by code; -1 is only the fallback that shows a missing key, and the
        // removed "gone" gets no entry.
        QCOMPARE(read.value().orders.value("a", -1), 2);
        QVERIFY(!read.value().orders.contains("gone"));
    }

    void aFavoriteKeptInPartHoldsWhatTheMergeCompares()
    {
        // With room 10 all seven are kept in answer order, so index 2 is "a" (listed, partial) and
        // index 1 is "x" (whole).
        const auto read = FavoriteDownload::read(answer(), {{"a"}, {}}, 10);
        QVERIFY(read);
        const RadioItemModel &listed = *read.value().favorites.at(2);
        QCOMPARE(listed.id(), QStringLiteral("id-a"));
        QCOMPARE(listed.order(), 2);
        QCOMPARE(listed.isremoved(), false);
        QCOMPARE(*listed.modificationdate(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
        // A partial station keeps only id, order, isremoved and modificationdate; its name and
        // streams are left empty.
        QVERIFY(listed.name().isEmpty());
        QVERIFY(listed.streams().isEmpty());
        const RadioItemModel &whole = *read.value().favorites.at(1);
        QCOMPARE(whole.name(), QStringLiteral("Name x"));
        QCOMPARE(whole.streams().size(), 1);
    }

    void oneBadFavoriteFailsTheRead()
    {
        QJsonArray favorites = QJsonDocument::fromJson(answer()).array();
        QJsonObject bad = favorites.at(4).toObject();
        bad.remove("code");
        favorites.replace(4, bad);
        // A missing code in a single entry fails the read as a whole rather than skipping that
        // favourite.
        QVERIFY(!FavoriteDownload::read(jsonText(favorites), {}, 10));
    }
};

QTEST_GUILESS_MAIN(TestFavoriteDownload)
#include "moc_stationstestkit.cpp"
#include "tst_services_favoritesdownload.moc"
