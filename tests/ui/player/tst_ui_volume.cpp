// The volume row: the capsule slider's relative drag over `player_volume` and its limits, a drag
// on a slider without width, the speakers' bounces at 0 and 100, and the waves by level.

#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "tests/support/testenvironment.h"
#include "ui/player/models/volumecontrolmodel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

// Tests VolumeControlModel and its CapsuleSlider against player_volume, stored in a fresh JSON
// file for each test at a starting volume of 50. A drag moves the volume relative to where it
// began: dragTo(translation, width) adds translation divided by width, times 100, clamped to 0 to
// 100, and writes during the drag. The tests also cover widths that give no number, outside writes
// during a drag, the bounce counts at 0 and 100, and the number of lit waves by level.
class VolumeTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dragMovesTheVolume_data();
    void dragMovesTheVolume();
    void dragWithoutWidthWritesNoNumberThatIsNone_data();
    void dragWithoutWidthWritesNoNumberThatIsNone();
    void pressWithoutMovementChangesNothing();
    void overshootIsNotCarriedIntoTheNextDrag();
    void outsideChangesMoveTheTrackOnlyWhileIdle();
    void speakersBounceAtTheLimits();
    void comingOnScreenAtTheTopDoesNotBounce();
    void wavesByLevel_data();
    void wavesByLevel();

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home = std::make_unique<TestSupport::IsolatedHome>();
    QTemporaryDir m_dir;
    int m_files = 0;
    std::unique_ptr<UserDefaultsStore> m_store;
    std::unique_ptr<RadioUserDefaults> m_settings;
    std::unique_ptr<VolumeControlModel> m_model;
};

void VolumeTest::init()
{
    // Each test gets its own numbered file (volume-1.json, volume-2.json, …), so no test reads a
    // volume another test stored.
    m_store = std::make_unique<UserDefaultsStore>(m_dir.filePath(QStringLiteral("volume-%1.json").arg(++m_files)));
    m_settings = std::make_unique<RadioUserDefaults>(*m_store);
    m_settings->setPlayer_volume(50);
    m_model = std::make_unique<VolumeControlModel>(m_settings.get());
    // The model is made and shown only after the volume is 50, so every test starts with the track
    // at 0.5.
    m_model->appear();
}

void VolumeTest::cleanup()
{
    // The model goes first, then the settings it reads, then the store the settings write to.
    m_model.reset();
    m_settings.reset();
    m_store.reset();
}

void VolumeTest::dragMovesTheVolume_data()
{
    QTest::addColumn<double>("translation");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("volume");

    // 50 out of 200 is a quarter of the range: 50 + 25 = 75; a leftward drag of the full width
    // takes 50 to -50, clamped to 0.
    QTest::newRow("a quarter to the right") << 50.0 << 200.0 << 75.0;
    QTest::newRow("the full width crosses the range") << -100.0 << 100.0 << 0.0;
    QTest::newRow("beyond the left end stops at 0") << -500.0 << 200.0 << 0.0;
    QTest::newRow("beyond the right end stops at 100") << 300.0 << 200.0 << 100.0;
}

void VolumeTest::dragMovesTheVolume()
{
    QFETCH(double, translation);
    QFETCH(double, width);
    QFETCH(double, volume);

    CapsuleSlider *slider = m_model->slider();
    QSignalSpy editing(slider, &CapsuleSlider::editingChanged);
    slider->beginDrag();
    QCOMPARE(slider->heightScale(), 1.2);
    slider->dragTo(translation / 2, width);
    // Halfway through the "quarter" row the volume is 50 + 12.5 = 62.5.
    const double halfway = m_settings->player_volume();
    slider->dragTo(translation, width);
    QCOMPARE(m_settings->player_volume(), volume);
    // Each write first hands on the value as it was.
    QCOMPARE(m_model->oldVolume(), halfway);
    slider->endDrag();
    QCOMPARE(slider->heightScale(), 1.0);
    QCOMPARE(m_settings->player_volume(), volume);
    // The committed position is the volume as a fraction: 75 gives 0.75.
    QCOMPARE(slider->committedProgress(), volume / 100);
    // Editing turns on once at the start and off once at the end, with no change in between.
    QCOMPARE(editing.count(), 2);
    QCOMPARE(editing.at(0).at(0).toBool(), true);
    QCOMPARE(editing.at(1).at(0).toBool(), false);
}

void VolumeTest::dragWithoutWidthWritesNoNumberThatIsNone_data()
{
    QTest::addColumn<double>("translation");
    QTest::addColumn<double>("width");

    // Zero, negative and not-a-number widths must all leave the volume at its starting 50.
    QTest::newRow("no width, moved") << 30.0 << 0.0;
    QTest::newRow("no width, not moved") << 0.0 << 0.0;
    QTest::newRow("negative width") << 30.0 << -10.0;
    QTest::newRow("width not a number") << 30.0 << std::nan("");
}

void VolumeTest::dragWithoutWidthWritesNoNumberThatIsNone()
{
    QFETCH(double, translation);
    QFETCH(double, width);

    CapsuleSlider *slider = m_model->slider();
    slider->beginDrag();
    slider->dragTo(translation, width);
    slider->endDrag();
    QVERIFY(std::isfinite(m_settings->player_volume()));
    QCOMPARE(m_settings->player_volume(), 50.0);
    // The stored file holds the number too.
    RadioUserDefaults reread(*m_store);
    QCOMPARE(reread.player_volume(), 50.0);
}

void VolumeTest::pressWithoutMovementChangesNothing()
{
    CapsuleSlider *slider = m_model->slider();
    QSignalSpy active(slider, &CapsuleSlider::activeChanged);
    slider->beginDrag();
    QVERIFY(slider->isActive());
    slider->endDrag();
    QVERIFY(!slider->isActive());
    // Pressing and releasing toggle the active state twice while the volume stays 50.
    QCOMPARE(active.count(), 2);
    QCOMPARE(m_settings->player_volume(), 50.0);
}

void VolumeTest::overshootIsNotCarriedIntoTheNextDrag()
{
    CapsuleSlider *slider = m_model->slider();
    slider->beginDrag();
    // 50 + 400 = 450 is clamped to 100 and committed as 1.0.
    slider->dragTo(400, 100); // far beyond the right end
    slider->endDrag();
    QCOMPARE(slider->committedProgress(), 1.0);
    slider->beginDrag();
    // The next drag starts from the committed 1.0, not from the unclamped 450, so -10 out of 100
    // gives 90.
    slider->dragTo(-10, 100);
    slider->endDrag();
    QCOMPARE(m_settings->player_volume(), 90.0);
}

void VolumeTest::outsideChangesMoveTheTrackOnlyWhileIdle()
{
    CapsuleSlider *slider = m_model->slider();
    m_settings->setPlayer_volume(20);
    // While idle, an outside write of 20 moves the track to 0.2.
    QCOMPARE(slider->progress(), 0.2);

    slider->beginDrag();
    slider->dragTo(10, 100);
    // The drag counts from 0.2: 20 + 10 = 30.
    QCOMPARE(slider->progress(), 0.3);
    m_settings->setPlayer_volume(80); // from elsewhere, during the drag
    QCOMPARE(slider->progress(), 0.3);
    slider->endDrag();
    // Ending the drag writes the dragged 30 over the outside 80.
    QCOMPARE(m_settings->player_volume(), 30.0);
}

void VolumeTest::speakersBounceAtTheLimits()
{
    CapsuleSlider *slider = m_model->slider();
    slider->beginDrag();
    // 50 - 40 = 10 is still above the limit, so nothing bounces.
    slider->dragTo(-40, 100);
    QCOMPARE(m_model->minimumBounces(), 0);
    slider->dragTo(-60, 100); // reaches 0
    QVERIFY(m_model->atMinimum());
    QCOMPARE(m_model->minimumBounces(), 1);
    slider->dragTo(-80, 100); // 0 again, from 0: the flag turns off and bounces once more
    QVERIFY(!m_model->atMinimum());
    QCOMPARE(m_model->minimumBounces(), 2);
    slider->endDrag();
    // At volume 0 no wave is lit.
    QCOMPARE(m_model->litWaves(), 0);

    slider->beginDrag();
    // From 0, a full width to the right gives 100, full level and all three waves.
    slider->dragTo(100, 100); // reaches 100
    QVERIFY(m_model->atMaximum());
    QCOMPARE(m_model->maximumBounces(), 1);
    QCOMPARE(m_model->level(), 1.0);
    QCOMPARE(m_model->litWaves(), 3);
    slider->endDrag();
}

void VolumeTest::comingOnScreenAtTheTopDoesNotBounce()
{
    // The model is made after the volume is already 100, so it starts at the top without having
    // moved there.
    m_settings->setPlayer_volume(100);
    VolumeControlModel model(m_settings.get());
    model.appear(); // the old volume starts at the system volume, 0
    QVERIFY(model.atMaximum());
    QCOMPARE(model.maximumBounces(), 0);
    QCOMPARE(model.slider()->progress(), 1.0);
}

void VolumeTest::wavesByLevel_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("waves");

    // Per these rows: 0 and not-a-number light no wave, any level above 0 up to a third lights
    // one, a half two, and 0.7 up to full three.
    QTest::newRow("silent") << 0.0 << 0;
    QTest::newRow("a little") << 0.01 << 1;
    QTest::newRow("a third") << 1.0 / 3 << 1;
    QTest::newRow("half") << 0.5 << 2;
    QTest::newRow("two thirds and more") << 0.7 << 3;
    QTest::newRow("full") << 1.0 << 3;
    QTest::newRow("not a number") << std::nan("") << 0;
}

void VolumeTest::wavesByLevel()
{
    QFETCH(double, level);
    QFETCH(int, waves);
    QCOMPARE(VolumeControlModel::wavesFor(level), waves);
}

QTEST_GUILESS_MAIN(VolumeTest)
#include "tst_ui_volume.moc"
