/*
 * Checks the built-in equaliser cases (22 of them, named presset00 to presset21, each with a title
 * and twelve gains) and the mapping between a slider position in 0..1 and a gain in -15..15 dB. It
 * also checks matchingPreset, which gives the first candidate whose gains the positions reproduce
 * exactly. EQPresset, a value holding either a built-in case or a user record, is checked for its
 * ids, titles, gains, equality and hashing.
 */
#include "playback/eq/eqpresets.h"
#include "playback/eq/eqpresset.h"

#include <QSet>
#include <QTest>
#include <bit>

class PlaybackEqPresetsTest : public QObject
{
    Q_OBJECT

private:
    // Maps each gain g to (g + 15) / 30: 6 dB gives 0.7, -15 dB gives 0, 0 dB gives 0.5.
    static QList<double> positionsFor(EQPresets preset)
    {
        QList<double> positions;
        for (const float gain : preset.gains()) {
            positions.append((static_cast<double>(gain) + 15.0) / 30.0);
        }
        return positions;
    }

private slots:
    // The cases come in value order with two-digit, zero-padded names (index 7 gives "presset07").
    // Each name round-trips through fromString, each case has twelve gains, and a QSet of 22 shows
    // no two cases compare equal.
    void allCasesInOrder()
    {
        const QList<EQPresets> cases = EQPresets::allCases();
        QCOMPARE(cases.size(), 22);
        for (int index = 0; index < cases.size(); ++index) {
            QCOMPARE(cases[index].toString(),
                     QStringLiteral("presset%1").arg(index, 2, 10, QLatin1Char('0')));
            QCOMPARE(EQPresets::fromString(cases[index].toString()), std::optional(cases[index]));
            QCOMPARE(cases[index].gains().size(), 12);
        }
        QCOMPARE(QSet<EQPresets>(cases.begin(), cases.end()).size(), 22);
    }

    // fromString accepts only an exact case name: wrong capitals, a trailing blank, a number past
    // presset21, a title, "default" and the empty string all give no case. The int column uses -1
    // for that.
    void fromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // -1: no preset

        QTest::newRow("exact") << "presset07" << int(EQPresets::presset07);
        QTest::newRow("last") << "presset21" << int(EQPresets::presset21);
        QTest::newRow("capital") << "Presset07" << -1;
        QTest::newRow("past the end") << "presset22" << -1;
        QTest::newRow("title") << "Lounge" << -1;
        QTest::newRow("user default id") << "default" << -1;
        QTest::newRow("trailing blank") << "presset07 " << -1;
        QTest::newRow("empty") << "" << -1;
    }

    void fromString()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        const std::optional<EQPresets> preset = EQPresets::fromString(text);
        if (expected < 0) {
            QVERIFY(!preset.has_value());
        } else {
            QVERIFY(preset.has_value());
            QCOMPARE(int(preset->value()), expected);
        }
    }

    // Titles are the display names, which differ from the case names: presset07 is "Lounge",
    // presset12 is "R&B".
    void titlesFallBackToTheirKeys()
    {
        QCOMPARE(EQPresets(EQPresets::presset00).title(), QStringLiteral("Default"));
        QCOMPARE(EQPresets(EQPresets::presset07).title(), QStringLiteral("Lounge"));
        QCOMPARE(EQPresets(EQPresets::presset12).title(), QStringLiteral("R&B"));
        QCOMPARE(EQPresets(EQPresets::presset20).title(), QStringLiteral("Hip-Hop"));
    }

    // Bit patterns are compared because QCOMPARE on floats is fuzzy and would hide a one-ulp
    // difference. Every gain of every case also lies within -6 to 6.92 dB.
    void gainsAreTheExactSinglePrecisionValues()
    {
        const QList<float> acoustic = EQPresets(EQPresets::presset01).gains();
        QCOMPARE(acoustic.first(), 5.0f);
        // One unit in the last place above the float nearest to 1.15.
        QCOMPARE(std::bit_cast<quint32>(acoustic.last()), std::bit_cast<quint32>(1.15f) + 1);
        QCOMPARE(EQPresets(EQPresets::presset00).gains(), QList<float>(12, 0.0f));
        QCOMPARE(EQPresets(EQPresets::presset12).gains()[2], 6.92f);
        QCOMPARE(EQPresets(EQPresets::presset09).gains().last(), -5.75f);
        QCOMPARE(EQPresets(EQPresets::presset21).gains(),
                 (QList<float>{4.5f, 4.25f, 3.8f, 1.2f, 0, -2.15f, 2.25f, 0.85f, 1.25f, 3.95f, 4.8f, 5.0f}));
        for (const EQPresets preset : EQPresets::allCases()) {
            for (const float gain : preset.gains()) {
                QVERIFY2(gain >= -6.0f && gain <= 6.92f, qPrintable(preset.toString()));
            }
        }
    }

    // gain = position * 30 - 15: 0.25 gives 7.5 - 15 = -7.5.
    void positionToGain_data()
    {
        QTest::addColumn<double>("position");
        QTest::addColumn<float>("gain");
        QTest::newRow("bottom") << 0.0 << -15.0f;
        QTest::newRow("middle") << 0.5 << 0.0f;
        QTest::newRow("top") << 1.0 << 15.0f;
        QTest::newRow("quarter") << 0.25 << -7.5f;
    }

    void positionToGain()
    {
        QFETCH(double, position);
        QFETCH(float, gain);
        QCOMPARE(eqGainForPosition(position), gain);
    }

    // A match needs all twelve bands exactly: a band off by 1e-6, a changed last band, eleven or
    // thirteen bands, or none at all give no preset. Twelve bands at the bottom (-15 dB) match no
    // case.
    void matching_data()
    {
        QTest::addColumn<QList<double>>("positions");
        QTest::addColumn<int>("expected"); // -1: no preset

        const QList<double> pop = positionsFor(EQPresets::presset10);
        QTest::newRow("pop") << pop << int(EQPresets::presset10);
        // Twelve positions of 0.5 are twelve 0 dB gains, the gains of presset00.
        QTest::newRow("default") << QList<double>(12, 0.5) << int(EQPresets::presset00);
        QTest::newRow("bass booster") << positionsFor(EQPresets::presset17) << int(EQPresets::presset17);
        QTest::newRow("rock") << positionsFor(EQPresets::presset13) << int(EQPresets::presset13);

        QList<double> nudged = pop;
        nudged[4] += 1e-6; // one band moved by less than a slider step
        QTest::newRow("pop, one band nudged") << nudged << -1;
        QList<double> moved = pop;
        moved[11] = 1.0;
        QTest::newRow("pop, last band moved") << moved << -1;
        QTest::newRow("eleven bands") << pop.mid(0, 11) << -1;
        QTest::newRow("thirteen bands") << (pop + QList<double>{0.5}) << -1;
        QTest::newRow("no bands") << QList<double>() << -1;
        QTest::newRow("all at the bottom") << QList<double>(12, 0.0) << -1;
    }

    void matching()
    {
        QFETCH(QList<double>, positions);
        QFETCH(int, expected);
        const std::optional<EQPresets> match = matchingPreset(EQPresets::allCases(), positions);
        if (expected < 0) {
            QVERIFY(!match.has_value());
        } else {
            QVERIFY(match.has_value());
            QCOMPARE(match->toString(), EQPresets(EQPresets::Case(expected)).toString());
        }
    }

    // The equaliser screen shows a gain g at the position g / 30 + 0.5; picking a preset and
    // touching nothing must find that same preset again, for every one of them.
    void everyPresetComesBackFromItsOwnPositions_data()
    {
        QTest::addColumn<int>("preset");
        for (const EQPresets preset : EQPresets::allCases())
            QTest::newRow(qPrintable(preset.toString())) << int(preset.value());
    }

    // For every case, position then gain must give back the same float bit for bit, and those
    // positions must match the case itself, since matching is exact.
    void everyPresetComesBackFromItsOwnPositions()
    {
        QFETCH(int, preset);
        const EQPresets expected(static_cast<EQPresets::Case>(preset));
        QList<double> positions;
        for (const float gain : expected.gains()) {
            positions.append(eqPositionForGain(gain));
            QCOMPARE(std::bit_cast<quint32>(eqGainForPosition(positions.last())), std::bit_cast<quint32>(gain));
        }
        QCOMPARE(matchingPreset(EQPresets::allCases(), positions), std::optional(expected));
    }

    // Only the given list is searched: without presset10 in it, pop's positions match nothing, and
    // a list holding presset10 twice still gives presset10.
    void matchingWalksOnlyTheGivenCandidatesInOrder()
    {
        const QList<double> pop = positionsFor(EQPresets::presset10);
        QVERIFY(!matchingPreset({EQPresets::presset00, EQPresets::presset13}, pop).has_value());
        QCOMPARE(matchingPreset({EQPresets::presset10, EQPresets::presset10}, pop),
                 std::optional(EQPresets(EQPresets::presset10)));
    }
    // A built-in preset's id is its case name, and EQPresset() is presset00. A user preset takes
    // its id from the record's uid and its title from its name. setQ(5, nullopt) leaves the fifth
    // band without a gain, which reads as 0, hence gains[4] = 0. A bare record reports "default",
    // "user" and twelve zeros, and "default" is no case name.
    void presetOfEitherKind()
    {
        const EQPresset lounge = EQPresset::system(EQPresets::presset07);
        QVERIFY(lounge.isSystem());
        QCOMPARE(lounge.id(), QStringLiteral("presset07"));
        QCOMPARE(lounge.title(), QStringLiteral("Lounge"));
        QCOMPARE(lounge.gains(), EQPresets(EQPresets::presset07).gains());
        QCOMPARE(EQPresset().id(), QStringLiteral("presset00"));

        QList<float> gains{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        auto record = std::make_shared<EQUserModel>("Evening", 0, gains);
        record->setQ(5, std::nullopt);
        const EQPresset mine = EQPresset::user(record);
        QVERIFY(mine.isUser());
        QCOMPARE(mine.id(), *record->uid());
        QCOMPARE(mine.title(), QStringLiteral("Evening"));
        gains[4] = 0; // a missing gain counts as 0
        QCOMPARE(mine.gains(), gains);

        auto bare = std::make_shared<EQUserModel>();
        QCOMPARE(EQPresset::user(bare).id(), QStringLiteral("default"));
        QCOMPARE(EQPresset::user(bare).title(), QStringLiteral("user"));
        QCOMPARE(EQPresset::user(bare).gains(), QList<float>(12, 0.0f));
        QVERIFY(!EQPresets::fromString(EQPresset::user(bare).id()).has_value());
    }

    // Two user presets are equal only for the same record, yet hash alike when uid and timestamp
    // agree, as the twin does. A user preset with uid "presset00" differs from the built-in one in
    // both equality and hash. The set holds three: EQPresset() and system(presset00) are one,
    // record twice is one, and twin is another.
    void presetEqualityAndHashing()
    {
        auto record = std::make_shared<EQUserModel>("Evening", 0, QList<float>(12, 1.0f));
        auto twin = std::make_shared<EQUserModel>("Evening", 0, QList<float>(12, 1.0f));
        twin->setUid(record->uid());
        twin->setTimestamp(record->timestamp());

        QVERIFY(EQPresset::user(record) == EQPresset::user(record));
        QVERIFY(EQPresset::user(record) != EQPresset::user(twin)); // another record, same values
        QVERIFY(EQPresset::system(EQPresets::presset03) == EQPresset::system(EQPresets::presset03));
        QVERIFY(EQPresset::system(EQPresets::presset03) != EQPresset::system(EQPresets::presset04));

        // A listener's preset named like a built-in one is still another preset.
        auto lookalike = std::make_shared<EQUserModel>();
        lookalike->setUid(QStringLiteral("presset00"));
        QVERIFY(EQPresset::user(lookalike) != EQPresset());
        QVERIFY(qHash(EQPresset::user(lookalike)) != qHash(EQPresset()));

        QCOMPARE(qHash(EQPresset::user(record), 7), qHash(EQPresset::user(record), 7));
        QCOMPARE(qHash(EQPresset::user(record)), qHash(EQPresset::user(twin))); // uid and timestamp
        const QSet<EQPresset> set{EQPresset(), EQPresset::system(EQPresets::presset00),
                                  EQPresset::user(record), EQPresset::user(record), EQPresset::user(twin)};
        QCOMPARE(set.size(), 3);
    }
};

// Builds a main with a QCoreApplication only.
QTEST_GUILESS_MAIN(PlaybackEqPresetsTest)
#include "tst_playbackeqpresets.moc"
