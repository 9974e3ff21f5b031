#include "app/shell/imagecache.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/hostilebodies.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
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
