#include "tools/pellarin-snapshot/states/snapshotstates.h"

#include "data/records/radioitemmodel.h"
#include "data/records/radiostreammodel.h"
#include "data/settings/radiouserdefaults.h"
#include "data/store/equsermodel.h"
#include "data/store/modelcontainer.h"
#include "data/util/localization.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/baseplayer.h"
#include "playback/core/playermanager.h"
#include "playback/core/playerregistry.h"
#include "playback/eq/eqmanager.h"
#include "ui/player/models/equalizerviewmodel.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

namespace {

// Stands for the BASS engine in pictures: it has an equaliser and plays nothing.
class SilentEqualizerEngine : public BasePlayer
{
public:
    bool isEqualizerAvailable() const override { return true; }
    void play() override { stop(); }
    void stop() override
    {
        if (BasePlayerDelegate *receiver = delegate())
            receiver->playerStateDidChange(Playback::PlayState::stopped);
    }
};

// The equaliser screen's player and preset memory, made anew for each picture with the engine
// the settings name, on the snapshot's temporary store.
struct EqualizerScene
{
    MediaRemote remote{QStringLiteral("snapshot-equalizer")};
    std::unique_ptr<PlayerManager> player;
    std::unique_ptr<EQManager> equalizer;
};

EqualizerScene &scene()
{
    static EqualizerScene instance;
    return instance;
}

void settle()
{
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
}

// Sets the scene up with `engine` and `preset` in force, the listener's presets being `own`.
void prepareScene(TypePlayer engine, const QList<EQUserModelPtr> &own, const EQPresset &preset)
{
    if (!PlayerRegistry::isRegistered(TypePlayer::cbPlayer)) {
        static SilentEqualizerEngine silent;
        PlayerRegistry::registerEngine(TypePlayer::cbPlayer, [] { return &silent; });
    }
    RadioUserDefaults *settings = RadioUserDefaults::shared();
    settings->setType_player(engine);
    settings->setDisplay_eq_as_row(false);

    ModelContext &context = sharedModelContainer().mainContext();
    for (const EQUserModelPtr &record : context.fetch<EQUserModel>().valueOr({}))
        context.remove(record);
    for (const EQUserModelPtr &record : own)
        context.insert(record);
    (void)context.save();

    EqualizerScene &current = scene();
    current.equalizer.reset();
    current.player = std::make_unique<PlayerManager>(PlayerManager::Dependencies{
        &current.remote, [](const RadioItemPtr &, const std::optional<QString> &) { return QList<float>(12, 0); }});
    current.equalizer = std::make_unique<EQManager>(context, settings, current.player.get());
    settle(); // the memory's first restores, before the preset shown is put in force
    current.equalizer->setEq(preset);
    EqualizerViewModel::setQmlDependencies({current.equalizer.get(), current.player.get(), settings, &context});
}

// A station whose own engine (from its row menu) is the media-player engine, current in the scene.
void playStationWithItsOwnEngine()
{
    RadioStreamModel::Fields stream;
    stream.id = QStringLiteral("snapshot-own-engine-stream");
    stream.url = QStringLiteral("http://127.0.0.1:9/own-engine");
    stream.bitrate = 128;
    stream.type = QStringLiteral("mp3");
    RadioItemModel::Fields fields;
    fields.id = QStringLiteral("snapshot-own-engine");
    fields.name = QStringLiteral("Own Engine FM");
    fields.streams = {RadioStreamModel::create(stream)};
    const RadioItemPtr station = RadioItemModel::create(fields);
    RadioUserDefaults::shared()->setStationPlayerType(station->id(), TypePlayer::frPlayer);
    scene().player->setStation(station);
    settle(); // the controller turns to the station's engine
}

EQUserModelPtr ownPreset(const QString &name, const QList<float> &gains, int minutesAgo)
{
    auto record = std::make_shared<EQUserModel>(name, 0, gains);
    record->setTimestamp(QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo));
    return record;
}

} // namespace

namespace SnapshotStates {

// Tab 1: a built-in preset in force (R&B, whose 64 Hz band reads +6.9), one of the listener's own
// in force among two (and hovered; the other one made from the default preset), and an engine without an equaliser, chosen in the settings or
// by the station's own menu.
QList<State> equalizer()
{
    State builtIn;
    builtIn.screen = 1;
    builtIn.prepare = [] {
        prepareScene(TypePlayer::cbPlayer, {}, EQPresset::system(EQPresets::presset12));
    };

    State own;
    own.screen = 1;
    own.prepare = [] {
        const EQUserModelPtr evening =
            ownPreset(QStringLiteral("Evening"), {4, 3.5f, 2, 0, -1.5f, -2, 0, 1.5f, 3, 4.5f, 6, 9}, 1);
        // Named as the screen names a built-in preset whose band was moved: "Default custom".
        const QString madeFromDefault = EQPresets(EQPresets::presset00).title() + QLatin1Char(' ') + localized("custom");
        const EQUserModelPtr night =
            ownPreset(madeFromDefault, {5, 5, 4, 3, 1.5f, -0.5f, -1, 0.5f, 2.5f, 3.5f, 4.5f, 12}, 5);
        prepareScene(TypePlayer::cbPlayer, {evening, night}, EQPresset::user(evening));
    };

    // The rename form of the listener's preset, open in the small window.
    State rename = own;
    rename.name = QStringLiteral("equalizer-rename-small-dark");
    rename.size = RadioUserDefaults::SizesPlayer::small;
    rename.style = RadioUserDefaults::InterfaceStyle::dark;
    rename.arrange = [](QQuickItem *root) {
        QObject *panel = root->findChild<QObject *>(QStringLiteral("renamePanel"));
        QQuickItem *chip = MainViewSnapshot::findItem(root, QStringLiteral("userPreset0"));
        if (panel && chip)
            QMetaObject::invokeMethod(panel, "openFor", Q_ARG(QVariant, 0), Q_ARG(QVariant, QVariant::fromValue(chip)));
    };

    // The pointer over the listener's preset in force.
    State hovered = own;
    hovered.arrange = [](QQuickItem *root) {
        QQuickItem *chip = MainViewSnapshot::findItem(root, QStringLiteral("userPreset0"));
        if (!chip || !root->window())
            return;
        const QPointF centre = chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2));
        QMouseEvent move(QEvent::MouseMove, centre, root->window()->mapToGlobal(centre), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(root->window(), &move);
    };

    State unavailable;
    unavailable.screen = 1;
    unavailable.prepare = [] {
        prepareScene(TypePlayer::frPlayer, {}, EQPresset());
    };
    // The engine setting goes back once the picture's player has read it, so the states rendered
    // after this one see the program's default engine.
    unavailable.arrange = [](QQuickItem *) {
        RadioUserDefaults::shared()->setType_player(TypePlayer::cbPlayer);
    };

    // The settings name the BASS engine; the station's own choice is the one without an equaliser.
    State stationEngine;
    stationEngine.screen = 1;
    stationEngine.prepare = [] {
        prepareScene(TypePlayer::cbPlayer, {}, EQPresset());
        playStationWithItsOwnEngine();
    };

    return MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("equalizer-builtin"), builtIn) +
           MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("equalizer-user"), own) +
           MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("equalizer-hovered-chip"), hovered) +
           MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("equalizer-unavailable"), unavailable) +
           MainViewSnapshot::inEverySizeAndStyle(QStringLiteral("equalizer-unavailable-station"), stationEngine) +
           QList<State>{rename};
}

} // namespace SnapshotStates
