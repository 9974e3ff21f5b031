// Still renders of the equaliser tab in both sizes and styles: with a built-in preset in force
// the twelve thumbs stand where its gains put them and its chip carries the accent tint; with a
// preset of the listener's own, that chip (first in the grid) does; without an equaliser no thumb
// is drawn and the note stands in the middle.

#include "app/views/models/mainviewmodel.h"
#include "app/views/models/theme.h"
#include "tests/support/snapshotrender.h"
#include "tests/support/testenvironment.h"
#include "tools/pellarin-snapshot/renderer/mainviewsnapshot.h"

#include <QTest>

namespace {

using State = MainViewSnapshot::State;

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// The y of the middle of the thumb in band `band`'s column: the run of pixels of the accent colour
// itself (the tick lines around it are only tinted with it). -1 when the column has none.
double thumbY(const QImage &image, int band, const QColor &accent)
{
    const double columnWidth = (image.width() - 32 - 11 * 8) / 12.0;
    const int x = qRound(16 + band * (columnWidth + 8) + columnWidth / 2);
    QList<int> rows;
    for (int y = 100; y < image.height() * 3 / 4; ++y) {
        if (near(image.pixelColor(x, y), accent, 12))
            rows.append(y);
    }
    if (rows.size() < 4)
        return -1;
    return (rows.first() + rows.last()) / 2.0;
}

// Pixels in `area` of the accent colour laid at the chip tint over the background: bluish, lighter
// than the accent itself.
int tintedIn(const QImage &image, const QRect &area, const QColor &accent, const QColor &background)
{
    QColor tint;
    tint.setRgbF(0.4 * accent.redF() + 0.6 * background.redF(), 0.4 * accent.greenF() + 0.6 * background.greenF(),
                 0.4 * accent.blueF() + 0.6 * background.blueF());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(image.pixelColor(x, y), tint, 14))
                ++count;
        }
    }
    return count;
}

} // namespace

class EqualizerSnapshotTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { MainViewSnapshot::useSoftwareRendering(); }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::IsolatedHome>();
        qputenv("PELLARIN_BACKEND_URL", "http://127.0.0.1:9");
        m_snapshot = std::make_unique<MainViewSnapshot>();
    }

    void cleanupTestCase() { m_snapshot.reset(); }

    void rendersTheEqualizerTab_data()
    {
        QTest::addColumn<int>("index");
        const QList<State> states = MainViewSnapshot::namedStates();
        for (int i = 0; i < states.size(); ++i) {
            const QString name = states.at(i).name;
            if (name.startsWith(QLatin1String("equalizer-builtin")) || name.startsWith(QLatin1String("equalizer-user")) ||
                name.startsWith(QLatin1String("equalizer-unavailable")))
                QTest::newRow(qPrintable(name)) << i;
        }
    }

    void rendersTheEqualizerTab()
    {
        QFETCH(int, index);
        const State state = MainViewSnapshot::namedStates().at(index);
        QString error;
        const QImage rendered = TestSupport::renderAndKeep(*m_snapshot, state, &error);
        QVERIFY2(!rendered.isNull(), qPrintable(error));
        const QSize size = MainViewModel::viewSize(state.size);
        const QImage image = TestSupport::inViewPoints(rendered, size);
        const QColor accent = Theme::shared()->accent();
        const QColor background = Theme::shared()->background();

        QList<double> thumbs;
        for (int band = 0; band < 12; ++band)
            thumbs.append(thumbY(image, band, accent));
        const QRect presets(8, size.height() - 200, size.width() - 16, 190);

        if (state.name.startsWith(QLatin1String("equalizer-unavailable"))) {
            QVERIFY(std::all_of(thumbs.cbegin(), thumbs.cend(), [](double y) { return y < 0; }));
            // The note's title: ink across the middle of the screen.
            int ink = 0;
            for (int x = size.width() / 4; x < size.width() * 3 / 4; ++x) {
                for (int y = size.height() / 2 - 40; y < size.height() / 2 + 80; ++y)
                    ink += near(image.pixelColor(x, y), background, 60) ? 0 : 1;
            }
            QVERIFY2(ink > 200, qPrintable(QString::number(ink)));
            return;
        }

        QVERIFY2(std::all_of(thumbs.cbegin(), thumbs.cend(), [](double y) { return y > 0; }),
                 qPrintable(QStringLiteral("thumbs at %1").arg(QVariant::fromValue(thumbs).toStringList().join(','))));
        if (state.name.startsWith(QLatin1String("equalizer-builtin"))) {
            // R&B: 64 Hz (+6.92 dB) highest, 500 Hz (-2.19 dB) lowest, 20 Hz and 8 kHz (+3 dB) level.
            QVERIFY(thumbs[2] < thumbs[3] && thumbs[3] < thumbs[0]);
            QVERIFY(thumbs[5] > thumbs[6] && thumbs[6] > thumbs[4]);
            QVERIFY(qAbs(thumbs[0] - thumbs[9]) <= 1);
        } else {
            // Evening: +9 dB at 20 kHz is the highest, -2 dB at 500 Hz the lowest.
            QCOMPARE(std::min_element(thumbs.cbegin(), thumbs.cend()) - thumbs.cbegin(), 11);
            QCOMPARE(std::max_element(thumbs.cbegin(), thumbs.cend()) - thumbs.cbegin(), 5);
        }
        // The chip of the preset in force, centred in the scrolled presets, carries the accent tint.
        QVERIFY2(tintedIn(image, presets, accent, background) > 400,
                 qPrintable(QString::number(tintedIn(image, presets, accent, background))));
    }

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<MainViewSnapshot> m_snapshot;
};

QTEST_MAIN(EqualizerSnapshotTest)
#include "tst_ui_equalizer_snapshot.moc"
