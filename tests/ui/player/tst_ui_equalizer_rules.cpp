// The rules of the equaliser's parts that need no store or player: where a band control puts a
// tap, how it snaps to the middle, its detents and tick lines, the gain labels, the keyboard step,
// the gain curve of a preset chip, the length of a preset's name and the chips' tint.

#include "playback/eq/eqpresets.h"
#include "ui/player/models/equalizerbandrules.h"
#include "ui/player/models/equalizerviewmodel.h"
#include "ui/player/models/gaincurve.h"

#include <QTest>

class EqualizerRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void tapPosition_data()
    {
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("position");
        // 120 points, 12 steps: the track runs from y = 10 (top) to y = 110 (bottom).
        QTest::newRow("above the track") << 2.0 << 1.0;
        QTest::newRow("top of the track") << 10.0 << 1.0;
        QTest::newRow("halfway") << 60.0 << 0.5;
        QTest::newRow("a quarter up") << 85.0 << 0.25;
        QTest::newRow("bottom of the track") << 110.0 << 0.0;
        QTest::newRow("below the track") << 119.0 << 0.0;
    }

    void tapPosition()
    {
        QFETCH(double, y);
        QFETCH(double, position);
        // Positions are clamped to 0 to 1, so taps above or below the track land on its ends.
        QCOMPARE(EqualizerBand::positionAt(y, 120), position);
        // thumbCentre inverts positionAt on the track. Off the track it gives the clamped end, so
        // y = 2 maps to 1 and back to 10.
        QCOMPARE(EqualizerBand::thumbCentre(EqualizerBand::positionAt(y, 120), 120), qBound(10.0, y, 110.0));
    }

    void snapping_data()
    {
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("stored");
        // Positions strictly between 0.45 and 0.55 snap to 0.5; the two bounds themselves stay.
        QTest::newRow("0.46") << 0.46 << 0.5;
        QTest::newRow("0.54") << 0.54 << 0.5;
        QTest::newRow("0.52") << 0.52 << 0.5;
        QTest::newRow("exactly 0.45 stays") << 0.45 << 0.45;
        QTest::newRow("exactly 0.55 stays") << 0.55 << 0.55;
        QTest::newRow("0.56 stays") << 0.56 << 0.56;
        QTest::newRow("top") << 1.0 << 1.0;
    }

    void snapping()
    {
        QFETCH(double, position);
        QFETCH(double, stored);
        QCOMPARE(EqualizerBand::snapped(position), stored);
    }

    void detents_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<bool>("feedback");
        // The cases fit a detent of round(position × 11). Both 0.49 → 5.39 → 5 and 0.51 → 5.61 → 6
        // cross a detent; 0.50 and 0.52 both give 6; 0.33 gives 4 and 0.30 gives 3.
        QTest::newRow("across the middle") << 0.49 << 0.51 << true;
        QTest::newRow("within detent 6") << 0.50 << 0.52 << false;
        QTest::newRow("bottom to top") << 0.0 << 1.0 << true;
        QTest::newRow("no change") << 0.3 << 0.3 << false;
        QTest::newRow("down across a boundary") << 0.33 << 0.30 << true;
    }

    void detents()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(bool, feedback);
        QCOMPARE(EqualizerBand::crossesDetent(from, to), feedback);
        QCOMPARE(EqualizerBand::detent(0.5), 6); // halves away from zero: 5.5 is detent 6
    }

    void tickLines()
    {
        // On a 120-point band, eleven lines lie at y = 10 to 110 in steps of 10. The middle line
        // at y = 60 spans the full width of 20; the others are inset by 3 on each side.
        const QList<EqualizerBand::TickLine> lines = EqualizerBand::tickLines(20, 120);
        QCOMPARE(lines.size(), 11);
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines[i].y, 10.0 * (i + 1));
            const bool middle = lines[i].y == 60.0;
            QCOMPARE(lines[i].left, middle ? 0.0 : 3.0);
            QCOMPARE(lines[i].right, middle ? 20.0 : 17.0);
        }
    }

    void tooFewStepsDoNotFail()
    {
        // With a step count of 2 or fewer, positionAt gives the middle and thumbCentre stays
        // finite. Only a count of 2 still lets crossesDetent report a crossing. A height of 0 also
        // gives the middle.
        for (int lines : {-1, 0, 1, 2}) {
            QCOMPARE(EqualizerBand::positionAt(30, 100, lines), 0.5);
            QVERIFY(qIsFinite(EqualizerBand::thumbCentre(0.3, 100, lines)));
            QVERIFY(!EqualizerBand::crossesDetent(0, 1, lines) || lines == 2);
        }
        QCOMPARE(EqualizerBand::tickLines(20, 100, 0).size(), 0);
        QCOMPARE(EqualizerBand::positionAt(30, 0), 0.5);
    }

    void gainLabels_data()
    {
        QTest::addColumn<double>("position");
        QTest::addColumn<QString>("label");
        const auto at = [](float gain) { return eqPositionForGain(gain); };
        QTest::newRow("bottom") << 0.0 << "-15";
        // Zero carries no sign, and positive gains get a "+".
        QTest::newRow("middle, unsigned") << 0.5 << "0";
        QTest::newRow("top") << 1.0 << "+15";
        // The binary noise of the positions no longer shows in the last digit.
        QTest::newRow("2.5 dB") << at(2.5f) << "+2.5";
        QTest::newRow("1.2 dB") << at(1.2f) << "+1.2";
        // Rounded upwards to a tenth, towards positive infinity on both sides of zero.
        QTest::newRow("6.92 dB, up to a whole decibel") << at(6.92f) << "+7";
        QTest::newRow("2.62 dB") << at(2.62f) << "+2.7";
        QTest::newRow("-2.19 dB") << at(-2.19f) << "-2.1";
        QTest::newRow("-2.15 dB") << at(-2.15f) << "-2.1";
        QTest::newRow("just above zero") << at(0.01f) << "+0.1";
        QTest::newRow("-1.5 dB") << at(-1.5f) << "-1.5";
        // −0.01 rounds up to −0.0, which is shown as "0" with no sign.
        QTest::newRow("just below zero") << at(-0.01f) << "0";
        QTest::newRow("whole decibels without a fraction") << at(4.0f) << "+4";
        QTest::newRow("a half of a tenth goes up") << at(1.1500001f) << "+1.2";
    }

    void gainLabels()
    {
        QFETCH(double, position);
        QFETCH(QString, label);
        QCOMPARE(EqualizerBand::gainLabel(position, QLocale::c()), label);
    }

    void gainLabelsInTheListenersDigits()
    {
        const QLocale russian(QLocale::Russian, QLocale::Russia);
        // The decimal separator follows the locale, so Russian shows a comma.
        QCOMPARE(EqualizerBand::gainLabel(eqPositionForGain(2.5f), russian), QStringLiteral("+2,5"));
        QCOMPARE(EqualizerBand::gainLabel(0.5, russian), QStringLiteral("0"));
    }

    void keyboardSteps_data()
    {
        QTest::addColumn<float>("gain");
        QTest::addColumn<int>("direction");
        QTest::addColumn<float>("next");
        // A key moves the gain to the next whole decibel in that direction, so 2.5 goes to 3 or to
        // 2. At ±15 dB it stays put.
        QTest::newRow("up from 0") << 0.0f << 1 << 1.0f;
        QTest::newRow("down from 0") << 0.0f << -1 << -1.0f;
        QTest::newRow("up from 2.5") << 2.5f << 1 << 3.0f;
        QTest::newRow("down from 2.5") << 2.5f << -1 << 2.0f;
        QTest::newRow("up at the top") << 15.0f << 1 << 15.0f;
        QTest::newRow("down at the bottom") << -15.0f << -1 << -15.0f;
    }

    void keyboardSteps()
    {
        QFETCH(float, gain);
        QFETCH(int, direction);
        QFETCH(float, next);
        QCOMPARE(eqGainForPosition(EqualizerBand::keyStep(eqPositionForGain(gain), direction)), next);
    }

    void curvePassesThroughEveryGain()
    {
        const QList<double> gains{3, 2.62, 6.92, 5.65, 1.33, -2.19, -1.5, 2.32, 2.65, 3, 3.75, 4};
        const QSizeF size(110, 32);
        const QPainterPath path = GainCurve::curvePath(gains, size);
        // A move, then three elements (two control points and the end) per segment.
        QCOMPARE(path.elementCount(), 1 + 3 * 11);
        for (int k = 0; k < gains.size(); ++k) {
            // Element 0 is the move. Each later on-curve point, k, ends its segment at element 3k.
            const QPainterPath::Element point = path.elementAt(k == 0 ? 0 : 3 * k);
            QCOMPARE(point.x, k * 10.0);
            QCOMPARE(point.y, 32 * (1 - (gains[k] + 8) / 16));
        }
        // The first control point leans on the end point itself: P0 + (P1 - P0) / 6.
        QCOMPARE(path.elementAt(1).x, 10.0 / 6);
    }

    void curveShapes()
    {
        const QPainterPath flat = GainCurve::curvePath(QList<double>(12, 0), QSizeF(110, 40));
        // A flat curve at height 40 lies entirely on y = 20, giving a bounding box of zero height.
        QCOMPARE(flat.boundingRect(), QRectF(0, 20, 110, 0));

        QList<double> loud(12, 0);
        loud[5] = 15; // beyond +8 dB: above the frame, not limited
        QVERIFY(GainCurve::curvePath(loud, QSizeF(110, 40)).boundingRect().top() < 0);

        // A single gain gives only the move element, and no gains give an empty path.
        QCOMPARE(GainCurve::curvePath({2.0}, QSizeF(110, 40)).elementCount(), 1);
        QVERIFY(GainCurve::curvePath({}, QSizeF(110, 40)).isEmpty());
    }

    void namesKeepThirtyCharacters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        const QString thirty = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
        QTest::newRow("short") << "Evening" << "Evening";
        QTest::newRow("exactly thirty") << thirty << thirty;
        // A longer pasted name is cut to the first thirty characters.
        QTest::newRow("pasted, longer") << thirty + "456789" << thirty;
        // Each flag, accented letter or joined emoji counts as one character.
        const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
        QTest::newRow("flags") << flag.repeated(31) << flag.repeated(30);
        const QString accented = QStringLiteral("e\u0301");
        QTest::newRow("combining accents") << accented.repeated(40) << accented.repeated(30);
    }

    void namesKeepThirtyCharacters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(EqualizerViewModel::limitedName(typed), kept);
    }

    void chipTint()
    {
        // The first flag gives 0.4 or 0.6 when set and 0.07 or 0.2 when not; in both cases the
        // second flag raises the opacity.
        QCOMPARE(EqualizerViewModel::tintOpacity(true, false), 0.4);
        QCOMPARE(EqualizerViewModel::tintOpacity(true, true), 0.6);
        QCOMPARE(EqualizerViewModel::tintOpacity(false, false), 0.07);
        QCOMPARE(EqualizerViewModel::tintOpacity(false, true), 0.2);
    }
};

QTEST_GUILESS_MAIN(EqualizerRulesTest)
#include "tst_ui_equalizer_rules.moc"
