// The colour scheme: the desktop portal's "color-scheme" read over a private session bus (a fake
// portal answers), followed through its change signal, and the theme's choice by setting.

#include "app/views/models/systemcolorscheme.h"
#include "app/views/models/theme.h"
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "tests/support/testenvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The fake portal registers under this name and path, so SystemColorScheme looks for it where it
// would look for a real portal.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The settings part of a desktop portal, answering as older portals do (the value wrapped twice).
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // The color-scheme number Read answers with, in the portal's coding: 0 is no preference, 1 is
    // prefer dark and 2 is prefer light, the meanings portalValues_data checks.
    uint scheme = 0;

public slots:
    // ExportAllSlots turns this slot into a D-Bus method, so its name and argument types must
    // match the portal's Settings.Read.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
            return QDBusVariant(QString());
        }
        // A variant holding a variant holding the number, which is the "wrapped twice" shape the
        // reader must unwrap to its innermost value.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

// Sends SettingChanged from the portal's path with no destination, so any connection watching for
// it receives it. The value is wrapped once, as the signal's own variant argument.
void announce(const QDBusConnection &bus, uint scheme)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        portalPath, QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(scheme));
    bus.send(signal);
}

} // namespace

class ThemeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void portalValues_data();
    void portalValues();
    void withoutPortalTheLookIsLight();
    void followsThePortalAndItsChanges();
    void themeFollowsTheSetting_data();
    void themeFollowsTheSetting();
    void contrastRatio_data();
    void contrastRatio();
    void dialogTextsRead_data();
    void dialogTextsRead();

private:
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    // Holds the settings files. Each test names its own file here, so a style stored by one test
    // cannot leak into another.
    QTemporaryDir m_dir;
};

void ThemeTest::initTestCase()
{
    m_home = std::make_unique<TestSupport::IsolatedHome>();
    // A failure in initTestCase skips all the tests, so a missing session bus is reported once.
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void ThemeTest::portalValues_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("expected"); // -1: not a value

    // Of the plain numbers only 1 means dark. Both 2 and 0 read as light.
    QTest::newRow("prefer dark") << QVariant(1u) << 1;
    QTest::newRow("prefer light") << QVariant(2u) << 0;
    QTest::newRow("no preference") << QVariant(0u) << 0;
    QTest::newRow("wrapped once") << QVariant::fromValue(QDBusVariant(1u)) << 1;
    QTest::newRow("wrapped twice") << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u))))
                                   << 1;
    // A text or an empty variant is not a scheme at all, so the reader returns no value rather
    // than light.
    QTest::newRow("text") << QVariant(QStringLiteral("dark")) << -1;
    QTest::newRow("nothing") << QVariant() << -1;
}

void ThemeTest::portalValues()
{
    QFETCH(QVariant, value);
    QFETCH(int, expected);
    const std::optional<bool> dark = SystemColorScheme::prefersDarkFromPortalValue(value);
    QCOMPARE(dark.has_value(), expected >= 0);
    if (dark)
        QCOMPARE(*dark, expected == 1);
}

void ThemeTest::withoutPortalTheLookIsLight()
{
    // No portal may be on the bus, or the scheme could read a real answer. The fake portal is
    // registered only in the next test and is removed at its end.
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(portalService));
    SystemColorScheme scheme(QDBusConnection::sessionBus());
    QSignalSpy changes(&scheme, &SystemColorScheme::prefersDarkChanged);
    // Waiting 300 ms with no change shows that no late answer turns the look dark.
    QVERIFY(!changes.wait(300));
    QVERIFY(!scheme.prefersDark());
}

void ThemeTest::followsThePortalAndItsChanges()
{
    // A second, named connection owns the portal's name, so the scheme on the default session
    // connection reaches it across the bus, as it would reach another program.
    QDBusConnection portalBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    FakePortal portal;
    portal.scheme = 1;
    QVERIFY(portalBus.registerObject(portalPath, &portal, QDBusConnection::ExportAllSlots));
    QVERIFY(portalBus.registerService(portalService));

    SystemColorScheme scheme(QDBusConnection::sessionBus());
    // The first reading is polled for rather than checked at once, because it may arrive after
    // construction. portal.scheme is 1, so the result is dark.
    QTRY_VERIFY_WITH_TIMEOUT(scheme.prefersDark(), 5000);

    // The spy starts after the first reading, so each wait counts only a change that announce
    // caused.
    QSignalSpy changes(&scheme, &SystemColorScheme::prefersDarkChanged);
    // 2 is prefer light, so the look changes from dark to light and the signal fires. Announcing 1
    // then turns it back.
    announce(portalBus, 2);
    QVERIFY(changes.wait(5000));
    QVERIFY(!scheme.prefersDark());
    announce(portalBus, 1);
    QVERIFY(changes.wait(5000));
    QVERIFY(scheme.prefersDark());

    // A theme on the "system" style follows the portal; forced styles do not.
    UserDefaultsStore store(m_dir.filePath(QStringLiteral("portal.json")));
    RadioUserDefaults settings(store);
    settings.setInterface_style(RadioUserDefaults::InterfaceStyle::system);
    // The theme is made while the portal says dark (1), so the system style starts dark.
    Theme theme(&settings, &scheme);
    QVERIFY(theme.isDark());
    settings.setInterface_style(RadioUserDefaults::InterfaceStyle::light);
    QVERIFY(!theme.isDark());
    settings.setInterface_style(RadioUserDefaults::InterfaceStyle::system);
    // Only the signal tells the scheme about 0 (no preference), and the theme must follow it to
    // light within 5 s.
    announce(portalBus, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!theme.isDark(), 5000);

    // Giving back the name and path and closing the named connection leaves no portal on the bus
    // for the tests after this one.
    portalBus.unregisterService(portalService);
    portalBus.unregisterObject(portalPath);
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
}

void ThemeTest::themeFollowsTheSetting_data()
{
    QTest::addColumn<RadioUserDefaults::InterfaceStyle>("style");
    QTest::addColumn<bool>("dark");

    // Without a portal the desktop counts as light (a dark desktop is covered above).
    QTest::newRow("dark") << RadioUserDefaults::InterfaceStyle::dark << true;
    QTest::newRow("light") << RadioUserDefaults::InterfaceStyle::light << false;
    QTest::newRow("system") << RadioUserDefaults::InterfaceStyle::system << false;
}

void ThemeTest::themeFollowsTheSetting()
{
    QFETCH(RadioUserDefaults::InterfaceStyle, style);
    QFETCH(bool, dark);

    UserDefaultsStore store(m_dir.filePath(QStringLiteral("style.json")));
    RadioUserDefaults settings(store);
    settings.setInterface_style(style);
    // A connection under a name that was never opened is not connected, so the scheme has no
    // portal to ask and the system row gives light.
    SystemColorScheme scheme(QDBusConnection(QStringLiteral("no bus")));
    Theme theme(&settings, &scheme);
    QCOMPARE(theme.isDark(), dark);
    QVERIFY(theme.primary() != theme.background());
    // Text stands out from the background in both schemes.
    QVERIFY(qAbs(theme.primary().lightness() - theme.background().lightness()) > 150);
    QCOMPARE(theme.font(12, true).pixelSize(), 12);
    QVERIFY(theme.font(12, true).bold());
    // withAlpha scales the colour's own alpha: 128 × 0.5 = 64, rather than setting a new alpha of
    // 0.5 × 255.
    QCOMPARE(theme.withAlpha(QColor(0, 0, 0, 128), 0.5).alpha(), 64);
    // Last.fm's red name reads on the window and on cards (4.5:1 at least).
    for (const QColor &background : {theme.background(), theme.textBackground()}) {
        const double contrast = Theme::contrastRatio(theme.lastFm(), background);
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
    }
}

void ThemeTest::contrastRatio_data()
{
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("second");
    QTest::addColumn<double>("expected");

    // 21 is the top of the scale: black on white gives (1 + 0.05) / (0 + 0.05) under the WCAG
    // relative-luminance formula. The swapped row shows that the order of the arguments does not
    // matter.
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
    // Equal colours give 1, the bottom of the scale.
    QTest::newRow("same grey") << QColor(0x77, 0x77, 0x77) << QColor(0x77, 0x77, 0x77) << 1.0;
    // Last.fm's own red on the dark window: too faint, the reason for a lighter red there.
    QTest::newRow("brand red on dark") << QColor(0xD5, 0x10, 0x07) << QColor(0x2A, 0x2A, 0x2C) << 2.67;
}

void ThemeTest::contrastRatio()
{
    QFETCH(QColor, first);
    QFETCH(QColor, second);
    QFETCH(double, expected);
    // The expected values are given to two decimals, so a difference under 0.01 counts as equal.
    // The actual ratio is printed when the check fails.
    QVERIFY2(qAbs(Theme::contrastRatio(first, second) - expected) < 0.01,
             qPrintable(QString::number(Theme::contrastRatio(first, second))));
}

void ThemeTest::dialogTextsRead_data()
{
    QTest::addColumn<RadioUserDefaults::InterfaceStyle>("style");
    QTest::addColumn<int>("text");
    QTest::addColumn<int>("background");
    // How much of the selection colour is laid over the background (a list's current row).
    QTest::addColumn<double>("selectionTint");

    // The pairs Qt's own file dialog draws: its window, the file list, its current row (also
    // pressed), the folder bar's buttons, the name field and its placeholder, tool tips.
    const QList<std::tuple<const char *, QPalette::ColorRole, QPalette::ColorRole, double>> pairs{
        {"window text", QPalette::WindowText, QPalette::Window, 0.0},
        {"list text", QPalette::Text, QPalette::Base, 0.0},
        {"list text on a light row", QPalette::Text, QPalette::Light, 0.0},
        {"list text on alternate rows", QPalette::Text, QPalette::AlternateBase, 0.0},
        {"current row", QPalette::HighlightedText, QPalette::Light, 0.15},
        {"current row pressed", QPalette::HighlightedText, QPalette::Midlight, 0.15},
        {"button text", QPalette::ButtonText, QPalette::Button, 0.0},
        {"placeholder", QPalette::PlaceholderText, QPalette::Base, 0.0},
        {"tool tip", QPalette::ToolTipText, QPalette::ToolTipBase, 0.0},
        {"link", QPalette::Link, QPalette::Base, 0.0},
    };
    // Each of the 10 pairs is made for both forced styles, giving 20 rows named like "dark, tool
    // tip".
    for (const auto style : {RadioUserDefaults::InterfaceStyle::light, RadioUserDefaults::InterfaceStyle::dark}) {
        for (const auto &[name, text, background, tint] : pairs) {
            QTest::addRow("%s, %s", style == RadioUserDefaults::InterfaceStyle::dark ? "dark" : "light", name)
                << style << int(text) << int(background) << tint;
        }
    }
}

// Every text of the logo picker's dialog reads (4.5:1 at least), in the active window and in an
// inactive one.
void ThemeTest::dialogTextsRead()
{
    QFETCH(RadioUserDefaults::InterfaceStyle, style);
    QFETCH(int, text);
    QFETCH(int, background);
    QFETCH(double, selectionTint);

    UserDefaultsStore store(m_dir.filePath(QStringLiteral("dialog.json")));
    RadioUserDefaults settings(store);
    settings.setInterface_style(style);
    SystemColorScheme scheme(QDBusConnection(QStringLiteral("no bus")));
    Theme theme(&settings, &scheme);
    const QPalette palette = theme.dialogPalette();
    // The inactive group is checked too, since the dialog draws with it when another window is in
    // front.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor ink = palette.color(group, QPalette::ColorRole(text));
        // The background is first blended with Highlight by the row's tint. At 0.0 it stays the
        // plain background, and at 0.15 it is a current row.
        const QColor behind = theme.over(palette.color(group, QPalette::ColorRole(background)),
                                         palette.color(group, QPalette::Highlight), selectionTint);
        const double contrast = Theme::contrastRatio(ink, behind);
        QVERIFY2(contrast >= 4.5,
                 qPrintable(QStringLiteral("%1 on %2: %3").arg(ink.name(), behind.name()).arg(contrast)));
    }
}

QTEST_GUILESS_MAIN(ThemeTest)
#include "tst_views_theme.moc"
