#include "app/shell/imagecache.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/hostilebodies.h"

#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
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

        // Ended by the limit; how much the server got to send first depends on how soon a busy
        // machine runs the check, so that is not asserted.
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QVERIFY2(folderBytes(folder.path()) < AnswerLimits::mebibyte,
                 qPrintable(QString::number(folderBytes(folder.path()))));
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
