// The rules of the browsing screens' view models, without QML: station lists that follow a new
// list by id (no reset, rows keep their identity), the engine badge, which addresses pictures and
// links may come from, the own-station form's button and logo limits, swipes, the track history's
// rows, the click rule, and paging one page at a time against the local backend.

#include "data/net/httpsession.h"
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "data/store/historymodel.h"
#include "data/store/modelcontainer.h"
#include "data/util/localization.h"
#include "data/util/openurl.h"
#include "localbackend/localbackend.h"
#include "services/favorites/favoritemanager.h"
#include "services/stations/radiolistmanager.h"
#include "tests/support/testenvironment.h"
#include "ui/browse/models/addressrules.h"
#include "ui/browse/models/favoritesviewmodel.h"
#include "ui/browse/models/logofile.h"
#include "ui/browse/models/ownstationformmodel.h"
#include "ui/browse/models/roundedpictures.h"
#include "ui/browse/models/stationlistmodel.h"
#include "ui/browse/models/stationsearchviewmodel.h"
#include "ui/browse/models/swipestate.h"
#include "ui/browse/models/trackhistoryviewmodel.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

using localbackend::Endpoint;
using localbackend::Fault;
using localbackend::LocalBackend;

namespace {

// The id doubles as the code. Without a name, the station is named after its upper-cased id, so
// station("a") is named "A".
RadioItemPtr station(const QString &id, const QString &name = {})
{
    RadioItemModel::Fields fields;
    fields.id = id;
    fields.code = id;
    fields.name = name.isEmpty() ? id.toUpper() : name;
    return RadioItemModel::create(std::move(fields));
}

// One station per character of `ids`, in order. "abc" gives stations a, b and c. A repeated letter
// gives two separate objects with the same id.
QList<RadioItemPtr> stations(const QString &ids)
{
    QList<RadioItemPtr> list;
    for (const QChar id : ids)
        list.append(station(QString(id)));
    return list;
}

// Joins each row's station id in row order. With one-letter ids the result reads like the test
// data, for example "bdf".
QString idsOf(const StationListModel &model)
{
    QString ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids += model.data(model.index(row), StationListModel::StationIdRole).toString();
    return ids;
}

// A search for `text` against a local backend that holds, besides its own, 230 stations named
// `nameOf(number)` with codes "<codePrefix>-<number>" (three pages), with the store and settings
// in a temporary folder. start() is false when the backend cannot listen.
struct PagedSearch
{
    // Declared first so it is destroyed last. Members go in reverse order, so the search is
    // destroyed before the settings, store and session it was built on, and before the backend it
    // talks to.
    LocalBackend backend;
    QTemporaryDir folder;
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<HTTPSession> session;
    std::unique_ptr<UserDefaultsStore> defaults;
    std::unique_ptr<RadioUserDefaults> settings;
    std::unique_ptr<RadioListManager> search;
    BrowseServices services;

    // Fills the catalogue, starts listening, then builds the store, session, settings and search
    // manager in dependency order. Setting the search text comes last before filling `services`,
    // which the screens read.
    bool start(const std::function<QString(int)> &nameOf, const QString &codePrefix, const QString &text)
    {
        // 230 matching stations, which the tests see as pages of 100, 100 and 30 rows.
        for (int number = 0; number < 230; ++number) {
            backend.catalogue().addStation(QJsonObject{
                {"name", nameOf(number)},
                {"code", QStringLiteral("%1-%2").arg(codePrefix).arg(number)},
                {"country", "us"},
                {"streams", QJsonArray{QJsonObject{
                                {"url", "{self}/streams/tones.mp3"}, {"type", "mp3"}, {"bitrate", 128}}}},
            });
        }
        // On failure nothing else is built. Callers wrap start() in QVERIFY, so they stop here
        // with empty pointers.
        if (!backend.listen())
            return false;
        container = std::move(ModelContainer::open(folder.filePath("store.sqlite")).value());
        session = std::make_unique<HTTPSession>(
            HTTPSession::Configuration{backend.baseUrl(), std::chrono::seconds(5)});
        defaults = std::make_unique<UserDefaultsStore>(folder.filePath("defaults.json"));
        settings = std::make_unique<RadioUserDefaults>(*defaults, &container->mainContext());
        // The last dependency is a callback for a station handed on. Here it does nothing.
        search = std::make_unique<RadioListManager>(RadioListManager::Dependencies{
            &container->mainContext(), session.get(), settings.get(), [](const RadioItemPtr &) {}});
        search->setSearchText(text);
        services.search = search.get();
        services.settings = settings.get();
        services.store = &container->mainContext();
        return true;
    }
};

// Writes a PNG whose header claims `width` × `height` pixels, with no picture data behind it.
QByteArray pngHeaderClaiming(quint32 width, quint32 height)
{
    // A real 1×1 PNG supplies a valid signature and chunk layout, so only the IHDR numbers need
    // changing.
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tiny.save(&buffer, "PNG");
    // IHDR's width and height follow the 8-byte signature, the chunk length and "IHDR".
    const auto putBigEndian = [&bytes](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
    };
    // The width starts at byte 16 (8 signature, 4 length, 4 type bytes) and the height at byte 20.
    putBigEndian(16, width);
    putBigEndian(20, height);
    // The chunk's CRC-32 covers its type and data (13 bytes), so the reader trusts the header.
    quint32 crc = 0xFFFFFFFF;
    // Covers bytes 12 to 28: the 4-byte "IHDR" type plus 13 data bytes. It ends at 29, where the
    // stored CRC begins.
    for (int at = 12; at < 12 + 4 + 13; ++at) {
        crc ^= quint8(bytes[at]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // Inverting the register completes the standard CRC-32. It is written big-endian over the old
    // CRC in bytes 29 to 32.
    putBigEndian(29, crc ^ 0xFFFFFFFF);
    return bytes;
}

} // namespace

class BrowseRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void stationListFollowsByIdentity_data();
    void stationListFollowsByIdentity();
    void badgeShowsOnlyAnEngineOfItsOwn_data();
    void badgeShowsOnlyAnEngineOfItsOwn();
    void picturesComeOnlyFromWebAddresses_data();
    void picturesComeOnlyFromWebAddresses();
    void formButtonNeedsANameAndAnAddress_data();
    void formButtonNeedsANameAndAnAddress();
    void logoFilesAreReadWithLimits_data();
    void logoFilesAreReadWithLimits();
    void aRefusedLogoLeavesTheStationAsItWas();
    void swipeSettlesOpenClosedOrActs_data();
    void swipeSettlesOpenClosedOrActs();
    void historyRowsShowAndCopyWhatTheyHave_data();
    void historyRowsShowAndCopyWhatTheyHave();
    void historyOpensOnlyWebLinks();
    void pagingAsksOnePageAtATime();
    void leavingKeepsThePagesUpToTheSelection();
    void roundedPicturesComeFromWebAndOwnFiles_data();
    void roundedPicturesComeFromWebAndOwnFiles();
    void roundedPicturesHaveClearCorners();
    void generatedCatalogueHoldsManyStations();
    void favoritesScreenTakesManyThousandRows();
    void bothScreensSayTheFavoritesAreAtTheLimit();
    void aScreenShownLaterSaysTheLimit_data();
    void aScreenShownLaterSaysTheLimit();

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
};

void BrowseRulesTest::initTestCase()
{
    // Made before any test creates settings or stores, so whatever the code under test writes
    // lands in the temporary home.
    m_home = std::make_unique<TestSupport::IsolatedHome>();
}

void BrowseRulesTest::stationListFollowsByIdentity_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("a page appended") << "abc" << "abcdef";
    // Rows d, e and f arrive between c and g. The persistent indexes of g, h and i must follow
    // them three rows down.
    QTest::newRow("a late page in the middle") << "abcghi" << "abcdefghi";
    QTest::newRow("rows removed") << "abcdef" << "bdf";
    QTest::newRow("a row moved down") << "abcdef" << "bcdaef";
    QTest::newRow("re-sorted") << "abcdef" << "fedcba";
    // x and y are new, d and e go, and the others change places. Inserts, removals and moves all
    // happen in one update.
    QTest::newRow("mixed") << "abcdef" << "xfbyca";
    QTest::newRow("emptied") << "abc" << "";
    // Expected to show "ab": a repeated id is dropped and keeps its first place.
    QTest::newRow("a station twice") << "ab" << "abba";
    QTest::newRow("the same stations again") << "abcdef" << "abcdef";
}

void BrowseRulesTest::stationListFollowsByIdentity()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    StationListModel model({});
    // Checks every signal the model sends against Qt's model rules and fails the test on a breach.
    // So the moves and removals below must be announced consistently.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setStations(stations(before));
    QList<QPersistentModelIndex> kept;
    // These indexes survive only if the model moves or removes rows rather than resetting. That is
    // what proves rows keep their identity.
    for (int row = 0; row < model.rowCount(); ++row)
        kept.append(QPersistentModelIndex(model.index(row)));

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setStations(stations(after));

    // The expected order is `after` with repeats dropped, each id at its first position.
    QString expected;
    for (const QChar id : after) {
        if (!expected.contains(id))
            expected += id;
    }
    QCOMPARE(idsOf(model), expected);
    QCOMPARE(resets.count(), 0);
    // Each row that stayed is the same row, wherever it went.
    for (int i = 0; i < kept.size(); ++i) {
        // Pairs kept[i] with before.at(i), which holds because no `before` in the data repeats an
        // id.
        const QChar id = before.at(i);
        if (expected.contains(id)) {
            QVERIFY(kept[i].isValid());
            QCOMPARE(kept[i].data(StationListModel::StationIdRole).toString(), QString(id));
        } else {
            QVERIFY(!kept[i].isValid());
        }
    }
}

void BrowseRulesTest::badgeShowsOnlyAnEngineOfItsOwn_data()
{
    QTest::addColumn<QString>("own");
    QTest::addColumn<TypePlayer>("forAll");
    QTest::addColumn<QString>("badge");
    QTest::newRow("none") << "" << TypePlayer::cbPlayer << "";
    // The station's own engine equals the one chosen for all, so there is nothing to point out.
    QTest::newRow("the same as for all") << "asPlayer" << TypePlayer::asPlayer << "";
    QTest::newRow("another") << "frPlayer" << TypePlayer::cbPlayer << "frPlayer";
    // A text that names no known engine is expected to give no badge at all.
    QTest::newRow("a text that names no engine") << "vlcPlayer" << TypePlayer::cbPlayer << "";
}

void BrowseRulesTest::badgeShowsOnlyAnEngineOfItsOwn()
{
    QFETCH(QString, own);
    QFETCH(TypePlayer, forAll);
    QFETCH(QString, badge);
    QCOMPARE(StationListModel::badgeEngine(typePlayerFromString(own), forAll), badge);
}

void BrowseRulesTest::picturesComeOnlyFromWebAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("https") << "https://cdn.example/a.png" << true;
    // Plain http is accepted here for a loopback host. The rows say nothing about plain http
    // elsewhere.
    QTest::newRow("http on loopback") << "http://127.0.0.1:8080/a.png" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("qrc") << "qrc:/qt/qml/Pellarin/icons/star.svg" << false;
    QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    // Parses with an empty host and is refused although its scheme is allowed.
    QTest::newRow("no host") << "http:///a.png" << false;
    QTest::newRow("relative") << "/radiologos/a.png" << false;
    QTest::newRow("empty") << "" << false;
}

void BrowseRulesTest::picturesComeOnlyFromWebAddresses()
{
    QFETCH(QString, text);
    QFETCH(bool, loaded);
    // All three users of the rule must agree on each text: the address filter, the history's
    // artwork template, and the base for logos.
    QCOMPARE(!AddressRules::webAddress(text).isEmpty(), loaded);

    // As an artwork template of the history, and as the base of logos and flags.
    HistoryModel record;
    record.setArtwork_url(text);
    QCOMPARE(!TrackHistoryListModel::artworkAddress(record).isEmpty(), loaded);
    QCOMPARE(!StationListModel::logoAddress(QUrl(text), QStringLiteral("code")).isEmpty(), loaded);
}

void BrowseRulesTest::formButtonNeedsANameAndAnAddress_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stream");
    QTest::addColumn<bool>("enabled");
    // The address's hint stands out while the typed address is refused.
    QTest::addColumn<bool>("refused");
    QTest::newRow("fresh form") << ""
                                << "" << false << false;
    QTest::newRow("a name alone") << "Kitchen"
                                  << "" << false << false;
    QTest::newRow("an address alone") << ""
                                      << "https://radio.example/live" << false << false;
    QTest::newRow("both") << "Kitchen"
                          << "https://radio.example/live" << true << false;
    // Blanks still count as a name. Only the address is refused for its content.
    QTest::newRow("a name of blanks") << "   "
                                      << "http://radio.example/live" << true << false;
    // A space inside the host makes the address refused, and the hint stands out.
    QTest::newRow("an address with a space") << "Kitchen"
                                             << "http://radio example/live" << false << true;
    // Only addresses the player would open: http or https with a host.
    QTest::newRow("no address at all") << "Kitchen"
                                       << "abc" << false << true;
    QTest::newRow("another scheme") << "Kitchen"
                                    << "ftp://x" << false << true;
    QTest::newRow("no host") << "Kitchen"
                             << "http://" << false << true;
    QTest::newRow("a local file") << "Kitchen"
                                  << "file:///tmp/a.mp3" << false << true;
    QTest::newRow("a loopback stream with a port") << "Kitchen"
                                                   << "http://127.0.0.1:8000/a" << true << false;
    // A pasted address brings white space along; only the address in it counts.
    QTest::newRow("pasted with a leading space") << "Kitchen"
                                                 << " https://radio.example/live" << true << false;
    QTest::newRow("pasted with a line break after it") << "Kitchen"
                                                       << "https://radio.example/live\n"
                                                       << true << false;
    QTest::newRow("pasted between tabs and line breaks") << "Kitchen"
                                                         << "\t\r\nhttps://radio.example/live \r\n"
                                                         << true << false;
    // Trims to nothing, so it behaves like an empty field: no button and no hint.
    QTest::newRow("white space alone") << "Kitchen"
                                       << " \n"
                                       << false << false;
    QTest::newRow("a refused address between spaces") << "Kitchen"
                                                      << "  ftp://x  " << false << true;
}

void BrowseRulesTest::formButtonNeedsANameAndAnAddress()
{
    QFETCH(QString, name);
    QFETCH(QString, stream);
    QFETCH(bool, enabled);
    QFETCH(bool, refused);
    // The static rule is checked first. Then the live form, filled field by field, must reach the
    // same answer.
    QCOMPARE(OwnStationFormModel::canSave(name, stream), enabled);

    // The form as the fields fill it, one after the other.
    OwnStationFormModel form(BrowseServices{}, nullptr);
    QSignalSpy canSaveChanges(&form, &OwnStationFormModel::canSaveChanged);
    // The stream is set before the name, so for complete rows the button can only turn on at the
    // second setter.
    form.setStream(stream);
    form.setName(name);
    QCOMPARE(form.canSave(), enabled);
    QCOMPARE(form.streamRefused(), refused);
    // The button and the hint follow.
    QCOMPARE(canSaveChanges.isEmpty(), !enabled && !refused);
}

void BrowseRulesTest::logoFilesAreReadWithLimits_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("size"); // the file is made this large (sparse) when not 0
    QTest::addColumn<int>("problem");

    QImage picture(320, 170, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");

    QTest::newRow("a picture") << png << qint64(0) << int(LogoFile::Problem::none);
    QTest::newRow("text") << QByteArray("not a picture at all") << qint64(0) << int(LogoFile::Problem::unreadable);
    // The first 40 bytes keep the signature and header but lose the picture data.
    QTest::newRow("a cut-off picture") << png.left(40) << qint64(0) << int(LogoFile::Problem::unreadable);
    QTest::newRow("a header claiming 100000 x 100000") << pngHeaderClaiming(100000, 100000) << qint64(0)
                                                       << int(LogoFile::Problem::tooLarge);
    // Its area is only 90,000 pixels, yet it is expected to be too large, so one over-long side is
    // enough to refuse it.
    QTest::newRow("a header claiming 9000 x 10") << pngHeaderClaiming(9000, 10) << qint64(0)
                                                 << int(LogoFile::Problem::tooLarge);
    // A valid picture at the start of a sparse file one byte over maximumBytes. The size alone
    // must refuse it.
    QTest::newRow("a file over the limit") << png << LogoFile::maximumBytes + 1 << int(LogoFile::Problem::tooLarge);
}

void BrowseRulesTest::logoFilesAreReadWithLimits()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, size);
    QFETCH(int, problem);
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("logo.png")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Extending the file after the write keeps the picture bytes at its start and pads the rest.
    if (size > 0)
        QVERIFY(file.resize(size));
    file.close();

    const LogoFile::Result result = LogoFile::read(file.fileName());
    QCOMPARE(int(result.problem), problem);
    // An image comes back exactly when there is no problem.
    QCOMPARE(result.image.isNull(), problem != int(LogoFile::Problem::none));
    if (!result.image.isNull())
        QVERIFY(result.image.width() <= LogoFile::keptWidth);
    // describe gives a text for every problem and nothing for none, so the form's message clears
    // on success.
    QCOMPARE(LogoFile::describe(result.problem).isEmpty(), problem == int(LogoFile::Problem::none));
}

void BrowseRulesTest::aRefusedLogoLeavesTheStationAsItWas()
{
    QTemporaryDir folder;
    const QString good = folder.filePath(QStringLiteral("good.png"));
    QImage picture(160, 85, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QVERIFY(picture.save(good));
    const QString huge = folder.filePath(QStringLiteral("huge.png"));
    QFile file(huge);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The header claims 60000×60000 with no data behind it, so only the header check can refuse
    // it.
    file.write(pngHeaderClaiming(60000, 60000));
    file.close();

    OwnStationFormModel form(BrowseServices{}, nullptr);
    // A drop keeps the logo it had; the file dialog's pick clears it. Both say why.
    QVERIFY(form.dropFiles({QUrl::fromLocalFile(good)}));
    QTRY_VERIFY(form.hasImage());
    QVERIFY(form.message().isEmpty());
    // The huge file is first in the drop. The test expects a message and the earlier logo still
    // shown.
    QVERIFY(form.dropFiles({QUrl::fromLocalFile(huge), QUrl::fromLocalFile(good)}));
    QTRY_VERIFY(!form.message().isEmpty());
    QVERIFY(form.hasImage());
    // A web address is accepted as a drop (true) but leaves the current logo alone.
    QVERIFY(form.dropFiles({QUrl(QStringLiteral("https://cdn.example/logo.png"))}));
    QVERIFY(form.hasImage());
    QVERIFY(!form.dropFiles({}));
    // The pick is read off the calling path. Waiting for reading() to end comes before checking
    // that the logo is gone.
    form.pickFile(QUrl::fromLocalFile(huge));
    QTRY_VERIFY(!form.reading());
    QVERIFY(!form.hasImage());
    QVERIFY(!form.message().isEmpty());
}

void BrowseRulesTest::swipeSettlesOpenClosedOrActs_data()
{
    QTest::addColumn<double>("moved");
    QTest::addColumn<bool>("fullSwipe");
    QTest::addColumn<double>("settled");
    QTest::addColumn<bool>("acted");
    // 20 is under half of the 60-wide leading buttons (30), so the row springs back to 0.
    QTest::newRow("a little to the right") << 20.0 << true << 0.0 << false;
    // 40 passes the half-way 30, so the row settles open at the buttons' 60.
    QTest::newRow("past half the leading buttons") << 40.0 << true << 60.0 << false;
    // 250 of a 300-wide row triggers the leading action once, and the row closes again to 0.
    QTest::newRow("a full swipe") << 250.0 << true << 0.0 << true;
    // With full swipe off, the same 250 only opens the buttons at 60 and triggers nothing.
    QTest::newRow("a full swipe where none is allowed") << 250.0 << false << 60.0 << false;
    // -45 passes half of the 60-wide trailing buttons, so the row settles at -60.
    QTest::newRow("past half the trailing buttons") << -45.0 << true << -60.0 << false;
    // -400 is expected to stop at the trailing buttons' -60. That side has no full swipe here.
    QTest::newRow("far to the left stops at the buttons") << -400.0 << true << -60.0 << false;
}

void BrowseRulesTest::swipeSettlesOpenClosedOrActs()
{
    QFETCH(double, moved);
    QFETCH(bool, fullSwipe);
    QFETCH(double, settled);
    QFETCH(bool, acted);
    SwipeState swipe;
    swipe.setProperty("rowWidth", 300.0);
    swipe.setProperty("leadingWidth", 60.0);
    swipe.setProperty("trailingWidth", 60.0);
    swipe.setProperty("fullSwipeLeading", fullSwipe);
    QSignalSpy leading(&swipe, &SwipeState::leadingTriggered);
    // Ten equal steps, for example 40 as ten moves of 4, so the state sees a drag rather than one
    // jump.
    for (int step = 0; step < 10; ++step)
        swipe.move(moved / 10);
    swipe.release();
    QCOMPARE(swipe.offset(), settled);
    QCOMPARE(leading.count(), acted ? 1 : 0);
}

void BrowseRulesTest::historyRowsShowAndCopyWhatTheyHave_data()
{
    QTest::addColumn<QVariant>("artist");
    QTest::addColumn<QVariant>("track");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("copies");
    QTest::newRow("both") << QVariant("Ella") << QVariant("Summertime") << "Ella - Summertime"
                          << QStringList{"Ella", "Summertime", "Ella - Summertime"};
    // Without an artist only the track can be copied. The line still shows the separator.
    QTest::newRow("no artist") << QVariant() << QVariant("Summertime") << " - Summertime"
                               << QStringList{"Summertime"};
    QTest::newRow("neither") << QVariant() << QVariant() << " - " << QStringList{};
    // An artist that is present but empty still counts, so all three copies are offered and the
    // artist copy is "".
    QTest::newRow("an empty artist") << QVariant("") << QVariant("Song") << " - Song"
                                     << QStringList{"", "Song", " - Song"};
}

void BrowseRulesTest::historyRowsShowAndCopyWhatTheyHave()
{
    QFETCH(QVariant, artist);
    QFETCH(QVariant, track);
    QFETCH(QString, line);
    QFETCH(QStringList, copies);
    QTemporaryDir folder;
    auto container = std::move(ModelContainer::open(folder.filePath("store.sqlite")).value());
    ModelContext &context = container->mainContext();
    auto record = std::make_shared<HistoryModel>();
    if (artist.isValid())
        record->setArtist(artist.toString());
    if (track.isValid())
        record->setTrack(track.toString());
    // Inserted without save(). The view model is expected to see it through the shared context.
    context.insert(record);
    BrowseServices services;
    services.store = &context;
    TrackHistoryViewModel history(services);
    QCOMPARE(history.tracks()->count(), 1);
    const QModelIndex row = history.tracks()->index(0, 0);
    QCOMPARE(row.data(TrackHistoryListModel::TitleLineRole).toString(), line);

    QStringList copied;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Each copy runs only when its role allows it. The clipboard is set to "unchanged" first, so a
    // copy that wrote nothing would show as "unchanged" in `copied`.
    const auto copyIf = [&](int role, auto copy) {
        if (!row.data(role).toBool())
            return;
        clipboard->setText(QStringLiteral("unchanged"));
        (history.*copy)(0);
        copied.append(clipboard->text());
    };
    copyIf(TrackHistoryListModel::CanCopyArtistRole, &TrackHistoryViewModel::copyArtist);
    copyIf(TrackHistoryListModel::CanCopyTrackRole, &TrackHistoryViewModel::copyTrack);
    copyIf(TrackHistoryListModel::CanCopyBothRole, &TrackHistoryViewModel::copyBoth);
    QCOMPARE(copied, copies);
}

void BrowseRulesTest::historyOpensOnlyWebLinks()
{
    QTemporaryDir folder;
    auto container = std::move(ModelContainer::open(folder.filePath("store.sqlite")).value());
    ModelContext &context = container->mainContext();
    const QStringList links = {"https://music.example/t/1", "file:///etc/passwd", "qrc:/x", "", "not a link"};
    QDateTime at(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC);
    for (const QString &link : links) {
        auto record = std::make_shared<HistoryModel>();
        record->setTrack_view_url(link);
        record->setCreatedAt(at);
        // Each later record is a minute older, so with newest first, row i shows links[i].
        at = at.addSecs(-60); // the first is the newest
        context.insert(record);
    }
    BrowseServices services;
    services.store = &context;
    TrackHistoryViewModel history(services);
    QList<QUrl> opened;
    // Openings are collected instead of reaching the desktop. The opener is restored before the
    // comparisons, which return early on failure.
    setURLOpener([&opened](const QUrl &url) { opened.append(url); });
    for (int row = 0; row < links.size(); ++row)
        history.openLink(row);
    resetURLOpener();
    QCOMPARE(opened, QList<QUrl>{QUrl(links.first())});
    // A row with any link text highlights, usable or not; an empty one never does.
    QVERIFY(history.tracks()->index(1, 0).data(TrackHistoryListModel::HasLinkRole).toBool());
    QVERIFY(!history.tracks()->index(3, 0).data(TrackHistoryListModel::HasLinkRole).toBool());
}

void BrowseRulesTest::pagingAsksOnePageAtATime()
{
    PagedSearch paged;
    QVERIFY(paged.start([](int number) { return QStringLiteral("Paging Station %1").arg(number); },
                        QStringLiteral("paging"), QStringLiteral("Paging")));
    LocalBackend &backend = paged.backend;
    RadioListManager &search = *paged.search;
    StationSearchViewModel screen(paged.services);
    QTRY_COMPARE(screen.state(), QStringLiteral("success"));
    // The first page holds 100 of the 230 stations.
    QCOMPARE(screen.stations()->rowCount(), 100);
    const auto searches = [&backend] { return backend.requests(Endpoint::Search).size(); };
    const qsizetype first = searches();

    // Rows before the last ask for nothing; the last asks for page 1, once, however often it shows.
    screen.rowShown(50);
    screen.rowShown(99);
    screen.rowShown(99);
    QCOMPARE(screen.state(), QStringLiteral("pageLoading"));
    QVERIFY(screen.pageLoading());
    QTRY_COMPARE(screen.stations()->rowCount(), 200);
    QVERIFY(!screen.pageLoading());
    // Exactly one request for page 1, despite two calls for the last row.
    QCOMPARE(searches(), first + 1);

    // A failed page shows the failure; Repeat asks for that same page again.
    backend.fail(Endpoint::Search, Fault::withStatus(500));
    screen.rowShown(199);
    QTRY_COMPARE(screen.state(), QStringLiteral("failure"));
    // After a failure, showing the last row again is expected to send nothing. Only repeat() asks
    // again, so the count is still the first page plus pages 1 and 2.
    screen.rowShown(199);
    QCOMPARE(searches(), first + 2);
    screen.repeat();
    QTRY_COMPARE(screen.stations()->rowCount(), 230);
    const QList<localbackend::Request> asked = backend.requests(Endpoint::Search);
    // The last two requests both asked page 2: the failed one and the repeat. Pages are counted
    // from 0.
    QCOMPARE(asked.at(asked.size() - 1).queryValue("page"), QStringLiteral("2"));
    QCOMPARE(asked.at(asked.size() - 2).queryValue("page"), QStringLiteral("2"));

    // The last page has come: the next empty reply ends the paging.
    screen.rowShown(229);
    QTRY_COMPARE(screen.state(), QStringLiteral("success"));
    QTRY_VERIFY(search.pageComplete());
    const qsizetype done = searches();
    // Once paging is complete, the last row asks nothing more.
    screen.rowShown(229);
    QCOMPARE(searches(), done);
}

void BrowseRulesTest::generatedCatalogueHoldsManyStations()
{
    const localbackend::Catalogue builtIn = localbackend::Catalogue::builtIn();
    // 2000 generated stations on top of the built-in ones.
    const localbackend::Catalogue generated = localbackend::Catalogue::generated(2000);
    QCOMPARE(generated.stations().size(), builtIn.stations().size() + 2000);
    QSet<QString> codes;
    int withAmpersand = 0;
    for (const QJsonObject &station : generated.stations()) {
        codes.insert(station.value("code").toString());
        withAmpersand += station.value("name").toString().startsWith(QLatin1String("R&B")) ? 1 : 0;
    }
    // Every code is unique, so no generated station collides with another or with a built-in one.
    QCOMPARE(codes.size(), generated.stations().size());
    // More than 100 generated names start with "R&B".
    QVERIFY(withAmpersand > 100);
}

void BrowseRulesTest::leavingKeepsThePagesUpToTheSelection()
{
    PagedSearch paged;
    QVERIFY(paged.start(
        [](int number) { return QStringLiteral("Kept Station %1").arg(number, 3, 10, QChar('0')); },
        QStringLiteral("kept"), QStringLiteral("Kept")));
    const LocalBackend &backend = paged.backend;
    RadioListManager &search = *paged.search;
    const BrowseServices &services = paged.services;

    // The selection (by its row in the whole list) and the stations the search keeps once the
    // screen is gone: the pages up to the selected one, the first page without a selection in them.
    const QList<std::pair<int, qsizetype>> rows = {{-1, 100}, {10, 100}, {150, 200}, {229, 230}};
    // Each round makes a screen in an inner block, pages to the end, selects, then destroys the
    // screen. The checks after the block see what the search kept on leaving.
    for (const auto &[selectedRow, kept] : rows) {
        {
            StationSearchViewModel screen(services);
            QTRY_COMPARE(screen.state(), QStringLiteral("success"));
            // Shows the last row until the empty reply ends the paging, waiting out each page so
            // no request is skipped.
            while (!search.pageComplete()) {
                screen.rowShown(screen.stations()->rowCount() - 1);
                QTRY_VERIFY(!search.isLoadingPage());
            }
            QCOMPARE(search.list().size(), 230);
            // A null pointer clears the selection.
            search.setSelected(selectedRow < 0 ? RadioItemPtr() : search.list().at(selectedRow));
        }
        QCOMPARE(search.list().size(), kept);
        QCOMPARE(search.state(), RadioListManager::StateData::success);
        if (selectedRow >= 0)
            QCOMPARE(search.list().at(selectedRow)->id(), search.selected()->id());
    }

    // Paging on after a return asks the page after the last one kept (page 2, that of row 229).
    StationSearchViewModel screen(services);
    // The last round kept all 230 stations, pages 0 to 2, so the next page asked is 3.
    screen.rowShown(screen.stations()->rowCount() - 1);
    QCOMPARE(backend.requests(Endpoint::Search).last().queryValue("page"), QStringLiteral("3"));
}

void BrowseRulesTest::roundedPicturesComeFromWebAndOwnFiles_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("http") << "http://127.0.0.1:9/radiologos/a.png" << true;
    QTest::newRow("https") << "https://logos.example/a.png" << true;
    // A file address with a query is allowed, as own logo files use.
    QTest::newRow("an own logo file") << "file:///tmp/logo.png?v=1" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("another scheme") << "ftp://logos.example/a.png" << false;
    QTest::newRow("a resource") << "qrc:/qt/qml/Pellarin/icons/star.svg" << false;
    QTest::newRow("no host") << "http:///a.png" << false;
    QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
}

void BrowseRulesTest::roundedPicturesComeFromWebAndOwnFiles()
{
    QFETCH(QString, source);
    QFETCH(bool, allowed);
    // Radius 8 at 90×48 points. An allowed source becomes an address for the image provider.
    const QString address = RoundedPictures::address(source, 8, QSizeF(90, 48));
    QCOMPARE(!address.isEmpty(), allowed);
    if (allowed)
        QVERIFY(address.startsWith(QStringLiteral("image://roundedpicture/")));
    // A zero width gives no address even for an allowed source.
    QVERIFY(RoundedPictures::address(source, 8, QSizeF(0, 48)).isEmpty());
}

void BrowseRulesTest::roundedPicturesHaveClearCorners()
{
    // Serves the web logo for the first case below.
    LocalBackend backend;
    QVERIFY(backend.listen());
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("logo.png"));
    QImage logo(320, 170, QImage::Format_RGB32);
    logo.fill(QColor(0x22, 0x88, 0x44));
    QVERIFY(logo.save(file));

    QQmlEngine engine;
    RoundedPictures::install(engine);
    auto *provider =
        dynamic_cast<QQuickAsyncImageProvider *>(engine.imageProvider(RoundedPictures::providerName));
    QVERIFY(provider);
    const auto load = [provider](const QString &source, QSize pixels, QString *error) {
        const QString prefix = QStringLiteral("image://") + RoundedPictures::providerName + QLatin1Char('/');
        const QString id = RoundedPictures::address(source, 8, QSizeF(90, 48)).mid(prefix.size());
        std::unique_ptr<QQuickImageResponse> response(provider->requestImageResponse(id, pixels));
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        // After 10 seconds without an answer the loader gives a null image, which fails the checks
        // below.
        if (!finished.wait(10000))
            return QImage();
        *error = response->errorString();
        // The factory is owned here. Its image is the rendered result.
        std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
        return factory ? factory->image() : QImage();
    };

    // From the backend and from an own logo file; at the points asked, and at twice the pixels.
    const QList<std::pair<QString, QSize>> cases = {
        {backend.url(QStringLiteral("/radiologos/rounded-probe.png")), QSize(90, 48)},
        {QUrl::fromLocalFile(file).toString(), QSize(90, 48)},
        {QUrl::fromLocalFile(file).toString(), QSize(180, 96)},
    };
    for (const auto &[source, pixels] : cases) {
        QString error;
        const QImage image = load(source, pixels, &error);
        QVERIFY2(!image.isNull(), qPrintable(source + QStringLiteral(": ") + error));
        QCOMPARE(image.size(), pixels);
        const int right = pixels.width() - 1, bottom = pixels.height() - 1;
        for (const QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)})
            QCOMPARE(qAlpha(image.pixel(corner)), 0);
        QCOMPARE(qAlpha(image.pixel(pixels.width() / 2, pixels.height() / 2)), 255);
        QCOMPARE(qAlpha(image.pixel(0, pixels.height() / 2)), 255);
        // The centre and the middle of the left and top edges stay opaque. The radius of 8 cuts
        // only the corners.
        QCOMPARE(qAlpha(image.pixel(pixels.width() / 2, 0)), 255);
    }

    // A file that is no picture gives none, and says so.
    QString error;
    // A missing file gives no image and a non-empty error text.
    QVERIFY(load(QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing.png"))).toString(), QSize(90, 48), &error)
                .isNull());
    QVERIFY(!error.isEmpty());
}

QTEST_MAIN(BrowseRulesTest)
void BrowseRulesTest::favoritesScreenTakesManyThousandRows()
{
    QTemporaryDir folder;
    auto container = std::move(ModelContainer::open(folder.filePath("store.sqlite")).value());
    HTTPSession session(
        HTTPSession::Configuration{QUrl(QStringLiteral("http://127.0.0.1:9")), std::chrono::seconds(5)});
    // The session points at a port where nothing answers, so only local merging is tested.
    FavoriteManager favorites(FavoriteManager::Dependencies{&container->mainContext(), &session, nullptr,
                                                            nullptr, QStringLiteral("group.rules")});
    BrowseServices services;
    services.store = &container->mainContext();
    services.favorites = &favorites;
    FavoritesViewModel screen(services);

    // More rows than one turn of the event loop takes on.
    constexpr int count = 12000;
    QList<RadioItemPtr> remote;
    QVariantList ids;
    for (int index = 0; index < count; ++index) {
        RadioItemModel::Fields fields;
        fields.id = QStringLiteral("id%1").arg(index);
        fields.code = QStringLiteral("code%1").arg(index);
        fields.name = QStringLiteral("Station %1").arg(index);
        fields.order = index;
        fields.isremoved = false;
        remote.append(RadioItemModel::create(fields));
        ids.append(fields.id);
    }
    QSignalSpy merged(&favorites, &FavoriteManager::mergeFinished);
    favorites.mergeRemoteFavorites({}, remote);
    // Merging 12000 favourites may take long, hence the 60-second limit.
    QTRY_COMPARE_WITH_TIMEOUT(merged.size(), 1, 60000);
    QTRY_COMPARE(screen.stations()->rowCount(), count);
    // The rows keep the favourites' order, id0 to id11999.
    QCOMPARE(screen.rowIds(), ids);
    QVERIFY(!screen.isEmpty());

    // Published again, the same favourites keep their rows.
    QSignalSpy removed(screen.stations(), &QAbstractItemModel::rowsRemoved);
    // The favourites are published again. Unchanged ids must keep their rows, so no rowsRemoved
    // may fire.
    favorites.loadLocalFavorites();
    QCOMPARE(screen.stations()->rowCount(), count);
    QCOMPARE(screen.rowIds(), ids);
    QCOMPARE(removed.size(), 0);
}

void BrowseRulesTest::bothScreensSayTheFavoritesAreAtTheLimit()
{
    QTemporaryDir folder;
    auto container = std::move(ModelContainer::open(folder.filePath("store.sqlite")).value());
    HTTPSession session(
        HTTPSession::Configuration{QUrl(QStringLiteral("http://127.0.0.1:9")), std::chrono::seconds(5)});
    FavoriteManager::Dependencies dependencies{&container->mainContext(), &session, nullptr, nullptr,
                                               QStringLiteral("group.rules.limit")};
    // With a limit of 1, the second favourite is refused.
    dependencies.favoritesLimit = 1;
    FavoriteManager favorites(std::move(dependencies));
    BrowseServices services;
    services.store = &container->mainContext();
    services.favorites = &favorites;
    FavoritesViewModel favoritesScreen(services);
    // Both screens exist before the refusal, and each must show the message.
    StationSearchViewModel searchScreen(services);
    const auto station = [](const QString &code) {
        RadioItemModel::Fields fields;
        fields.id = fields.code = fields.name = code;
        return RadioItemModel::create(fields);
    };

    QVERIFY(favorites.toggleFavorite(station(QStringLiteral("first"))));
    QVERIFY(favoritesScreen.saveMessage().isEmpty());
    // The refusal returns false and sets the localized limit message on both screens.
    QVERIFY(!favorites.toggleFavorite(station(QStringLiteral("second"))));
    QCOMPARE(favoritesScreen.saveMessage(), localized("favorites_limit"));
    QCOMPARE(searchScreen.saveMessage(), localized("favorites_limit"));
}

void BrowseRulesTest::aScreenShownLaterSaysTheLimit_data()
{
    QTest::addColumn<bool>("refusedStar");
    QTest::newRow("a star refused on the search screen") << true;
    QTest::newRow("the backend's favourites left out") << false;
}

void BrowseRulesTest::aScreenShownLaterSaysTheLimit()
{
    QFETCH(bool, refusedStar);
    QTemporaryDir folder;
    auto container = std::move(ModelContainer::open(folder.filePath("store.sqlite")).value());
    HTTPSession session(
        HTTPSession::Configuration{QUrl(QStringLiteral("http://127.0.0.1:9")), std::chrono::seconds(5)});
    FavoriteManager::Dependencies dependencies{&container->mainContext(), &session, nullptr, nullptr,
                                               QStringLiteral("group.rules.later")};
    dependencies.favoritesLimit = 1;
    FavoriteManager favorites(std::move(dependencies));
    BrowseServices services;
    services.store = &container->mainContext();
    services.favorites = &favorites;
    // The manager must finish loading before toggling, so the first favourite is not lost to the
    // load.
    QTRY_COMPARE(favorites.state(), FavoriteManager::StateData::success);
    QVERIFY(favorites.toggleFavorite(station(QStringLiteral("first"))));

    // Only the search screen is there when it happens.
    auto searchScreen = std::make_unique<StationSearchViewModel>(services);
    QSignalSpy searchMessage(searchScreen.get(), &StationSearchViewModel::saveMessageChanged);
    if (refusedStar) {
        QVERIFY(!favorites.toggleFavorite(station(QStringLiteral("second"))));
    } else {
        RadioItemModel::Fields fields;
        fields.id = fields.code = fields.name = QStringLiteral("remote");
        fields.isremoved = false;
        // One remote favourite is merged into a list already at the limit. It is expected to be
        // left out, and the count stays 1.
        favorites.mergeRemoteFavorites(favorites.list(), {RadioItemModel::create(std::move(fields))});
        QCOMPARE(favorites.list().size(), 1);
    }
    QCOMPARE(searchScreen->saveMessage(), localized("favorites_limit"));
    // The search screen's message changed exactly once.
    QCOMPARE(searchMessage.size(), 1);
    searchScreen.reset();

    // Each screen made later says it, for as long as the favourites are at the limit.
    for (int shown = 0; shown < 2; ++shown) {
        FavoritesViewModel favoritesScreen(services);
        QCOMPARE(favoritesScreen.saveMessage(), localized("favorites_limit"));
        StationSearchViewModel search(services);
        QCOMPARE(search.saveMessage(), localized("favorites_limit"));
    }
    FavoritesViewModel favoritesScreen(services);
    QSignalSpy favoritesMessage(&favoritesScreen, &FavoritesViewModel::saveMessageChanged);
    // Toggling the stored favourite removes it, and the call returns false here too. Below the
    // limit the message clears with one change signal.
    QVERIFY(!favorites.toggleFavorite(favorites.list().first()));
    QVERIFY(favoritesScreen.saveMessage().isEmpty());
    QCOMPARE(favoritesMessage.size(), 1);
    // Back at the limit, nothing was refused yet.
    QVERIFY(favorites.toggleFavorite(station(QStringLiteral("second"))));
    QVERIFY(favoritesScreen.saveMessage().isEmpty());
    QVERIFY(StationSearchViewModel(services).saveMessage().isEmpty());
}

#include "tst_ui_browse_rules.moc"
