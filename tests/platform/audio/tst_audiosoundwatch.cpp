// The one rule of every engine's playing and buffering, on a clock of the test's own: buffering
// once no audio has reached the output for 300 ms, playing again once audio does. And when audio
// counts as having reached it: once the output's device has played it out.

#include "platform/audio/output/playedaudio.h"
#include "platform/audio/soundwatch.h"

#include <QTest>
#include <random>
#include <vector>

using namespace audio;

namespace {

using Clock = SoundWatch::Clock;

Clock::time_point at(int ms)
{
    return Clock::time_point(std::chrono::hours(1)) + std::chrono::milliseconds(ms);
}

struct Change
{
    int ms;
    bool sounding;
    bool operator==(const Change &other) const = default;
};

QString described(const std::vector<Change> &changes)
{
    QStringList parts;
    for (const Change &change : changes)
        parts << QStringLiteral("%1 at %2").arg(change.sounding ? "playing" : "buffering").arg(change.ms);
    return parts.join(QStringLiteral(", "));
}

} // namespace

class AudioSoundWatchTest : public QObject
{
    Q_OBJECT

private slots:
    void looksSayWhatTheRuleSays_data()
    {
        QTest::addColumn<QList<int>>("sounds"); // when audio reached the output, in ms from the start
        QTest::addColumn<QList<int>>("looks");
        QTest::addColumn<QString>("said"); // at each look: p(laying) or b(uffering)

        QList<int> everyPull;
        for (int ms = 0; ms <= 2000; ms += 20)
            everyPull << ms;
        QTest::newRow("audio every pull") << everyPull << QList<int>{50, 500, 1999, 2300} << "pppb";
        QTest::newRow("a stall of 299 ms is not told")
            << QList<int>{100, 399} << QList<int>{398, 399, 698} << "ppp";
        QTest::newRow("a stall of 300 ms is, and the sound's return at once")
            << QList<int>{100, 401} << QList<int>{399, 400, 401, 700, 701} << "pbppb";
        QTest::newRow("no audio at all from the start")
            << QList<int>{} << QList<int>{299, 300, 5000} << "pbb";
        QTest::newRow("audio from before the run-out does not bring it back")
            << QList<int>{0, 250} << QList<int>{200, 560, 600} << "pbb";
        QTest::newRow("a look that comes late says the run-out then")
            << QList<int>{0} << QList<int>{5000, 5001} << "bb";
    }

    void looksSayWhatTheRuleSays()
    {
        QFETCH(QList<int>, sounds);
        QFETCH(QList<int>, looks);
        QFETCH(QString, said);
        SoundWatch watch(at(0));
        QString saw;
        for (const int look : looks) {
            std::optional<Clock::time_point> last;
            for (const int sound : sounds) {
                if (sound <= look)
                    last = at(sound);
            }
            saw += watch.look(last, at(look)) ? 'p' : 'b';
            QCOMPARE(watch.sounding(), saw.back() == 'p');
        }
        QCOMPARE(saw, said);
    }

    void seededStallsAreToldExactlyOnTime_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<bool>("everyMillisecond"); // else only when due, as the engines look
        for (unsigned seed = 1; seed <= 20; ++seed) {
            QTest::addRow("seed %u, a look every millisecond", seed) << seed << true;
            QTest::addRow("seed %u, looks when due", seed) << seed << false;
        }
    }

    // Twenty seconds of pulls every 20 ms with stalls of up to 800 ms between them, many just under
    // or over the rule's 300 ms: a stall longer than 300 ms is told 300 ms after the last audio,
    // the sound's return at its first audio, and nothing else is; so every playing spell lasts at
    // least 300 ms. The engines look when the watch says the sound runs out, and at audio after
    // a run-out; looking more often says no more.
    void seededStallsAreToldExactlyOnTime()
    {
        QFETCH(unsigned, seed);
        QFETCH(bool, everyMillisecond);
        constexpr int end = 20000;
        const int gap = int(SoundWatch::gap.count());
        std::mt19937 random(seed);
        std::vector<int> sounds;
        for (int ms = 0; ms < end;) {
            for (int pulls = std::uniform_int_distribution(1, 100)(random); pulls > 0 && ms < end; --pulls) {
                sounds.push_back(ms);
                ms += 20;
            }
            ms += std::bernoulli_distribution(0.5)(random) ? std::uniform_int_distribution(0, 320)(random)
                                                           : std::uniform_int_distribution(280, 800)(random);
        }

        std::vector<Change> expected;
        int previous = 0;
        for (std::size_t i = 0; i <= sounds.size(); ++i) {
            const int next = i < sounds.size() ? sounds[i] : end + 1;
            if (next - previous > gap && previous + gap <= end) {
                expected.push_back({previous + gap, false});
                if (i < sounds.size())
                    expected.push_back({next, true});
            }
            previous = next;
        }

        SoundWatch watch(at(0));
        std::vector<Change> changes;
        std::optional<Clock::time_point> last;
        std::size_t heard = 0;
        for (int ms = 0; ms <= end; ++ms) {
            bool audio = false;
            while (heard < sounds.size() && sounds[heard] <= ms) {
                last = at(sounds[heard++]);
                audio = true;
            }
            const std::optional<Clock::time_point> due = watch.runsOutAt();
            const bool look = everyMillisecond || (due && at(ms) >= *due) || (!due && audio);
            if (!look)
                continue;
            const bool before = watch.sounding();
            if (watch.look(last, at(ms)) != before)
                changes.push_back({ms, !before});
        }
        QVERIFY2(
            changes == expected,
            qPrintable(QStringLiteral("said: %1\nrule: %2").arg(described(changes), described(expected))));
        QVERIFY(!expected.empty());
        int playingSince = 0;
        for (const Change &change : changes) {
            if (change.sounding)
                playingSince = change.ms;
            else
                QVERIFY2(change.ms - playingSince >= gap, qPrintable(described(changes)));
        }
    }

    // A stream's audio is heard when the device's played position passes it, at the moment it
    // did: not when it is handed over, nor while the device holds it without playing.
    void audioIsHeardWhenTheDevicePlaysIt_data()
    {
        QTest::addColumn<QList<int>>("spans");    // first frame, frame count: the stream's audio
        QTest::addColumn<QList<int>>("looks");    // played position, at (ms): the device's
        QTest::addColumn<QList<int>>("expected"); // when heard at each look, in ms; -1: nothing new

        constexpr int f10 = 441; // 10 ms of frames
        QTest::newRow("handed over, not played")
            << QList<int>{0, 10 * f10} << QList<int>{0, 50, 0, 100} << QList<int>{-1, -1};
        QTest::newRow("device begins late")
            << QList<int>{0, 10 * f10} << QList<int>{0, 50, 0, 100, f10, 150, 3 * f10, 170}
            << QList<int>{-1, -1, 150, 170};
        QTest::newRow("played past its end")
            << QList<int>{0, f10} << QList<int>{3 * f10, 100} << QList<int>{80};
        QTest::newRow("silence between two spans")
            << QList<int>{0, f10, 3 * f10, f10} << QList<int>{2 * f10, 100, 3 * f10, 110, 4 * f10, 120}
            << QList<int>{90, -1, 120};
        QTest::newRow("device stands still")
            << QList<int>{0, 10 * f10} << QList<int>{2 * f10, 100, 2 * f10, 200, 2 * f10, 500}
            << QList<int>{100, -1, -1};
    }

    void audioIsHeardWhenTheDevicePlaysIt()
    {
        QFETCH(QList<int>, spans);
        QFETCH(QList<int>, looks);
        QFETCH(QList<int>, expected);
        PlayedAudio played;
        for (qsizetype i = 0; i + 1 < spans.size(); i += 2)
            played.noteWritten(std::uint64_t(spans[i]), std::size_t(spans[i + 1]));
        QList<int> heard;
        for (qsizetype i = 0; i + 1 < looks.size(); i += 2) {
            const auto when = played.notePlayed(OutputPosition{0, std::uint64_t(looks[i]), at(looks[i + 1])});
            heard << (when ? int(std::chrono::round<std::chrono::milliseconds>(*when - at(0)).count()) : -1);
        }
        QCOMPARE(heard, expected);
    }
};

QTEST_APPLESS_MAIN(AudioSoundWatchTest)
#include "tst_audiosoundwatch.moc"
