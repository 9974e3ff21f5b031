// The equaliser screen's model on a store in a temporary folder, a real player controller and
// equaliser memory, and fake engines: how band moves edit the selection (a built-in preset is
// never changed, the listener's preset is rewritten), what picking, deleting and renaming do,
// what reaches the engine and the store, and when.

#include "data/settings/radiouserdefaults.h"
#include "data/store/equsermodel.h"
#include "data/store/modelcontainer.h"
#include "data/store/savedeqmodel.h"
#include "data/util/localization.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "playback/eq/eqmanager.h"
#include "tests/playback/core/playbacktestsupport.h"
#include "tests/support/fakeplayer.h"
#include "tests/support/testenvironment.h"
#include "ui/player/models/equalizerbandrules.h"
#include "ui/player/models/equalizerpresetlists.h"
#include "ui/player/models/equalizerviewmodel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using PlaybackTest::settle;

namespace {

// Maps each gain to the 0 to 1 position the screen reports in levels(), so tests compare against
// eqPositionForGain instead of restating it. As traced in this file, a position maps to position ×
// 30 − 15 dB, so 0.8 is +9 dB and 0.5 is 0 dB.
QList<double> positionsOf(const QList<float> &gains)
{
    QList<double> positions;
    for (const float gain : gains)
        positions.append(eqPositionForGain(gain));
    return positions;
}

// This overload does the same for the gains of a built-in preset.
QList<double> positionsOf(EQPresets preset)
{
    return positionsOf(preset.gains());
}

// The y of a tap that puts a 120-point band control at `position`.
double tapAt(double position)
{
    // On a 120-point control the track runs from y = 10 (top, position 1) to y = 110 (bottom,
    // position 0). So position 0.8 gives y = 30 and 0.5 gives y = 60.
    return 10 + 100 * (1 - position);
}

// The gains are taken by value, so the caller's list is left as it was. For example,
// withBand(twelve zeros, 3, 9) is a flat list with +9 dB on the fourth band.
QList<float> withBand(QList<float> gains, int band, float gain)
{
    gains[band] = gain;
    return gains;
}

} // namespace

// QTest picks up this overload for QCOMPARE on EQPresset, so a failed comparison prints "id
// (title)" for both sides. The string comes from QTest::toString, which QTest frees.
char *toString(const EQPresset &preset)
{
    return QTest::toString(preset.id() + QStringLiteral(" (") + preset.title() + QLatin1Char(')'));
}

// Each test gets a new temporary folder, store, player controller and equaliser memory from
// init(). The fake engines, the media remote and the engine registrations are made once in
// initTestCase() and live through every test.
class EqualizerScreenTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSupport::IsolatedHome> m_home;
    std::unique_ptr<MediaRemote> m_remote;
    // Registered for cbPlayer. Every "eq=" entry that gainsSent() inspects comes from its call
    // log.
    std::unique_ptr<FakePlayer> m_engine;
    // Registered for frPlayer. The availability tests switch to this engine through the settings
    // or a station's own choice.
    std::unique_ptr<FakePlayer> m_mediaEngine;
    std::unique_ptr<QTemporaryDir> m_storeDir;
    std::unique_ptr<ModelContainer> m_container;
    std::unique_ptr<PlayerManager> m_player;
    std::unique_ptr<EQManager> m_equalizer;

    // This is a shared instance that outlives each test, so init() resets the engine type and the
    // per-station saving before every test.
    RadioUserDefaults *settings() { return RadioUserDefaults::shared(); }
    ModelContext &context() { return m_container->mainContext(); }
    QString storePath() const { return m_storeDir->filePath(QStringLiteral("eq.sqlite")); }

    // The screen reads the preset in force when it is built, so tests call startWith() first and
    // then build the screen.
    std::unique_ptr<EqualizerViewModel> makeScreen()
    {
        return std::make_unique<EqualizerViewModel>(
            EqualizerViewModel::Dependencies{m_equalizer.get(), m_player.get(), settings(), &context()});
    }

    // The record is inserted with sort 0 and a timestamp minutesAgo in the past, which sets its
    // place in the newest-first list. It is saved at once. A failed save aborts the whole run
    // through qFatal rather than letting later counts mislead.
    EQUserModelPtr ownPreset(const QString &name, const QList<float> &gains, int minutesAgo = 0)
    {
        auto record = std::make_shared<EQUserModel>(name, 0, gains);
        record->setTimestamp(QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo));
        context().insert(record);
        if (!context().save().ok())
            qFatal("the test store cannot be written");
        return record;
    }

    // What another process would find in the store file right now, without a turn of the loop.
    QList<EQUserModelPtr> presetsOnDisk()
    {
        // This opens a second container on the same file, so only what has already been written is
        // seen. A failed open or fetch reads as no presets at all.
        auto reopened = ModelContainer::open(storePath());
        if (!reopened.ok())
            return {};
        return reopened.value()->mainContext().fetch<EQUserModel>().valueOr({});
    }

    // Reads through the live context, unlike presetsOnDisk(), so it also sees inserts that have
    // not yet been written.
    QList<EQUserModelPtr> presetsInStore() { return context().fetch<EQUserModel>().valueOr({}); }

    // The gains each call handed to the engine, in order.
    QStringList gainsSent() const { return m_engine->calls().filter(QStringLiteral("eq=")); }
    // Builds the engine log entry the tests expect: "eq=" followed by the gains as QString::number
    // joined by commas, so {9, 0} becomes "eq=9,0". It must match the fake engine's own format.
    static QString sent(const QList<float> &gains)
    {
        QStringList texts;
        for (const float gain : gains)
            texts.append(QString::number(gain));
        return QStringLiteral("eq=") + texts.join(QLatin1Char(','));
    }

    std::optional<QString> rememberedPresetId()
    {
        const QList<SavedEQModelPtr> saved = context().fetch<SavedEQModel>().valueOr({});
        // Returns the first remembered record's preset id, or nullopt when nothing has been
        // remembered yet.
        return saved.isEmpty() ? std::nullopt : saved.first()->pressetId();
    }

    void startWith(const EQPresset &preset)
    {
        // Puts the preset in force through the equaliser memory rather than through the screen.
        // Clearing the log afterwards means gainsSent() counts only what the screen causes.
        m_equalizer->setEq(preset);
        m_engine->log().clear();
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::IsolatedHome>();
        // The engine factories below capture this fixture and return raw pointers it owns. This
        // keeps the engines alive longer than every PlayerManager built in init().
        m_remote = std::make_unique<MediaRemote>(QStringLiteral("pellarin_eqscreentest"));
        m_engine = std::make_unique<FakePlayer>(QStringLiteral("bass"));
        m_mediaEngine = std::make_unique<FakePlayer>(QStringLiteral("media"), std::make_shared<QStringList>(),
                                                     false);
        PlayerRegistry::registerEngine(TypePlayer::cbPlayer, [this] { return m_engine.get(); });
        PlayerRegistry::registerEngine(TypePlayer::frPlayer, [this] { return m_mediaEngine.get(); });
    }

    void init()
    {
        settings()->setType_player(TypePlayer::cbPlayer);
        // Per-station saving is off here, so the remembered preset checked through
        // rememberedPresetId() is not tied to a station.
        settings()->setSave_eq_station(false);
        m_storeDir = std::make_unique<QTemporaryDir>();
        // A new temporary folder per test means each test starts on an empty store file.
        auto opened = ModelContainer::open(storePath());
        QVERIFY(opened.ok());
        m_container = std::move(opened.value());
        m_player = std::make_unique<PlayerManager>(PlayerManager::Dependencies{
            m_remote.get(), [](const RadioItemPtr &, const std::optional<QString> &) { return QList<float>(12, 0); }});
        m_equalizer = std::make_unique<EQManager>(context(), settings(), m_player.get());
        // Lets queued start-up work run, then clears what it sent, so tests begin with an empty
        // engine log.
        settle();
        m_engine->log().clear();
    }

    void cleanup()
    {
        // The order matters. The equaliser memory goes before the player and context it was given,
        // and the container closes before the temporary folder and its file are removed.
        m_equalizer.reset();
        m_player.reset();
        m_container.reset();
        m_storeDir.reset();
    }

    void startsFromThePresetInForce()
    {
        startWith(EQPresset::system(EQPresets::presset12));
        auto screen = makeScreen();
        QCOMPARE(screen->levels(), positionsOf(EQPresets::presset12));
        // Labels round upwards to a tenth and drop a zero fraction, as the rules tests show, so a
        // gain near 6.92 dB reads "+7".
        QCOMPARE(screen->gainLabels().mid(0, 3), (QStringList{"+3", "+2.7", "+7"}));

        const EQUserModelPtr mine = ownPreset(QStringLiteral("Evening"), QList<float>(12, -4.5f));
        startWith(EQPresset::user(mine));
        QCOMPARE(makeScreen()->levels(), QList<double>(12, eqPositionForGain(-4.5f)));
        // Gives any deferred save or send a chance to happen before the test checks that none did.
        settle();
        // Showing the screen edits nothing.
        QCOMPARE(presetsInStore().size(), 1);
        QVERIFY(gainsSent().isEmpty());
    }

    void firstMoveOfABuiltInPresetCreatesOnePresetOfTheListenersOwn()
    {
        auto screen = makeScreen();
        QSignalSpy levelsChanged(screen.get(), &EqualizerViewModel::levelsChanged);
        screen->tapBand(3, tapAt(0.8), 120); // the 125 Hz band to +9 dB

        // The default preset is flat, and the tap at position 0.8 gives 0.8 × 30 − 15 = +9 dB on
        // band 3.
        const QList<float> edited = withBand(QList<float>(12, 0), 3, 9);
        QCOMPARE(levelsChanged.count(), 1);
        const QList<EQUserModelPtr> created = presetsInStore();
        QCOMPARE(created.size(), 1);
        // The new preset is named after the built-in preset in force plus " custom";
        // listsShowTheSelection gets "Rock custom" the same way.
        QCOMPARE(created.first()->name(), std::optional<QString>("Default custom"));
        QCOMPARE(created.first()->sort(), std::optional<qint64>(0));
        QCOMPARE(created.first()->gains(), edited);
        QCOMPARE(m_equalizer->eq(), EQPresset::user(created.first()));
        QCOMPARE(gainsSent(), QStringList{sent(edited)});
        // In the file at once: the quit control does not wait for the store's own save.
        QCOMPARE(presetsOnDisk().size(), 1);
        settle();
        // The preset is written at once, but the remembered choice appears only after the event
        // loop has run.
        QCOMPARE(rememberedPresetId(), created.first()->uid());
        QCOMPARE(screen->selectedUserRow(), 0);

        // Later moves, a whole drag among them, rewrite that same preset.
        for (const double position : {0.7, 0.6, 0.3, 0.2})
            screen->dragBand(3, tapAt(position), 120);
        screen->endBandDrag(3);
        QCOMPARE(presetsInStore().size(), 1);
        QCOMPARE(presetsOnDisk().first()->gains(), withBand(QList<float>(12, 0), 3, -9));
        QCOMPARE(gainsSent().size(), 5);
        QCOMPARE(gainsSent().last(), sent(withBand(QList<float>(12, 0), 3, -9)));
    }

    void dragEndsSnapToTheMiddle_data()
    {
        QTest::addColumn<double>("dragEnd");
        QTest::addColumn<double>("settled");
        // 0.52 falls strictly inside the snapping window around 0.5 (0.45 to 0.55 in the rules
        // tests), while 0.56 is outside it.
        QTest::newRow("0.52 moves to the middle") << 0.52 << 0.5;
        QTest::newRow("0.56 stays") << 0.56 << 0.56;
    }

    void dragEndsSnapToTheMiddle()
    {
        QFETCH(double, dragEnd);
        QFETCH(double, settled);
        startWith(EQPresset::system(EQPresets::presset13));
        auto screen = makeScreen();
        screen->dragBand(6, tapAt(dragEnd), 120);
        QCOMPARE(screen->levels().at(6), dragEnd); // no pull while the drag lasts
        screen->endBandDrag(6);
        QCOMPARE(screen->levels().at(6), settled);
    }

    // Every built-in preset: picked, it moves the twelve bands as one change (no preset of the
    // listener's own appears); reached by moving bands, it is recognised and selected.
    void everyBuiltInPreset_data()
    {
        QTest::addColumn<int>("preset");
        for (const EQPresets preset : EQPresets::allCases())
            QTest::newRow(qPrintable(preset.toString() + QLatin1Char(' ') + preset.titleKey())) << int(preset.value());
    }

    void everyBuiltInPreset()
    {
        QFETCH(int, preset);
        const EQPresets builtIn(static_cast<EQPresets::Case>(preset));
        // This own preset, at +13 dB on every band, is in force before the pick. The count of one
        // checked after the pick shows that picking a built-in preset creates no new preset of the
        // listener's own.
        const EQUserModelPtr mine = ownPreset(QStringLiteral("Mine"), QList<float>(12, 13.0f));

        startWith(EQPresset::user(mine));
        auto screen = makeScreen();
        QSignalSpy levelsChanged(screen.get(), &EqualizerViewModel::levelsChanged);
        screen->selectSystemPreset(preset);
        QCOMPARE(levelsChanged.count(), 1);
        QCOMPARE(screen->levels(), positionsOf(builtIn));
        QCOMPARE(m_equalizer->eq(), EQPresset::system(builtIn));
        QCOMPARE(gainsSent(), QStringList{sent(builtIn.gains())});
        settle();
        QCOMPARE(presetsInStore().size(), 1);
        // A built-in preset is remembered by its id string, for example "presset00" for Default.
        QCOMPARE(rememberedPresetId(), builtIn.toString());

        // From another built-in preset, bands set to this one's gains select it; nothing is sent.
        const EQPresets other = builtIn == EQPresets::presset13 ? EQPresets::presset00 : EQPresets::presset13;
        startWith(EQPresset::system(other));
        screen = makeScreen();
        screen->setLevels(positionsOf(builtIn));
        QCOMPARE(m_equalizer->eq(), EQPresset::system(builtIn));
        QCOMPARE(presetsInStore().size(), 1);
        QVERIFY(gainsSent().isEmpty());
    }

    // Picking the preset in force moves no band; the next move is still an edit like any other:
    // what the bands show is what plays and what is stored.
    void pickingTheSelectedBuiltInPresetKeepsTheNextMove()
    {
        auto screen = makeScreen();
        screen->selectSystemPreset(0); // Default, already in force: no band moves
        // Picking the preset already in force still logs one send, even though no band moves.
        QCOMPARE(gainsSent().size(), 1);
        screen->tapBand(0, tapAt(0.9), 120);
        QCOMPARE(screen->levels().at(0), 0.9);

        const QList<EQUserModelPtr> stored = presetsInStore();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(m_equalizer->eq(), EQPresset::user(stored.first()));
        // 0.9 × 30 − 15 = 12 dB. This is computed in float so that it compares equal to the stored
        // gain.
        const QList<float> shown = withBand(QList<float>(12, 0), 0, float(0.9 * 30 - 15));
        QCOMPARE(stored.first()->gains(), shown);
        // Two sends: the pick and the tap.
        QCOMPARE(gainsSent().size(), 2);
        QCOMPARE(gainsSent().last(), sent(shown));
    }

    void pickingAPresetOfTheListenersOwnSendsItsGainsTwice()
    {
        const QList<float> evening{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        const EQUserModelPtr mine = ownPreset(QStringLiteral("Evening"), evening);
        auto screen = makeScreen();
        // Lets queued work run before row 0 of the own-preset list is used.
        settle();
        screen->selectUserPreset(0);
        QCOMPARE(m_equalizer->eq(), EQPresset::user(mine));
        QCOMPARE(screen->levels(), positionsOf(evening));
        QCOMPARE(gainsSent(), (QStringList{sent(evening), sent(evening)}));
        // Picking the preset leaves its stored gains as they were.
        QCOMPARE(mine->gains(), evening);
        settle();
        QCOMPARE(rememberedPresetId(), mine->uid());
    }

    void deletingAPreset_data()
    {
        // Rows are newest first by timestamp: Evening (1 minute ago) is row 0, Noon is row 1 and
        // Morning is row 2. Deleting the newest or oldest preset in force moves to Noon. Deleting
        // the middle one moves to the following row, Morning. Deleting one not in force keeps
        // Evening. With Rock (presset13) in force, Rock stays.
        QTest::addColumn<int>("selected"); // of three, newest first; -1: a built-in one is in force
        QTest::addColumn<int>("deleted");
        QTest::addColumn<QString>("afterwards");
        QTest::newRow("the newest, in force") << 0 << 0 << "Noon";
        QTest::newRow("the oldest, in force") << 2 << 2 << "Noon";
        QTest::newRow("the middle, in force") << 1 << 1 << "Morning";
        QTest::newRow("one not in force") << 0 << 2 << "Evening";
        QTest::newRow("with a built-in one in force") << -1 << 1 << "Rock";
    }

    void deletingAPreset()
    {
        QFETCH(int, selected);
        QFETCH(int, deleted);
        QFETCH(QString, afterwards);
        const QList<EQUserModelPtr> mine{
            ownPreset(QStringLiteral("Evening"), QList<float>(12, 3), 1),
            ownPreset(QStringLiteral("Noon"), QList<float>(12, 2), 2),
            ownPreset(QStringLiteral("Morning"), QList<float>(12, 1), 3),
        };
        // A selected value of −1 stands for the built-in presset13, whose title is "Rock".
        startWith(selected < 0 ? EQPresset::system(EQPresets::presset13) : EQPresset::user(mine[selected]));
        auto screen = makeScreen();
        settle();
        const QList<double> before = screen->levels();

        screen->deleteUserPreset(deleted);
        QCOMPARE(m_equalizer->eq().title(), afterwards);
        // The delete reaches the file at once, with no turn of the event loop.
        QCOMPARE(presetsOnDisk().size(), 2);
        // The bands stay put unless the deleted preset was the one in force, in which case they
        // follow its replacement.
        if (selected != deleted)
            QCOMPARE(screen->levels(), before);
        else
            QCOMPARE(screen->levels(), positionsOf(m_equalizer->eq().gains()));
        settle();
        QCOMPARE(screen->userPresets()->rowCount(), 2);
        // After any delete, one of the two lists still shows a selection.
        QVERIFY(screen->selectedSystemRow() >= 0 || screen->selectedUserRow() >= 0);
    }

    void deletingTheOnlyPresetFallsBackToDefault()
    {
        const EQUserModelPtr mine = ownPreset(QStringLiteral("Evening"), QList<float>(12, 3));
        startWith(EQPresset::user(mine));
        auto screen = makeScreen();
        settle();
        screen->deleteUserPreset(0);
        // With no own preset left, the default EQPresset is put in force. It is the flat Default
        // preset, remembered as "presset00" and shown as built-in row 0.
        QCOMPARE(m_equalizer->eq(), EQPresset());
        QCOMPARE(screen->levels(), QList<double>(12, 0.5));
        QVERIFY(presetsOnDisk().isEmpty());
        settle();
        QCOMPARE(rememberedPresetId(), QStringLiteral("presset00"));
        QCOMPARE(screen->selectedSystemRow(), 0);
    }

    void renaming_data()
    {
        QTest::addColumn<QString>("oldName"); // empty: the record has no name
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("a new name") << "Evening" << "Late evening" << "Late evening";
        QTest::newRow("an empty field keeps the title") << "Evening" << "" << "Evening";
        // A record with no name shows the title "user". An empty field then stores that shown
        // title as its name.
        QTest::newRow("no name before, empty field") << "" << "" << "user";
    }

    void renaming()
    {
        QFETCH(QString, oldName);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        const EQUserModelPtr mine = ownPreset(oldName, QList<float>(12, 3));
        if (oldName.isEmpty()) {
            // ownPreset() always gives a name, so the name is cleared afterwards and saved again
            // to produce a record without one.
            mine->setName(std::nullopt);
            QVERIFY(context().save().ok());
        }
        auto screen = makeScreen();
        settle();
        QCOMPARE(screen->userPresetTitle(0), oldName.isEmpty() ? QStringLiteral("user") : oldName);
        // renameUserPreset returns the name it actually stored, which is what the file and the
        // list must then show.
        QCOMPARE(screen->renameUserPreset(0, typed), stored);
        QCOMPARE(presetsOnDisk().first()->name(), std::optional(stored));
        settle();
        QCOMPARE(screen->userPresets()->index(0, 0).data(EqualizerPresetRoles::Title).toString(), stored);
    }

    void listsShowTheSelection()
    {
        auto screen = makeScreen();
        QAbstractItemModel *builtIn = screen->systemPresets();
        // Twenty-two built-in rows. Row 12 is "R&B"; its third gain is compared as double(6.92f)
        // because the Gains role carries doubles converted from the float gains.
        QCOMPARE(builtIn->rowCount(), 22);
        const auto selectedRows = [builtIn] {
            QList<int> rows;
            for (int row = 0; row < builtIn->rowCount(); ++row) {
                if (builtIn->index(row, 0).data(EqualizerPresetRoles::Selected).toBool())
                    rows.append(row);
            }
            return rows;
        };
        QCOMPARE(selectedRows(), QList<int>{0});
        QCOMPARE(builtIn->index(12, 0).data(EqualizerPresetRoles::Title).toString(), QStringLiteral("R&B"));
        QCOMPARE(builtIn->index(12, 0).data(EqualizerPresetRoles::Gains).value<QList<double>>().at(2),
                 double(6.92f));

        // A selection made elsewhere (a station's remembered preset) shows too.
        QSignalSpy selection(screen.get(), &EqualizerViewModel::selectionChanged);
        // The change comes through the equaliser memory, not the screen, and the screen still
        // reports exactly one selectionChanged for it.
        m_equalizer->setEq(EQPresset::system(EQPresets::presset13));
        QCOMPARE(selectedRows(), QList<int>{13});
        QCOMPARE(screen->selectedSystemRow(), 13);
        QCOMPARE(selection.count(), 1);

        // A tap at the top puts band 0 at +15 dB while Rock is in force. This creates "Rock
        // custom", selects it in the own-preset list and clears the built-in selection.
        screen->tapBand(0, tapAt(1), 120);
        settle();
        QCOMPARE(selectedRows(), QList<int>());
        QCOMPARE(screen->userPresets()->rowCount(), 1);
        QCOMPARE(screen->userPresets()->index(0, 0).data(EqualizerPresetRoles::Title).toString(),
                 QStringLiteral("Rock custom"));
        QVERIFY(screen->userPresets()->index(0, 0).data(EqualizerPresetRoles::Selected).toBool());
        QCOMPARE(screen->selectedUserRow(), 0);
        QCOMPARE(screen->selectedSystemRow(), -1);
    }

    void aNewPresetGivesOneDetentFeedbackPerBandThatCrosses()
    {
        auto screen = makeScreen();
        QSignalSpy feedback(screen.get(), &EqualizerViewModel::detentCrossed);
        screen->selectSystemPreset(int(EQPresets::presset16)); // Bass Reducer: -6 dB down to -1.25 dB
        // The first argument of each detentCrossed emission is the band index, so the list shows
        // which bands gave feedback and in what order.
        QList<int> bands;
        for (const QList<QVariant> &call : feedback)
            bands.append(call.first().toInt());
        // Detents are 30/11 dB wide with the middle on a boundary: every cut below 0 crosses.
        QCOMPARE(bands, (QList<int>{0, 1, 2, 3, 4, 5}));
    }

    void followsTheEngineAndTheSettings()
    {
        auto screen = makeScreen();
        QVERIFY(screen->equalizerAvailable());
        QSignalSpy availability(screen.get(), &EqualizerViewModel::equalizerAvailableChanged);
        // The engine type change takes effect only when a station starts. The check then waits
        // with QTRY because availability may change after the event loop turns.
        settings()->setType_player(TypePlayer::frPlayer);
        m_player->setStation(PlaybackTest::makeStation(QStringLiteral("a"), {QStringLiteral("http://127.0.0.1:9/a")}));
        QTRY_VERIFY(!screen->equalizerAvailable());
        QVERIFY(availability.count() >= 1);

        settings()->setSize_player(RadioUserDefaults::SizesPlayer::small);
        // The panel height follows the player size setting: 180 for small, 250 for large.
        QCOMPARE(screen->bandPanelHeight(), 180);
        settings()->setSize_player(RadioUserDefaults::SizesPlayer::large);
        QCOMPARE(screen->bandPanelHeight(), 250);
        settings()->setDisplay_eq_as_row(true);
        QVERIFY(screen->displayAsRows());
        // The display setting lives in the shared settings, so it is set back before the next
        // test.
        settings()->setDisplay_eq_as_row(false);
    }

    void unavailableNoteNamesWhereTheEngineWasChosen_data()
    {
        QTest::addColumn<TypePlayer>("settingsEngine");
        QTest::addColumn<QString>("stationEngine"); // the station's own choice, "" for none
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("description");
        const QString settingsNote = QStringLiteral("equalizer_not_available_description");
        const QString stationNote = QStringLiteral("equalizer_not_available_station_description");
        QTest::newRow("the settings") << TypePlayer::frPlayer << "" << false << settingsNote;
        // A station's own engine choice takes precedence over the settings. The note names the
        // station's menu whenever that choice leaves no equaliser. In the last row the station's
        // choice gives an equaliser, so its description is never checked.
        QTest::newRow("the station's menu") << TypePlayer::cbPlayer << "frPlayer" << false << stationNote;
        QTest::newRow("the station's menu, the same as the settings")
            << TypePlayer::frPlayer << "frPlayer" << false << stationNote;
        QTest::newRow("the station's menu overrules the settings")
            << TypePlayer::frPlayer << "cbPlayer" << true << settingsNote;
    }

    void unavailableNoteNamesWhereTheEngineWasChosen()
    {
        QFETCH(TypePlayer, settingsEngine);
        QFETCH(QString, stationEngine);
        QFETCH(bool, available);
        QFETCH(QString, description);
        const RadioItemPtr station =
            PlaybackTest::makeStation(QStringLiteral("own-engine"), {QStringLiteral("http://127.0.0.1:9/a")});
        settings()->setType_player(settingsEngine);
        // An empty string gives no station choice, which value_or(settingsEngine) below also
        // relies on.
        settings()->setStationPlayerType(station->id(), typePlayerFromString(stationEngine));
        auto screen = makeScreen();
        m_player->setStation(station);
        settle();
        QCOMPARE(screen->equalizerAvailable(), available);
        if (!available)
            QCOMPARE(screen->unavailableDescription(), localized(description));

        // "Use the engine for all stations" from the station's menu: the settings choose again.
        QSignalSpy availability(screen.get(), &EqualizerViewModel::equalizerAvailableChanged);
        settings()->setStationPlayerType(station->id(), std::nullopt);
        // Playing the station again makes the player pick its engine anew now that the station's
        // own choice is gone.
        m_player->playCurrentStation();
        settle();
        QCOMPARE(screen->equalizerAvailable(), settingsEngine != TypePlayer::frPlayer);
        if (!screen->equalizerAvailable())
            QCOMPARE(screen->unavailableDescription(), localized("equalizer_not_available_description"));
        // The availability signal is expected only when clearing the station's choice actually
        // changed the engine.
        if (typePlayerFromString(stationEngine).value_or(settingsEngine) != settingsEngine)
            QVERIFY(availability.count() >= 1); // the view hears of the other engine
    }
};

QTEST_GUILESS_MAIN(EqualizerScreenTest)
#include "tst_ui_equalizer.moc"
