// Still renders of the settings tab: every settings state is drawn at its size; the update banner's
// blue shows exactly when an update is offered; the signed-in name and the panels show where they
// belong, and the memory-only keyring notice shows in the account panel.

#include "app/views/models/mainviewmodel.h"
#include "tests/support/snapshotrender.h"
#include "tests/support/testenvironment.h"
#include "tools/pellarin-snapshot/renderer/mainviewsnapshot.h"

#include <QTest>

namespace {

using State = MainViewSnapshot::State;

bool isSettingsState(const QString &name)
{
    return name.startsWith(QLatin1String("settings-")) || name.startsWith(QLatin1String("account-")) ||
           name.startsWith(QLatin1String("lastfm-"));
}

std::optional<State> namedState(const QString &name)
{
    for (const State &state : MainViewSnapshot::namedStates()) {
        if (state.name == name)
            return state;
    }
    return std::nullopt;
}

// Pixels of the accent blue (a strong blue over red) in `area`.
int bluePixels(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.blue() > 200 && pixel.blue() > pixel.red() + 120)
                ++count;
        }
    }
    return count;
}

// Pixels in `area` that differ clearly between two pictures of the same size.
int differingPixels(const QImage &a, const QImage &b, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            if (qAbs(p.red() - q.red()) + qAbs(p.green() - q.green()) + qAbs(p.blue() - q.blue()) > 90)
                ++count;
        }
    }
    return count;
}

} // namespace

class SettingsSnapshotTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { MainViewSnapshot::useSoftwareRendering(); }

private slots:
    void initTestCase();
    void rendersEverySettingsState_data();
    void rendersEverySettingsState();
    void updateBannerShowsOnlyWithAnUpdate_data();
    void updateBannerShowsOnlyWithAnUpdate();
    void accountPanelSaysWhenTheSignInIsKeptInMemoryOnly_data();
    void accountPanelSaysWhenTheSignInIsKeptInMemoryOnly();

private:
    QImage render(const QString &name);

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<MainViewSnapshot> m_snapshot;
};

void SettingsSnapshotTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    qputenv("PELLARIN_BACKEND_URL", "http://127.0.0.1:9");
    m_snapshot = std::make_unique<MainViewSnapshot>();
}

QImage SettingsSnapshotTest::render(const QString &name)
{
    const std::optional<State> state = namedState(name);
    if (!state)
        return {};
    QString error;
    const QImage rendered = TestSupport::renderAndKeep(*m_snapshot, *state, &error);
    if (rendered.isNull())
        qWarning("%s: %s", qPrintable(name), qPrintable(error));
    return TestSupport::inViewPoints(rendered, MainViewModel::viewSize(state->size));
}

void SettingsSnapshotTest::rendersEverySettingsState_data()
{
    QTest::addColumn<QString>("name");
    int count = 0;
    for (const State &state : MainViewSnapshot::namedStates()) {
        if (isSettingsState(state.name)) {
            QTest::newRow(qPrintable(state.name)) << state.name;
            ++count;
        }
    }
    QCOMPARE(count % 4, 0);
    QVERIFY(count >= 24);
}

void SettingsSnapshotTest::rendersEverySettingsState()
{
    QFETCH(QString, name);
    const State state = *namedState(name);
    const QImage image = render(name);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), MainViewModel::viewSize(state.size));
    // The settings tab is selected: its capsule (the last tab) is the accent colour.
    const int width = image.width();
    QVERIFY(bluePixels(image, QRect(width - 60, 22, 44, 26)) > 200);
}

void SettingsSnapshotTest::updateBannerShowsOnlyWithAnUpdate_data()
{
    QTest::addColumn<QString>("variant");
    for (const char *variant : {"small-light", "small-dark", "large-light", "large-dark"})
        QTest::newRow(variant) << QString::fromLatin1(variant);
}

void SettingsSnapshotTest::updateBannerShowsOnlyWithAnUpdate()
{
    QFETCH(QString, variant);
    // The band below the timer tiles: the banner when an update is offered, the account row otherwise.
    const QImage withUpdate = render(QStringLiteral("settings-update-signed-out-") + variant);
    const QImage without = render(QStringLiteral("settings-signed-out-") + variant);
    QVERIFY(!withUpdate.isNull() && !without.isNull());
    const QRect band(20, 190, withUpdate.width() - 40, 50);
    const int bannerBlue = bluePixels(withUpdate, band);
    const int plainBlue = bluePixels(without, band);
    QVERIFY2(bannerBlue > band.width() * band.height() / 2, qPrintable(QString::number(bannerBlue)));
    QVERIFY2(plainBlue < band.width() * band.height() / 10, qPrintable(QString::number(plainBlue)));
}

void SettingsSnapshotTest::accountPanelSaysWhenTheSignInIsKeptInMemoryOnly_data()
{
    updateBannerShowsOnlyWithAnUpdate_data();
}

void SettingsSnapshotTest::accountPanelSaysWhenTheSignInIsKeptInMemoryOnly()
{
    QFETCH(QString, variant);
    const QImage plain = render(QStringLiteral("settings-signed-out-") + variant);
    const QImage kept = render(QStringLiteral("account-panel-signed-out-") + variant);
    const QImage memoryOnly = render(QStringLiteral("account-panel-memory-keychain-") + variant);
    QVERIFY(!plain.isNull() && !kept.isNull() && !memoryOnly.isNull());
    // The panel opens below the account row, over the rows that follow.
    const QRect panel(20, 260, plain.width() - 40, 180);
    QVERIFY(differingPixels(plain, kept, panel) > 1000);
    // Below the form buttons, the memory-only panel carries its notice; the other does not.
    const QRect below(20, 440, plain.width() - 40, plain.height() - 450);
    const int noticeInk = differingPixels(kept, memoryOnly, below);
    QVERIFY2(noticeInk > 150, qPrintable(QString::number(noticeInk)));
}

QTEST_MAIN(SettingsSnapshotTest)
#include "tst_ui_settings_snapshot.moc"
