/*
 * Tests SampleRingBuffer, a fixed-capacity float FIFO whose write and read move as much as fits or
 * is available and return that count. A single-threaded test pushes the read and write positions
 * through many wrap-arounds with chunk sizes above and below the capacity. A second test runs one
 * writer thread and one reader thread concurrently over two million samples.
 */
#include "platform/audio/dsp/sampleringbuffer.h"

#include <QTest>
#include <thread>
#include <vector>

using namespace audio;

class TestAudioSampleRingBuffer : public QObject
{
    Q_OBJECT

private slots:
    void chunksKeepTheirOrder_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("writeChunk");
        QTest::addColumn<int>("readChunk");

        QTest::newRow("reads smaller than writes") << 10 << 7 << 3;
        QTest::newRow("writes smaller than reads") << 10 << 3 << 7;
        // Both chunk sizes exceed the capacity of 8, so writes and reads can come up short.
        QTest::newRow("chunks larger than the ring") << 8 << 13 << 11;
        QTest::newRow("exact fits") << 12 << 4 << 6;
    }

    // Across many wrap-arounds every sample comes out once, in order, and the counts add up.
    void chunksKeepTheirOrder()
    {
        QFETCH(int, capacity);
        QFETCH(int, writeChunk);
        QFETCH(int, readChunk);

        SampleRingBuffer ring(static_cast<std::size_t>(capacity));
        float next = 0.0f;
        float expected = 0.0f;
        std::vector<float> in(static_cast<std::size_t>(writeChunk));
        std::vector<float> out(static_cast<std::size_t>(readChunk));
        for (int round = 0; round < 200; ++round) {
            for (float &sample : in) {
                sample = next++;
            }
            const std::size_t space = ring.space();
            const std::size_t written = ring.write(in.data(), in.size());
            // A write is partial when space is short: on an empty ring of 8, a chunk of 13 stores
            // 8.
            QCOMPARE(written, std::min(space, in.size()));
            // Rewinding next makes the unwritten tail regenerate with the same values next round,
            // so the stream stays contiguous.
            next -= static_cast<float>(in.size() - written); // what did not fit is offered again
            // Invariant: available plus space always equals capacity.
            QCOMPARE(ring.available() + ring.space(), ring.capacity());

            const std::size_t available = ring.available();
            const std::size_t read = ring.read(out.data(), out.size());
            QCOMPARE(read, std::min(available, out.size()));
            for (std::size_t i = 0; i < read; ++i) {
                QCOMPARE(out[i], expected++);
            }
        }
        // Over 200 rounds more than 500 samples must have passed through, so the ring never
        // stalls.
        QVERIFY(expected > 500.0f);
    }

    // One producer and one consumer on their own threads: nothing lost, doubled or reordered.
    void producerAndConsumerThreads()
    {
        SampleRingBuffer ring(1000);
        constexpr int total = 2000000;
        std::thread producer([&ring] {
            std::vector<float> chunk(333);
            int next = 0;
            while (next < total) {
                const int n = std::min<int>(int(chunk.size()), total - next);
                for (int i = 0; i < n; ++i) {
                    chunk[std::size_t(i)] = float(next + i);
                }
                // The producer advances only by the count accepted and offers the rest again.
                next += int(ring.write(chunk.data(), std::size_t(n)));
                std::this_thread::yield();
            }
        });
        std::vector<float> chunk(257);
        int expected = 0;
        bool inOrder = true;
        while (expected < total) {
            const std::size_t n = ring.read(chunk.data(), chunk.size());
            for (std::size_t i = 0; i < n; ++i) {
                // A mismatch is recorded rather than failed here, so the loop keeps draining and
                // the producer can finish before the check.
                inOrder = inOrder && chunk[i] == float(expected);
                ++expected;
            }
            std::this_thread::yield();
        }
        producer.join();
        QVERIFY(inOrder);
        // Exactly total samples were read, so nothing may be left over.
        QCOMPARE(ring.available(), std::size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestAudioSampleRingBuffer)
#include "tst_audiosampleringbuffer.moc"
