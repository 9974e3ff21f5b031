// The equaliser screen in QML, in the main view: it loads without a warning in both sizes, both
// styles and both preset forms; a click on a band, a chip, the context menu with its rename form,
// and the keyboard reach the model; without an equaliser only the note shows.

#include "app/views/models/mainviewmodel.h"
#include "app/views/registerviews.h"
#include "data/settings/radiouserdefaults.h"
#include "data/store/equsermodel.h"
#include "data/store/modelcontainer.h"
#include "data/util/localization.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "playback/eq/eqmanager.h"
#include "tests/support/capturedwarnings.h"
#include "tests/support/fakeplayer.h"
#include "tests/support/hostedmainview.h"
#include "tests/support/languagetables.h"
#include "tests/support/testenvironment.h"
#include "tools/pellarin-snapshot/renderer/mainviewsnapshot.h"
#include "ui/player/models/equalizerviewmodel.h"

#include <QFontMetricsF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <limits>

using TestSupport::CapturedWarnings;
using TestSupport::settle;

namespace {

// The main view on the equaliser tab.
struct HostedView : TestSupport::HostedMainView
{
    // Loads the hosted main view already on the equaliser tab; the tests treat a false result as a
    // failed load and stop there.
    bool load(QQmlEngine &engine) { return HostedMainView::load(engine, MainViewModel::Equalizer); }
    // The view model the QML made for the screen, found by type among all of the root item's
    // descendants, because findChild searches recursively by default.
    EqualizerViewModel *screen() const { return root->findChild<EqualizerViewModel *>(); }
};

} // namespace

// The QML engine, the media remote and both fake engines live for the whole run, while init()
// gives every test a fresh store in its own temporary folder and fresh player and equaliser
// managers to go with it.
class EqualizerScreenQmlTest : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain before it creates the application object, which is why software
    // rendering is chosen here rather than in initTestCase.
    static void initMain() { MainViewSnapshot::useSoftwareRendering(); }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::IsolatedHome>();
        // Every test in the run sees this loopback backend address on port 9, because it is set
        // before any view or engine is made.
        qputenv("PELLARIN_BACKEND_URL", "http://127.0.0.1:9");
        registerPellarinViews();
        m_remote = std::make_unique<MediaRemote>(QStringLiteral("pellarin_eqqmltest"));
        m_engine = std::make_unique<FakePlayer>(QStringLiteral("bass"));
        m_mediaEngine = std::make_unique<FakePlayer>(QStringLiteral("media"), std::make_shared<QStringList>(), false);
        // The registered factories capture this and hand out the fixtures' own fakes, so they stay
        // valid only while the unique_ptrs below hold them; cbPlayer is the engine with an
        // equaliser, and frPlayer is the one for which the screen shows only its note.
        PlayerRegistry::registerEngine(TypePlayer::cbPlayer, [this] { return m_engine.get(); });
        PlayerRegistry::registerEngine(TypePlayer::frPlayer, [this] { return m_mediaEngine.get(); });
        m_qml = std::make_unique<QQmlEngine>();
        preparePellarinEngine(*m_qml);
        // Warnings are collected from here on, so each test can load the view and then require the
        // list to be empty; init() clears the list before every test.
        CapturedWarnings::install();
    }

    void cleanupTestCase()
    {
        CapturedWarnings::uninstall();
        // Clears the static dependencies, which still point at the managers of the last test,
        // before the QML engine that used them is destroyed.
        EqualizerViewModel::setQmlDependencies({});
        m_qml.reset();
    }

    void init()
    {
        // The shared settings outlive each test, so the engine type and the chip form that tests
        // change are put back here first.
        RadioUserDefaults::shared()->setType_player(TypePlayer::cbPlayer);
        RadioUserDefaults::shared()->setDisplay_eq_as_row(false);
        m_storeDir = std::make_unique<QTemporaryDir>();
        // Each test gets an empty store of its own, so the counts of own presets checked below
        // always start from zero.
        m_store = std::move(ModelContainer::open(m_storeDir->filePath(QStringLiteral("eq.sqlite"))).value());
        // Needs m_store, so it must run after the store is opened; it rebuilds the managers and
        // hands them to the view models.
        useEngineOfTheSettings();
        // Drops any warnings raised while setting up, so that each test only sees its own.
        CapturedWarnings::list().clear();
    }

    void cleanup()
    {
        // The equaliser goes first, because it holds the player and the store's context, then the
        // player, and the store goes last.
        m_equalizer.reset();
        m_player.reset();
        m_store.reset();
    }

    // Each size and style gives three rows: chips, rows, and the engine without an equaliser, so
    // two sizes make twelve rows.
    void loadsWithoutWarnings_data()
    {
        QTest::addColumn<RadioUserDefaults::SizesPlayer>("size");
        QTest::addColumn<RadioUserDefaults::InterfaceStyle>("style");
        QTest::addColumn<bool>("rows");
        QTest::addColumn<TypePlayer>("engine");
        for (const auto size : RadioUserDefaults::allSizesPlayer()) {
            for (const auto style : {RadioUserDefaults::InterfaceStyle::light, RadioUserDefaults::InterfaceStyle::dark}) {
                const QString name = RadioUserDefaults::caseString(size) + QLatin1Char(' ') +
                                     RadioUserDefaults::caseString(style);
                QTest::newRow(qPrintable(name + " chips")) << size << style << false << TypePlayer::cbPlayer;
                QTest::newRow(qPrintable(name + " rows")) << size << style << true << TypePlayer::cbPlayer;
                QTest::newRow(qPrintable(name + " no equaliser")) << size << style << false << TypePlayer::frPlayer;
            }
        }
    }

    void loadsWithoutWarnings()
    {
        QFETCH(RadioUserDefaults::SizesPlayer, size);
        QFETCH(RadioUserDefaults::InterfaceStyle, style);
        QFETCH(bool, rows);
        QFETCH(TypePlayer, engine);
        RadioUserDefaults *settings = RadioUserDefaults::shared();
        settings->setSize_player(size);
        settings->setInterface_style(style);
        settings->setDisplay_eq_as_row(rows);
        settings->setType_player(engine);
        // The engine type has just changed, so the managers are rebuilt against it before the view
        // loads.
        useEngineOfTheSettings();
        // One own preset and the built-in presset12 in force mean both kinds of chip exist, so
        // userPreset0 and systemPreset21 can be found below.
        ownPreset(QStringLiteral("Evening"), QList<float>(12, 2));
        m_equalizer->setEq(EQPresset::system(EQPresets::presset12));

        HostedView view;
        QVERIFY(view.load(*m_qml));
        QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
        const bool available = engine != TypePlayer::frPlayer;
        QCOMPARE(view.find(QStringLiteral("bandPanel")) != nullptr, available);
        QCOMPARE(view.find(QStringLiteral("equalizerUnavailable")) != nullptr, !available);
        if (available) {
            QVERIFY(view.find(QStringLiteral("band11")));
            QVERIFY(view.find(QStringLiteral("userPreset0")));
            QVERIFY(view.find(QStringLiteral("systemPreset21")));
        }
        // init() puts back only the engine type and the chip form, so size and style are restored
        // here for the tests that follow.
        settings->setSize_player(RadioUserDefaults::SizesPlayer::large);
        settings->setInterface_style(RadioUserDefaults::InterfaceStyle::light);
    }

    void clickingABandEditsThePreset()
    {
        HostedView view;
        QVERIFY(view.load(*m_qml));
        QQuickItem *band = view.find(QStringLiteral("band3"));
        QVERIFY(band);
        // The band's height divided into twelve steps; a click at 3 * step is expected to give
        // level 0.8, which the engine receives as 9 dB on band 3.
        const double step = band->height() / 12;
        // Two steps below the top of the track.
        QTest::mouseClick(&view.window, Qt::LeftButton, Qt::NoModifier, view.at(band, {band->width() / 2, 3 * step}));
        settle();
        QCOMPARE(view.screen()->levels().at(3), 1.0 - 2.0 / 10);
        // The store started empty, so this one record is the own preset that editing a band made.
        QCOMPARE(m_store->mainContext().fetch<EQUserModel>().value().size(), 1);
        QCOMPARE(m_engine->lastGains().at(3), 9.0f);

        // A drag on the thumb to the middle of the track ends on exactly 0 dB.
        QQuickItem *thumb = nullptr;
        // Only the band's direct children are searched, and the last one named bandThumb wins.
        for (QQuickItem *child : band->childItems()) {
            if (child->objectName() == QLatin1String("bandThumb"))
                thumb = child;
        }
        QVERIFY(thumb);
        const QPoint start = view.centreOf(thumb);
        // Two pixels below the band's vertical middle; the level must still end on exactly 0.5
        // once the mouse is released.
        const QPoint middle = view.at(band, {band->width() / 2, band->height() / 2 + 2});
        QTest::mousePress(&view.window, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(&view.window, QPoint(start.x(), (start.y() + middle.y()) / 2));
        QTest::mouseMove(&view.window, middle);
        // While the button is still down, the level at the middle is not yet 0.5; only the release
        // lands it on 0.5.
        QVERIFY(view.screen()->levels().at(3) != 0.5);
        QTest::mouseRelease(&view.window, Qt::LeftButton, Qt::NoModifier, middle);
        settle();
        QCOMPARE(view.screen()->levels().at(3), 0.5);
        // Still one record: the drag edits the own preset that the click made instead of adding a
        // second one.
        QCOMPARE(m_store->mainContext().fetch<EQUserModel>().value().size(), 1);
    }

    void keyboardMovesABand()
    {
        HostedView view;
        QVERIFY(view.load(*m_qml));
        QQuickItem *band = view.find(QStringLiteral("band0"));
        // Key presses only reach the band while it has active focus.
        band->forceActiveFocus();
        QTest::keyClick(&view.window, Qt::Key_Up);
        QTest::keyClick(&view.window, Qt::Key_Up);
        settle();
        // Two presses of Up make the first label +2, and one Down then makes it +1, so each press
        // moves the band one step.
        QCOMPARE(view.screen()->gainLabels().first(), QStringLiteral("+2"));
        QTest::keyClick(&view.window, Qt::Key_Down);
        settle();
        QCOMPARE(view.screen()->gainLabels().first(), QStringLiteral("+1"));
    }

    void clickingAChipPicksItsPreset()
    {
        HostedView view;
        QVERIFY(view.load(*m_qml));
        QQuickItem *acoustic = view.find(QStringLiteral("systemPreset1"));
        QVERIFY(acoustic);
        view.click(acoustic);
        // systemPreset1 is presset01: picking it puts it in force, sends its gains unchanged to
        // the engine, and stores no own preset.
        QCOMPARE(m_equalizer->eq(), EQPresset::system(EQPresets::presset01));
        QCOMPARE(m_engine->lastGains(), EQPresets(EQPresets::presset01).gains());
        QCOMPARE(view.screen()->gainLabels().last(), QStringLiteral("+1.2"));
        QVERIFY(m_store->mainContext().fetch<EQUserModel>().value().isEmpty());
    }

    void renamingAndRemovingThroughTheContextMenu()
    {
        const EQUserModelPtr evening = ownPreset(QStringLiteral("Evening"), QList<float>(12, 2));
        m_equalizer->setEq(EQPresset::user(evening));
        HostedView view;
        QVERIFY(view.load(*m_qml));
        QQuickItem *chip = view.find(QStringLiteral("userPreset0"));
        QVERIFY(chip);

        // A built-in preset has no menu.
        view.click(view.find(QStringLiteral("systemPreset1")), Qt::RightButton);
        // No rename item appears for a built-in chip.
        QVERIFY(!view.find(QStringLiteral("renameItem")));
        // Puts the own preset back in force before its own menu is opened.
        m_equalizer->setEq(EQPresset::user(evening));

        view.click(chip, Qt::RightButton);
        QQuickItem *rename = view.find(QStringLiteral("renameItem"));
        QVERIFY(rename);
        view.click(rename);
        QQuickItem *field = view.find(QStringLiteral("renameField"));
        QVERIFY(field);
        QCOMPARE(field->property("text").toString(), QStringLiteral("Evening"));
        // Typing past 30 characters keeps the first 30.
        QTest::keyClick(&view.window, Qt::Key_A, Qt::ControlModifier);
        // 34 letters, a to z and then a to h; only the first 30 are kept.
        for (int i = 0; i < 34; ++i)
            QTest::keyClick(&view.window, char('a' + i % 26));
        settle();
        QCOMPARE(field->property("text").toString().size(), 30);
        view.click(view.find(QStringLiteral("renameSave")));
        // The saved record gets the cut name, and the form closes after saving.
        QCOMPARE(evening->name()->size(), 30);
        QVERIFY(!view.find(QStringLiteral("renameField")));

        view.click(chip, Qt::RightButton);
        view.click(view.find(QStringLiteral("removeItem")));
        settle();
        QVERIFY(m_store->mainContext().fetch<EQUserModel>().value().isEmpty());
        // Removing the preset in force leaves an empty EQPresset in force and takes its chip away.
        QCOMPARE(m_equalizer->eq(), EQPresset());
        QVERIFY(!view.find(QStringLiteral("userPreset0")));
        QVERIFY2(CapturedWarnings::list().isEmpty(), qPrintable(CapturedWarnings::text()));
    }

    void chipTitlesShowWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<RadioUserDefaults::SizesPlayer>("size");
        QTest::addColumn<RadioUserDefaults::InterfaceStyle>("style");
        // Two languages times every size and both styles.
        for (const char *language : {"en", "ru"}) {
            for (const auto size : RadioUserDefaults::allSizesPlayer()) {
                for (const auto style :
                     {RadioUserDefaults::InterfaceStyle::light, RadioUserDefaults::InterfaceStyle::dark}) {
                    QTest::addRow("%s %s %s", language, qPrintable(RadioUserDefaults::caseString(size)),
                                  qPrintable(RadioUserDefaults::caseString(style)))
                        << QString::fromLatin1(language) << size << style;
                }
            }
        }
    }

    // Every preset's chip shows its whole title: the built-in ones, and the listener's own made
    // from each of them by moving a band (the built-in title and "custom"). Nothing elided, no word
    // broken across lines, every line inside the chip, none of it smaller than 11 pixels.
    void chipTitlesShowWhole()
    {
        QFETCH(QString, language);
        QFETCH(RadioUserDefaults::SizesPlayer, size);
        QFETCH(RadioUserDefaults::InterfaceStyle, style);
        const TestSupport::LanguageTables texts(language);
        QVERIFY(texts.loaded());
        RadioUserDefaults *settings = RadioUserDefaults::shared();
        settings->setSize_player(size);
        settings->setInterface_style(style);
        // The guard puts size and style back even when a QVERIFY below leaves the test early.
        const auto restore = qScopeGuard([settings] {
            settings->setSize_player(RadioUserDefaults::SizesPlayer::large);
            settings->setInterface_style(RadioUserDefaults::InterfaceStyle::light);
        });

        const QList<EQPresets> builtIn = EQPresets::allCases();
        // One own preset per built-in, titled with the built-in title followed by the localised
        // word "custom".
        for (const EQPresets preset : builtIn)
            ownPreset(preset.title() + QLatin1Char(' ') + localized("custom"), preset.gains());

        HostedView view;
        QVERIFY(view.load(*m_qml));
        QStringList cut;
        int chips = 0;
        // Rows below builtIn.size() are own chips, userPreset0 and up, and the rest are the
        // built-in chips, systemPreset0 and up.
        for (int row = 0; row < 2 * builtIn.size(); ++row) {
            const bool own = row < builtIn.size();
            // Chips scrolled out of sight must be checked too, so hidden items are searched as
            // well.
            QQuickItem *chip = view.findEvenHidden(own ? QStringLiteral("userPreset%1").arg(row)
                                                       : QStringLiteral("systemPreset%1").arg(row - builtIn.size()));
            // Stops at the first chip that is missing; the count check after the loop then fails.
            if (!chip)
                break;
            ++chips;
            QQuickItem *title = HostedView::findIn(chip, QStringLiteral("chipTitle"));
            QVERIFY(title);
            const QString text = title->property("text").toString();
            const int pixels = shownPixelSize(title);
            // Words are measured at the size actually drawn, which can be smaller than the font's
            // own size.
            QFont font = title->property("font").value<QFont>();
            font.setPixelSize(pixels);
            const QFontMetricsF metrics(font);
            const bool elided = title->property("truncated").toBool();
            const QStringList words = text.split(QLatin1Char(' '));
            const bool wordTooWide = std::any_of(words.cbegin(), words.cend(), [&](const QString &word) {
                // Half a pixel of slack allows for rounding.
                return metrics.horizontalAdvance(word) > title->width() + 0.5;
            });
            const bool overflows = title->property("contentHeight").toReal() > title->height() + 0.5 ||
                                   title->property("contentWidth").toReal() > title->width() + 0.5;
            // The title's box, in the chip's own coordinates, must lie inside the chip.
            const QRectF bounds = title->mapRectToItem(chip, QRectF(0, 0, title->width(), title->height()));
            const bool outside = !QRectF(0, 0, chip->width(), chip->height()).contains(bounds);
            // Failures are collected rather than stopping at the first one, so the message lists
            // every cut title with its size, line count and box.
            if (elided || wordTooWide || overflows || outside || pixels < 11)
                cut << QStringLiteral("%1 (%2 px, %3 lines in %4 x %5)")
                           .arg(text)
                           .arg(pixels)
                           .arg(title->property("lineCount").toInt())
                           .arg(title->width())
                           .arg(title->height());
        }
        QCOMPARE(chips, 2 * builtIn.size());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
    }

private:
    // The pixel size a text item draws at, which a text fitted to its box may have made smaller
    // than its font's: the size whose line height its lines take.
    static int shownPixelSize(QQuickItem *text)
    {
        // The height of one line: contentHeight divided by lineCount, with the divisor kept at one
        // or more.
        const double perLine =
            text->property("contentHeight").toReal() / std::max(1, text->property("lineCount").toInt());
        QFont font = text->property("font").value<QFont>();
        int closest = font.pixelSize();
        double closestDistance = std::numeric_limits<double>::max();
        // Tries each size from the font's own size down to 6 and keeps the one whose line height
        // is nearest perLine; a tie keeps the larger size. A font sized in points has pixelSize()
        // of -1, so the loop does not run and -1 is returned.
        for (int pixels = font.pixelSize(); pixels >= 6; --pixels) {
            font.setPixelSize(pixels);
            const double distance = std::abs(QFontMetricsF(font).height() - perLine);
            if (distance < closestDistance) {
                closest = pixels;
                closestDistance = distance;
            }
        }
        return closest;
    }

    void useEngineOfTheSettings()
    {
        // The old equaliser holds a pointer to the old player, so it is destroyed before that
        // player is replaced.
        m_equalizer.reset();
        // Whatever the station, the player's gain source returns twelve zeros.
        m_player = std::make_unique<PlayerManager>(PlayerManager::Dependencies{
            m_remote.get(), [](const RadioItemPtr &, const std::optional<QString> &) { return QList<float>(12, 0); }});
        m_equalizer = std::make_unique<EQManager>(m_store->mainContext(), RadioUserDefaults::shared(), m_player.get());
        // Lets queued work from the new managers finish before the view models are given them.
        settle();
        EqualizerViewModel::setQmlDependencies(
            {m_equalizer.get(), m_player.get(), RadioUserDefaults::shared(), &m_store->mainContext()});
    }

    EQUserModelPtr ownPreset(const QString &name, const QList<float> &gains)
    {
        // The second constructor argument is 0; the result of save is cast to void and not
        // checked.
        auto record = std::make_shared<EQUserModel>(name, 0, gains);
        m_store->mainContext().insert(record);
        (void)m_store->mainContext().save();
        // The record is shared with the store, so tests can read it afterwards, as the rename test
        // does with its name.
        return record;
    }

    // Members are destroyed in reverse order, so the equaliser goes before the player, the store
    // and the engines, and the isolated home goes last.
    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<MediaRemote> m_remote;
    std::unique_ptr<FakePlayer> m_engine;
    std::unique_ptr<FakePlayer> m_mediaEngine;
    std::unique_ptr<QQmlEngine> m_qml;
    std::unique_ptr<QTemporaryDir> m_storeDir;
    std::unique_ptr<ModelContainer> m_store;
    std::unique_ptr<PlayerManager> m_player;
    std::unique_ptr<EQManager> m_equalizer;
};

QTEST_MAIN(EqualizerScreenQmlTest)
#include "tst_ui_equalizer_screen.moc"
