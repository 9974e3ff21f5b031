#include "app/shell/imagecache.h"
#include "app/views/registerviews.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/hostilebodies.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <memory>

using TestSupport::FakeHttpServer;
using TestSupport::FakeResponse;
using TestSupport::LengthClaim;

Q_DECLARE_METATYPE(TestSupport::LengthClaim)

namespace {

qint64 folderBytes(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        bytes += files.nextFileInfo().size();
    return bytes;
}

// A picture the client would show: one pixel, as PNG.
QByteArray pngPicture()
{
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Image.status values.
constexpr int imageReady = 1;
constexpr int imageError = 3;

// Longer than any test waits: only the end of the test ends a picture that trickles.
constexpr std::chrono::milliseconds neverInATest{std::chrono::minutes(10)};

// A picture that trickles one byte at a time, far longer than any test waits.
FakeResponse tricklingPicture()
{
    return TestSupport::tricklingAnswer("image/png", pngPicture() + QByteArray(4000, 'p'),
                                        std::chrono::milliseconds(50));
}

// Headers and the first half of `picture`, then nothing until the test writes the rest to the socket
// that `sockets` is given.
FakeResponse pausedPicture(const QByteArray &picture, QList<QPointer<QTcpSocket>> &sockets)
{
    return FakeResponse::stream([picture, &sockets](QTcpSocket *socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                      QByteArray::number(picture.size()) + "\r\n\r\n" + picture.left(picture.size() / 2));
        sockets.append(socket);
    });
}

qsizetype requestsFor(const FakeHttpServer &server, const QString &path)
{
    return server.requests("GET", path).size();
}

// What the client may take in past the limit before it sees it: the margin of its read buffer.
constexpr qint64 readBufferMarginBytes = AnswerLimits::mebibyte;

} // namespace

class ImageCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void oversizedPictureLeavesNothingBehind_data()
    {
        QTest::addColumn<LengthClaim>("claim");
        QTest::newRow("announced") << LengthClaim::Truthful;
        QTest::newRow("unannounced") << LengthClaim::Absent;
        QTest::newRow("understated length") << LengthClaim::Understated;
    }

    void oversizedPictureLeavesNothingBehind()
    {
        QFETCH(LengthClaim, claim);
        QTemporaryDir folder;
        ImageCacheFactory factory(folder.path());
        std::unique_ptr<QNetworkAccessManager> manager(factory.create(nullptr));
        FakeHttpServer server;
        QVERIFY(server.listen());
        constexpr qint64 size = 64 * AnswerLimits::mebibyte;
        server.on("GET", "/radiologos/huge.png", TestSupport::floodingPicture(size, claim));

        std::unique_ptr<QNetworkReply> reply(
            manager->get(QNetworkRequest(server.url("/radiologos/huge.png"))));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);

        // Ended by the limit, with what the client had taken in by then: the limit and at most the
        // margin of its read buffer, far from the whole flood.
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        const std::optional<PictureEnding> ending = ImageCacheFactory::endingOf(reply.get());
        QVERIFY(ending);
        QCOMPARE(ending->kind, HttpError::Kind::TooLarge);
        const qint64 limit = factory.limits().pictureBytes;
        QVERIFY2(ending->receivedBytes <= limit + readBufferMarginBytes,
                 qPrintable(QString::number(ending->receivedBytes)));
        if (claim == LengthClaim::Truthful)
            QVERIFY2(ending->receivedBytes < limit,
                     "an announced length past the limit ends it before the body");
        QVERIFY2(folderBytes(folder.path()) < AnswerLimits::mebibyte,
                 qPrintable(QString::number(folderBytes(folder.path()))));
    }

    // A host that trickles its pictures keeps none of its places past the deadline, and the
    // pictures of another host come meanwhile.
    void tricklingHostEndsAtTheDeadline()
    {
        QTemporaryDir folder;
        ImageCacheFactory::Limits limits;
        limits.deadline = std::chrono::milliseconds(400);
        ImageCacheFactory factory(folder.path(), limits);
        std::unique_ptr<QNetworkAccessManager> manager(factory.create(nullptr));
        FakeHttpServer trickling;
        FakeHttpServer normal;
        QVERIFY(trickling.listen());
        QVERIFY(normal.listen());
        const QByteArray picture = pngPicture();
        // Longer than any test waits, had nothing ended it.
        trickling.on("GET", "/radiologos/slow.png",
                     TestSupport::tricklingAnswer("image/png", picture + QByteArray(4000, 'p'),
                                                  std::chrono::milliseconds(50)));
        normal.on("GET", "/radiologos/quick.png", FakeResponse::png(picture));

        // More than Qt loads from one host at once: the last ones wait for a place.
        std::vector<std::unique_ptr<QNetworkReply>> slow;
        for (int number = 0; number < 8; ++number)
            slow.emplace_back(manager->get(QNetworkRequest(trickling.url("/radiologos/slow.png"))));
        std::vector<std::unique_ptr<QNetworkReply>> quick;
        for (int number = 0; number < 3; ++number)
            quick.emplace_back(manager->get(QNetworkRequest(normal.url("/radiologos/quick.png"))));

        for (const auto &reply : quick) {
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->readAll(), picture);
            QVERIFY(!ImageCacheFactory::endingOf(reply.get()));
        }
        for (const auto &reply : slow) {
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
            QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
            const std::optional<PictureEnding> ending = ImageCacheFactory::endingOf(reply.get());
            QVERIFY(ending);
            QCOMPARE(ending->kind, HttpError::Kind::DeadlinePassed);
        }
        QVERIFY2(folderBytes(folder.path()) < 64 * 1024,
                 qPrintable(QString::number(folderBytes(folder.path()))));
    }

    // Qt Quick loads only a few pictures at once, from all hosts together: those of a host that
    // trickles them hold those places until the deadline frees them for the other hosts' pictures.
    void screenShowsOtherHostsPastATricklingOne()
    {
        QTemporaryDir folder;
        ImageCacheFactory::Limits limits;
        limits.deadline = std::chrono::milliseconds(400);
        ImageCacheFactory factory(folder.path(), limits);
        QQmlEngine engine;
        engine.setNetworkAccessManagerFactory(&factory);
        FakeHttpServer trickling;
        FakeHttpServer normal;
        QVERIFY(trickling.listen());
        QVERIFY(normal.listen());
        const QByteArray picture = pngPicture();
        constexpr int slowCount = 12;
        for (int number = 0; number < slowCount; ++number) {
            trickling.on("GET", QStringLiteral("/radiologos/slow%1.png").arg(number),
                         TestSupport::tricklingAnswer("image/png", picture + QByteArray(4000, 'p'),
                                                      std::chrono::milliseconds(50)));
        }
        normal.on("GET", "/radiologos/quick.png", FakeResponse::png(picture));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nImage { cache: false }", QUrl());
        const auto image = [&](const QUrl &source) {
            std::unique_ptr<QObject> item(component.create());
            if (item)
                item->setProperty("source", source);
            return item;
        };

        std::vector<std::unique_ptr<QObject>> slow;
        for (int number = 0; number < slowCount; ++number)
            slow.push_back(image(trickling.url(QStringLiteral("/radiologos/slow%1.png").arg(number))));
        QTRY_VERIFY(trickling.requests().size() >= 6);
        const std::unique_ptr<QObject> quick = image(normal.url("/radiologos/quick.png"));
        QVERIFY(quick);

        QTRY_COMPARE_WITH_TIMEOUT(quick->property("status").toInt(), imageReady, 20000);
        for (const auto &item : slow)
            QTRY_COMPARE_WITH_TIMEOUT(item->property("status").toInt(), imageError, 20000);
    }

    // One host trickles some of its pictures: its other pictures wait for a place in the program,
    // not on Qt's connections, so no deadline runs out before the picture is asked for. Each
    // trickling picture keeps its place until its deadline, then the next one in line loads. Pictures
    // of the host that the cache holds fresh come at once; one given up while it waits never reaches
    // the host and gives its turn on.
    void picturesOfABusyHostWaitForAPlace()
    {
        QTemporaryDir folder;
        ImageCacheFactory::Limits limits;
        limits.deadline = std::chrono::milliseconds(1500);
        limits.stallAfter = neverInATest;
        ImageCacheFactory factory(folder.path(), limits);
        std::unique_ptr<QNetworkAccessManager> manager(factory.create(nullptr));
        FakeHttpServer host;
        QVERIFY(host.listen());
        const QByteArray picture = pngPicture();
        host.on("GET", "/radiologos/kept.png", FakeResponse::png(picture).withHeader("Cache-Control", "max-age=3600"));
        std::unique_ptr<QNetworkReply> first(manager->get(QNetworkRequest(host.url("/radiologos/kept.png"))));
        QTRY_VERIFY(first->isFinished());

        const int tricklingCount = limits.picturesPerHost;
        constexpr int healthyCount = 7;
        std::vector<std::unique_ptr<QNetworkReply>> trickling;
        for (int number = 0; number < tricklingCount; ++number) {
            const QString path = QStringLiteral("/radiologos/slow%1.png").arg(number);
            host.on("GET", path, tricklingPicture());
            trickling.emplace_back(manager->get(QNetworkRequest(host.url(path))));
        }
        std::vector<std::unique_ptr<QNetworkReply>> healthy;
        for (int number = 0; number < healthyCount; ++number) {
            const QString path = QStringLiteral("/radiologos/quick%1.png").arg(number);
            host.on("GET", path, FakeResponse::png(picture));
            healthy.emplace_back(manager->get(QNetworkRequest(host.url(path))));
        }
        // Given up while it waits: ended at once.
        healthy.front()->abort();
        QVERIFY(healthy.front()->isFinished());
        QCOMPARE(healthy.front()->error(), QNetworkReply::OperationCanceledError);

        // Every place is taken by a trickling picture, yet the kept one comes from the cache.
        QTRY_COMPARE(host.requests().size(), 1 + tricklingCount);
        std::unique_ptr<QNetworkReply> kept(manager->get(QNetworkRequest(host.url("/radiologos/kept.png"))));
        QTRY_VERIFY(kept->isFinished());
        QCOMPARE(kept->error(), QNetworkReply::NoError);
        QVERIFY(kept->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool());
        QCOMPARE(kept->readAll(), picture);
        for (const auto &reply : trickling)
            QVERIFY(reply->isRunning());

        for (int number = 1; number < healthyCount; ++number) {
            const auto &reply = healthy[number];
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QVERIFY(!ImageCacheFactory::endingOf(reply.get()));
            QCOMPARE(reply->readAll(), picture);
            QCOMPARE(requestsFor(host, QStringLiteral("/radiologos/quick%1.png").arg(number)), 1);
        }
        QCOMPARE(requestsFor(host, QStringLiteral("/radiologos/quick0.png")), 0);
        for (const auto &reply : trickling) {
            QVERIFY(reply->isFinished());
            const std::optional<PictureEnding> ending = ImageCacheFactory::endingOf(reply.get());
            QVERIFY(ending);
            QCOMPARE(ending->kind, HttpError::Kind::DeadlinePassed);
        }
    }

    void healthyPicturesComePastStalledOnes_data()
    {
        QTest::addColumn<int>("stalledCount");
        QTest::addColumn<int>("stalledLimit");
        // Room for every stalled picture: none is given up, so the healthy ones come only past
        // connections the stalled ones hold.
        QTest::newRow("as many as the places") << 6 << 12;
        QTest::newRow("twice as many") << 12 << 6;
        QTest::newRow("five times as many") << 30 << 6;
    }

    // A host sends nothing more of several pictures: each one that stalls gives its place on, so the
    // healthy pictures asked for after them all come, from the cache the next time too, while the
    // last ones stalled still load. Stalled pictures past their limit are given up. The program may
    // quit then.
    void healthyPicturesComePastStalledOnes()
    {
        QFETCH(int, stalledCount);
        QFETCH(int, stalledLimit);
        QTemporaryDir folder;
        ImageCacheFactory::Limits limits;
        limits.deadline = neverInATest;
        limits.stallAfter = std::chrono::milliseconds(300);
        limits.stalledPerHost = stalledLimit;
        ImageCacheFactory factory(folder.path(), limits);
        std::unique_ptr<QNetworkAccessManager> manager(factory.create(nullptr));
        FakeHttpServer host;
        QVERIFY(host.listen());
        const QByteArray picture = pngPicture();

        QList<QPointer<QNetworkReply>> stalled;
        for (int number = 0; number < stalledCount; ++number) {
            const QString path = QStringLiteral("/radiologos/slow%1.png").arg(number);
            host.on("GET", path, TestSupport::tricklingAnswer("image/png", picture, neverInATest));
            stalled.append(manager->get(QNetworkRequest(host.url(path))));
        }
        constexpr int healthyCount = 3;
        QList<QPointer<QNetworkReply>> healthy;
        for (int number = 0; number < healthyCount; ++number) {
            const QString path = QStringLiteral("/radiologos/quick%1.png").arg(number);
            host.on("GET", path, FakeResponse::png(picture).withHeader("Cache-Control", "max-age=3600"));
            healthy.append(manager->get(QNetworkRequest(host.url(path))));
        }

        for (const QPointer<QNetworkReply> &reply : std::as_const(healthy)) {
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->readAll(), picture);
        }
        // However many managers the pictures were spread on, what they loaded is kept.
        std::unique_ptr<QNetworkReply> again(manager->get(QNetworkRequest(host.url("/radiologos/quick0.png"))));
        QTRY_VERIFY(again->isFinished());
        QVERIFY(again->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool());
        again.reset();

        // Pictures still in a place stall in turn, until only the last ones stalled load on.
        const auto loadingOn = [&stalled] {
            return std::count_if(stalled.cbegin(), stalled.cend(),
                                 [](const QPointer<QNetworkReply> &reply) { return reply->isRunning(); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(loadingOn() <= limits.stalledPerHost, 20000);
        QVERIFY2(loadingOn() >= 1, qPrintable(QString::number(loadingOn())));
        // A healthy picture slow enough to stall takes a stalled place as well, so only where the
        // limit leaves room for them too is no picture given up.
        if (stalledCount + healthyCount <= stalledLimit)
            QCOMPARE(loadingOn(), stalledCount);
        for (const QPointer<QNetworkReply> &reply : std::as_const(stalled)) {
            if (reply->isRunning())
                continue;
            QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
            const std::optional<PictureEnding> ending = ImageCacheFactory::endingOf(reply);
            QVERIFY(ending);
            QCOMPARE(ending->kind, HttpError::Kind::TimedOut);
        }

        int finishedAtQuit = 0;
        for (const QPointer<QNetworkReply> &reply : std::as_const(stalled))
            connect(reply, &QNetworkReply::finished, this, [&finishedAtQuit] { ++finishedAtQuit; });
        manager.reset();
        QCOMPARE(finishedAtQuit, 0);
        const QList<QPointer<QNetworkReply>> every = stalled + healthy;
        for (const QPointer<QNetworkReply> &reply : every)
            QVERIFY(!reply);
    }

    // A picture that stalled gave its place on, yet loads on: once its bytes come again, it shows.
    void stalledPictureShowsWhenItsBytesCome()
    {
        QTemporaryDir folder;
        ImageCacheFactory::Limits limits;
        limits.deadline = neverInATest;
        limits.stallAfter = std::chrono::milliseconds(300);
        limits.picturesPerHost = 3;
        ImageCacheFactory factory(folder.path(), limits);
        std::unique_ptr<QNetworkAccessManager> manager(factory.create(nullptr));
        FakeHttpServer host;
        QVERIFY(host.listen());
        const QByteArray picture = pngPicture();
        QList<QPointer<QTcpSocket>> pausedSockets;
        std::vector<std::unique_ptr<QNetworkReply>> paused;
        for (int number = 0; number < limits.picturesPerHost; ++number) {
            const QString path = QStringLiteral("/radiologos/paused%1.png").arg(number);
            host.on("GET", path, pausedPicture(picture, pausedSockets));
            paused.emplace_back(manager->get(QNetworkRequest(host.url(path))));
        }
        host.on("GET", "/radiologos/quick.png", FakeResponse::png(picture));
        std::unique_ptr<QNetworkReply> healthy(manager->get(QNetworkRequest(host.url("/radiologos/quick.png"))));

        QTRY_VERIFY_WITH_TIMEOUT(healthy->isFinished(), 30000);
        QCOMPARE(healthy->error(), QNetworkReply::NoError);
        QCOMPARE(healthy->readAll(), picture);
        QCOMPARE(pausedSockets.size(), limits.picturesPerHost);
        for (const auto &reply : paused)
            QVERIFY(reply->isRunning());

        for (const QPointer<QTcpSocket> &socket : std::as_const(pausedSockets))
            socket->write(picture.mid(picture.size() / 2));
        for (const auto &reply : paused) {
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QVERIFY(!ImageCacheFactory::endingOf(reply.get()));
            QCOMPARE(reply->readAll(), picture);
        }
    }

    // The program quits while pictures load and others wait for their places.
    void quitWhilePicturesWait()
    {
        QTemporaryDir folder;
        ImageCacheFactory::Limits limits;
        limits.deadline = neverInATest;
        limits.stallAfter = neverInATest;
        ImageCacheFactory factory(folder.path(), limits);
        std::unique_ptr<QNetworkAccessManager> manager(factory.create(nullptr));
        FakeHttpServer host;
        QVERIFY(host.listen());
        host.on("GET", "/radiologos/slow.png", tricklingPicture());
        QList<QPointer<QNetworkReply>> replies;
        int finished = 0;
        for (int number = 0; number < limits.picturesPerHost + 3; ++number) {
            QNetworkReply *reply = manager->get(QNetworkRequest(host.url("/radiologos/slow.png")));
            connect(reply, &QNetworkReply::finished, this, [&finished] { ++finished; });
            replies.append(reply);
        }
        QTRY_COMPARE(host.requests().size(), limits.picturesPerHost);
        // One that loads is deleted by its user: its place goes to the first one waiting.
        delete replies.takeFirst();
        QTRY_COMPARE(host.requests().size(), limits.picturesPerHost + 1);
        manager.reset();
        for (const QPointer<QNetworkReply> &reply : std::as_const(replies))
            QVERIFY(!reply);
        QCOMPARE(finished, 0);
    }

    // Pictures on the screen: one host trickles more of them than Qt Quick loads at once, flags and
    // logos alike, yet every picture of another host is asked for and shows while those still hold on.
    void screenShowsOtherHostsWhileOneTrickles()
    {
        QTemporaryDir folder;
        ImageCacheFactory::Limits limits;
        limits.deadline = neverInATest;
        ImageCacheFactory factory(folder.path(), limits);
        registerPellarinViews();
        QQmlEngine engine;
        preparePellarinEngine(engine);
        engine.setNetworkAccessManagerFactory(&factory);
        FakeHttpServer trickling;
        FakeHttpServer healthy;
        QVERIFY(trickling.listen());
        QVERIFY(healthy.listen());
        constexpr int perKind = 12;
        for (int number = 0; number < perKind; ++number)
            trickling.on("GET", QStringLiteral("/slow%1.png").arg(number), tricklingPicture());
        healthy.on("GET", "/quick.png", FakeResponse::png(pngPicture()));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Pellarin\nRemoteLogo { width: 25; height: 25 }", QUrl());
        const auto logo = [&](const QString &source, bool round) {
            std::unique_ptr<QObject> item(component.createWithInitialProperties(
                {{QStringLiteral("source"), source}, {QStringLiteral("round"), round}}));
            return item;
        };

        std::vector<std::unique_ptr<QObject>> slow;
        for (const bool round : {true, false}) {
            for (int number = 0; number < perKind; ++number)
                slow.push_back(logo(trickling.url(QStringLiteral("/slow%1.png").arg(number)), round));
        }
        QVERIFY2(slow.front(), qPrintable(component.errorString()));
        std::vector<std::unique_ptr<QObject>> quick;
        for (const bool round : {true, false}) {
            for (int number = 0; number < 3; ++number)
                quick.push_back(logo(healthy.url(QStringLiteral("/quick.png?n=%1%2").arg(number).arg(int(round))), round));
        }

        for (const auto &item : quick)
            QTRY_VERIFY_WITH_TIMEOUT(item->property("loaded").toBool(), 20000);
        QCOMPARE(healthy.requests().size(), qsizetype(quick.size()));
        for (const auto &item : slow)
            QVERIFY(!item->property("loaded").toBool());
        QVERIFY(!trickling.requests().isEmpty());
        // Leaving the screen with pictures still loading.
        slow.clear();
        quick.clear();
    }

    void cacheNeverHoldsMoreThanItsLimit()
    {
        QTemporaryDir folder;
        // Small limits so that a few dozen pictures overfill the cache many times.
        const ImageCacheFactory::Limits limits{4 * AnswerLimits::mebibyte, 256 * AnswerLimits::kibibyte, 2};
        ImageCacheFactory factory(folder.path(), limits);
        std::unique_ptr<QNetworkAccessManager> manager(factory.create(nullptr));
        FakeHttpServer server;
        QVERIFY(server.listen());
        const QByteArray picture = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200 * 1024, 'p');
        for (int number = 0; number < 48; ++number) {
            server.on("GET", QStringLiteral("/radiologos/%1.png").arg(number),
                      FakeResponse::png(picture).withHeader("Cache-Control", "max-age=3600"));
        }

        qint64 largest = 0;
        for (int batch = 0; batch < 6; ++batch) {
            std::vector<std::unique_ptr<QNetworkReply>> replies;
            for (int number = batch * 8; number < batch * 8 + 8; ++number) {
                QNetworkReply *reply = manager->get(
                    QNetworkRequest(server.url(QStringLiteral("/radiologos/%1.png").arg(number))));
                connect(reply, &QNetworkReply::finished, this,
                        [&] { largest = std::max(largest, folderBytes(folder.path())); });
                replies.emplace_back(reply);
            }
            for (const auto &reply : replies) {
                QTRY_VERIFY(reply->isFinished());
                QCOMPARE(reply->error(), QNetworkReply::NoError);
                QCOMPARE(reply->readAll(), picture);
            }
        }
        QVERIFY2(largest <= limits.cacheBytes, qPrintable(QString::number(largest)));

        // It is a cache still: a picture loaded alone comes from it the next time.
        const QUrl alone = server.url(QStringLiteral("/radiologos/47.png"));
        std::unique_ptr<QNetworkReply> first(manager->get(QNetworkRequest(alone)));
        QTRY_VERIFY(first->isFinished());
        QNetworkRequest again(alone);
        again.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        std::unique_ptr<QNetworkReply> cached(manager->get(again));
        QTRY_VERIFY(cached->isFinished());
        QVERIFY(cached->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool());
        QCOMPARE(cached->readAll(), picture);
    }
};

QTEST_MAIN(ImageCacheTest)
#include "tst_shell_imagecache.moc"
