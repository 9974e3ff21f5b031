/*
 * Tests the audio streams that LocalBackend generates and serves from the catalogue's localStreams
 * entries. The GeneratedStreams helpers for ICY metadata blocks and title timing are checked
 * directly. The served streams are then checked over a raw socket: 503 before prepareStreams(),
 * ICY framing with changing titles when the client asks for metadata, unbroken ADTS audio when it
 * does not, and real sound with a title when decoded through audio::Library. The helper catalogue
 * has one station with an MP3 and an AAC stream that share three titles changing every second.
 */
#include "localbackend/generatedstreams.h"
#include "localbackend/localbackend.h"
#include "platform/audio/audiolibrary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <future>

using localbackend::Catalogue;
using localbackend::GeneratedStreams;
using localbackend::LocalBackend;
using localbackend::LocalStream;

namespace {

// One station with an MP3 and an AAC stream of the chords, the title changing every second.
Catalogue quickTitleCatalogue()
{
    // The three titles play in turn, one per second.
    const QJsonArray titles{"Tones - One", "Tones - Two", "Tones - Three"};
    const auto stream = [&titles](const char *path, const char *format) {
        // At 128 kbit/s a second of audio is 128000 / 8 = 16000 bytes. That matches the metadata
        // interval, so each metadata block carries the next title.
        return QJsonObject{{"path", path},    {"format", format}, {"bitrate", 128},      {"music", "chords"},
                           {"name", "Tones"}, {"titles", titles}, {"secondsPerTitle", 1}};
    };
    const QJsonObject root{
        {"countries", QJsonArray{QJsonObject{{"code", "local"}, {"name", "Here"}}}},
        {"stations",
         QJsonArray{QJsonObject{
             {"name", "Tones"},
             {"code", "tones"},
             {"country", "local"},
             {"streams",
              QJsonArray{QJsonObject{{"url", "{self}/streams/t.mp3"}, {"type", "mp3"}, {"bitrate", 128}}}}}}},
        {"localStreams", QJsonArray{stream("/streams/t.mp3", "mp3"), stream("/streams/t.aac", "aac")}},
    };
    // The result of fromJson is dereferenced as it is, so this JSON has to be one that fromJson
    // accepts.
    return *Catalogue::fromJson(QJsonDocument(root).toJson());
}

// Reads from `socket` until `count` bytes are there (spinning the event loop); empty on time-out.
QByteArray readExactly(QTcpSocket &socket, qint64 count)
{
    // Returns exactly `count` bytes and leaves anything after them in the socket for the next
    // read.
    if (!QTest::qWaitFor([&] { return socket.bytesAvailable() >= count; }, 20000))
        return {};
    return socket.read(count);
}

} // namespace

// The streams the backend makes and serves itself.
class LocalBackendStreamsTest : public QObject
{
    Q_OBJECT

private slots:
    void metadataBlocksAndTitles()
    {
        // An empty title gives a single length byte of 0 and no text.
        QCOMPARE(GeneratedStreams::metadataBlock(QString()), QByteArray(1, '\0'));
        const QByteArray block = GeneratedStreams::metadataBlock("A - B");
        QCOMPARE(block.size(), 1 + 32); // "StreamTitle='A - B';" is 20 bytes: two 16-byte units
        // The length byte counts 16-byte units: 2 here.
        QCOMPARE(int(block[0]), 2);
        // The 12 bytes after the title text are padding.
        QVERIFY(block.mid(1).startsWith("StreamTitle='A - B';\0"));
        // A quote would end the title early; it is replaced.
        QVERIFY(GeneratedStreams::metadataBlock("It's").contains("StreamTitle='It`s';"));

        // The title index is the elapsed seconds divided by secondsPerTitle, wrapping around the
        // list. For example, 19.9 / 20 gives "a", 20 / 20 = 1 gives "b", and 65 / 20 = 3.25 wraps
        // 3 back to 0, giving "a".
        LocalStream stream;
        stream.titles = QStringList{"a", "b", "c"};
        stream.secondsPerTitle = 20;
        QCOMPARE(GeneratedStreams::titleAt(stream, 0), QString("a"));
        QCOMPARE(GeneratedStreams::titleAt(stream, 19.9), QString("a"));
        QCOMPARE(GeneratedStreams::titleAt(stream, 20), QString("b"));
        QCOMPARE(GeneratedStreams::titleAt(stream, 65), QString("a"));
        // A stream with no titles gives an empty title.
        QCOMPARE(GeneratedStreams::titleAt(LocalStream{}, 5), QString());
    }

    // Without prepareStreams(), a request for a generated stream gets a 503 status.
    void unpreparedStreamsAnswer503()
    {
        LocalBackend backend(quickTitleCatalogue());
        QVERIFY(backend.listen());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, backend.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET /streams/t.mp3 HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(QTest::qWaitFor([&] { return socket.canReadLine(); }, 10000));
        QVERIFY(socket.readLine().startsWith("HTTP/1.1 503"));
    }

    void icyFramingWithChangingTitles()
    {
        LocalBackend backend(quickTitleCatalogue());
        QVERIFY(backend.listen());
        QString error;
        // Streams are served only after prepareStreams() succeeds; on failure it fills in the
        // error text shown here.
        QVERIFY2(backend.prepareStreams(&error), qPrintable(error));

        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, backend.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET /streams/t.mp3 HTTP/1.1\r\nHost: x\r\nIcy-MetaData: 1\r\n\r\n");
        // Waits for the end of the header. peek() keeps the bytes, so the exact header length can
        // be read off next.
        QVERIFY(QTest::qWaitFor(
            [&] { return socket.bytesAvailable() > 0 && socket.peek(16384).contains("\r\n\r\n"); }, 10000));
        const QByteArray all = socket.peek(16384);
        const QByteArray head = socket.read(all.indexOf("\r\n\r\n") + 4);
        // The header starts with an HTTP/1.0 status line even though the request used HTTP/1.1.
        QVERIFY(head.startsWith("HTTP/1.0 200 OK\r\n"));
        QVERIFY(head.contains("Content-Type: audio/mpeg\r\n"));
        // The announced interval of 16000 is the same GeneratedStreams::metaInterval that the loop
        // below reads.
        QVERIFY(head.contains("icy-metaint: 16000\r\n"));
        QVERIFY(head.contains("icy-br: 128\r\n"));

        // Each block follows exactly 16000 audio bytes; a new title every second (16000 bytes).
        QStringList titles;
        // Each round reads 16000 audio bytes, then a length byte, then length × 16 bytes of
        // metadata. The title is the text between the first pair of quotes.
        for (int block = 0; block < 3; ++block) {
            const QByteArray audio = readExactly(socket, GeneratedStreams::metaInterval);
            QCOMPARE(audio.size(), GeneratedStreams::metaInterval);
            if (block == 0) // an MPEG audio frame starts the stream
                QVERIFY(quint8(audio[0]) == 0xFF && (quint8(audio[1]) & 0xE0) == 0xE0);
            const QByteArray length = readExactly(socket, 1);
            QCOMPARE(length.size(), 1);
            const QByteArray text = readExactly(socket, quint8(length[0]) * 16);
            titles.append(QString::fromUtf8(text).section('\'', 1, 1));
        }
        QCOMPARE(titles, QStringList({"Tones - One", "Tones - Two", "Tones - Three"}));
    }

    void withoutMetadataRequestNoBlocks()
    {
        LocalBackend backend(quickTitleCatalogue());
        QVERIFY(backend.listen());
        QVERIFY(backend.prepareStreams());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, backend.port());
        QVERIFY(socket.waitForConnected(5000));
        // This request has no Icy-MetaData header, so no metadata interval is announced.
        socket.write("GET /streams/t.aac HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(QTest::qWaitFor([&] { return socket.peek(16384).contains("\r\n\r\n"); }, 10000));
        const QByteArray head = socket.read(socket.peek(16384).indexOf("\r\n\r\n") + 4);
        QVERIFY(head.contains("Content-Type: audio/aac\r\n"));
        QVERIFY(!head.contains("icy-metaint"));
        // The burst is plain ADTS audio, unbroken.
        const QByteArray audio = readExactly(socket, 40000);
        QCOMPARE(audio.size(), 40000);
        // ADTS frames start with twelve sync bits set: 0xFF, then a byte whose top four bits are
        // set.
        QVERIFY(quint8(audio[0]) == 0xFF && (quint8(audio[1]) & 0xF0) == 0xF0);
        QVERIFY(!audio.contains("StreamTitle"));
    }

    void decodesAsSoundWithItsTitle_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("mp3") << "/streams/t.mp3";
        QTest::newRow("aac") << "/streams/t.aac";
    }

    void decodesAsSoundWithItsTitle()
    {
        QFETCH(QString, path);
        LocalBackend backend(quickTitleCatalogue());
        QVERIFY(backend.listen());
        QVERIFY(backend.prepareStreams());

        audio::Library library;
        QVERIFY(library.init(audio::InitOptions{audio::OutputKind::Null, 44100, "test", 2}));
        // The backend runs on this thread. Opening runs on another thread, because it blocks until
        // the format is known and needs this thread's event loop to be turning.
        const std::string url = backend.url(path).toStdString();
        // Opening blocks until the format is known; the backend needs this thread's event loop meanwhile.
        std::future<audio::Handle> opening = std::async(std::launch::async, [&] {
            audio::StreamFlags flags;
            flags.status = true;
            flags.block = true;
            return library.streamCreateUrl(url, flags);
        });
        // qWaitFor spins this thread's event loop while polling the future, so the backend can
        // answer the opening request.
        QVERIFY(QTest::qWaitFor(
            [&] { return opening.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
        const audio::Handle stream = opening.get();
        // A handle of 0 means the stream could not be opened.
        QVERIFY(stream != 0);
        QVERIFY(library.channelPlay(stream));

        // Two seconds of real, not silent, sound and a title from the stream.
        QVERIFY(
            QTest::qWaitFor([&] { return library.nullOutputStats()->nonSilentFrames >= 2 * 44100; }, 30000));
        const std::vector<float> sound = library.nullOutputCapture(1.0);
        float loudest = 0;
        for (float sample : sound)
            loudest = std::max(loudest, std::abs(sample));
        // The loudest captured sample must be above 0.1 and at most 1.0, so the capture is real
        // sound that stays within full scale.
        QVERIFY2(loudest > 0.1f && loudest <= 1.0f, qPrintable(QString::number(loudest)));
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The Meta tags must start with a StreamTitle read from the stream. The prefix
                // fits any of the three titles.
                const auto meta = library.channelGetTags(stream, audio::TagType::Meta);
                return meta && !meta->empty() && meta->front().find("StreamTitle='Tones - ") == 0;
            },
            10000));
        // The stream is freed before the library.
        library.streamFree(stream);
        library.free();
    }
};

QTEST_GUILESS_MAIN(LocalBackendStreamsTest)
#include "tst_localbackend_streams.moc"
