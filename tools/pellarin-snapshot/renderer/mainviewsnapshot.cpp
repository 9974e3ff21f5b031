/*
 * Builds the main QML view over a player controller that plays nothing and the shared settings,
 * and grabs it as an image for each snapshot state. The constructor wires a media remote, a
 * controller, a facade registered as the QML instance and a QML engine, in that order. render()
 * pushes a state into the settings and the controller, runs the state's prepare hook, builds a
 * fresh view model and view in a frameless window, runs arrange, waits for motion to stop and
 * grabs the window. Afterwards it resets tips and connection, so the next state starts from the
 * same footing.
 */
#include "tools/pellarin-snapshot/renderer/mainviewsnapshot.h"

#include "app/views/models/mainviewmodel.h"
#include "app/views/models/playerfacade.h"
#include "app/views/models/tips.h"
#include "app/views/registerviews.h"
#include "platform/mpris/mediaremote.h"
#include "playback/core/playermanager.h"
#include "tools/pellarin-snapshot/states/snapshotstates.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThread>

namespace {

QString styleName(RadioUserDefaults::InterfaceStyle style)
{
    return RadioUserDefaults::caseString(style);
}

QString sizeName(RadioUserDefaults::SizesPlayer size)
{
    return RadioUserDefaults::caseString(size);
}

RadioItemPtr snapshotStation()
{
    RadioItemModel::Fields fields;
    fields.id = QStringLiteral("snapshot-station");
    fields.name = QStringLiteral("Loopback FM");
    fields.is_active = true;
    return RadioItemModel::create(std::move(fields));
}

} // namespace

// Sizes are the outer loop and the two styles the inner one, light first, so each size gives two
// entries in a row: index 2k is size k in light and 2k+1 the same size in dark. Callers that keep
// only some variants rely on this order.
QList<MainViewSnapshot::State> MainViewSnapshot::inEverySizeAndStyle(const QString &base, const State &state)
{
    QList<State> states;
    for (auto size : RadioUserDefaults::allSizesPlayer()) {
        for (auto style : {RadioUserDefaults::InterfaceStyle::light, RadioUserDefaults::InterfaceStyle::dark}) {
            State named = state;
            named.name = QStringLiteral("%1-%2-%3").arg(base, sizeName(size), styleName(style));
            named.size = size;
            named.style = style;
            states.append(named);
        }
    }
    return states;
}

QList<MainViewSnapshot::State> MainViewSnapshot::namedStates()
{
    return SnapshotStates::shell() + SnapshotStates::player() + SnapshotStates::browse() +
           SnapshotStates::settings();
}

void MainViewSnapshot::useSoftwareRendering()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

// Depth first, the root before its children and children in childItems order, so with duplicate
// names the first hit in that walk wins; hidden items are searched too.
QQuickItem *MainViewSnapshot::findItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

namespace {

// Where every view that can move stands: the offsets of wheels and paths, the positions of lists
// and flickables, and whether any of them says it is moving.
QList<qreal> motionSignature(QQuickItem *item, bool *moving)
{
    QList<qreal> signature;
    if (item->isVisible()) {
        if (item->property("moving").toBool())
            *moving = true;
        // An item without one of these properties gives an invalid QVariant and adds no entry, so
        // only views that have them shape the signature, and its length changes when such a view
        // appears or disappears.
        for (const char *name : {"offset", "contentX", "contentY"}) {
            const QVariant value = item->property(name);
            if (value.isValid())
                signature.append(value.toReal());
        }
        for (QQuickItem *child : item->childItems())
            signature += motionSignature(child, moving);
    }
    return signature;
}

} // namespace

void MainViewSnapshot::waitForMotionToEnd(QQuickItem *root, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    QList<qreal> last;
    int stillTurns = 0;
    // The wait ends after three turns in a row in which nothing reports moving and the positions
    // equal the previous turn's; any change resets the count to zero. Each turn sleeps 30 ms, so
    // the quickest return is about 90 ms, and the deadline ends the wait even while things still
    // move.
    while (stillTurns < 3 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(30);
        bool moving = false;
        const QList<qreal> now = motionSignature(root, &moving);
        stillTurns = !moving && now == last ? stillTurns + 1 : 0;
        last = now;
    }
}

bool MainViewSnapshot::waitUntil(const std::function<bool()> &done, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // The condition is tested once more after the loop, so a condition that turns true just as
    // time runs out still counts as success.
    return done();
}

MainViewSnapshot::MainViewSnapshot()
{
    // A media remote of its own, so the program's name on the bus stays free, and flat gains.
    m_remote = std::make_unique<MediaRemote>(QStringLiteral("snapshot"));
    // The controller keeps the remote's raw pointer and the facade keeps the controller's, so they
    // are made in this order and released in the reverse.
    m_player = std::make_unique<PlayerManager>(
        PlayerManager::Dependencies{m_remote.get(), [](auto &&...) { return QList<float>(12, 0); }});
    m_facade = std::make_unique<PlayerFacade>(m_player.get(), RadioUserDefaults::shared());
    PlayerFacade::setQmlInstance(m_facade.get());
    m_engine = std::make_unique<QQmlEngine>();
    preparePellarinEngine(*m_engine);
}

MainViewSnapshot::~MainViewSnapshot()
{
    // The engine goes first, while the facade it can reach is still registered; the instance is
    // cleared before the facade is freed.
    m_engine.reset();
    PlayerFacade::setQmlInstance(nullptr);
    m_facade.reset();
    m_player.reset();
    m_remote.reset();
}

void MainViewSnapshot::settle()
{
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
}

void MainViewSnapshot::applyPlayerState(const State &state)
{
    // The station is set once per snapshot object and kept; settle lets the change reach its
    // listeners before a play state is reported.
    if (!m_player->station()) {
        m_player->setStation(snapshotStation());
        settle();
    }
    // Clearing metadata first keeps stopped and buffering states from showing the artist and title
    // of an earlier playing render.
    m_player->playerMetadataDidChange(std::nullopt, std::nullopt);
    switch (state.player) {
    case PlayerState::stopped:
        m_player->playerStateDidChange(Playback::PlayState::stopped);
        break;
    case PlayerState::buffering:
        m_player->playerStateDidChange(Playback::PlayState::buffering);
        break;
    case PlayerState::playing:
        m_player->playerStateDidChange(Playback::PlayState::playing);
        if (state.longTitle) {
            m_player->playerMetadataDidChange(
                QStringLiteral("The Loopback Orchestra and the Localhost Singers"),
                QStringLiteral(
                    "A Very Long Title That Keeps Going Well Past the Edge (Extended Radio Edit)"));
        } else {
            m_player->playerMetadataDidChange(QStringLiteral("Artist"), QStringLiteral("Title"));
        }
        break;
    }
    settle();
}

QImage MainViewSnapshot::render(const State &state, QString *error, const Inspection &inspect)
{
    RadioUserDefaults *settings = RadioUserDefaults::shared();
    settings->setSize_player(state.size);
    settings->setInterface_style(state.style);
    applyPlayerState(state);
    if (state.prepare) {
        state.prepare();
        settle();
    }

    // Set after prepare and reset to connected after the grab, so a failed-connection state does
    // not carry over into the next render.
    m_player->setIsConnected(!state.connectionFailed);
    Tips *tips = Tips::shared();
    if (!state.tips)
        tips->unconfigure();
    MainViewModel model(RadioUserDefaults::shared(), state.tips ? tips : nullptr);
    model.tabMenu()->setPrinter([](const QString &) {});
    if (state.screen != model.selection())
        model.tabMenu()->tap(state.screen);

    QQmlComponent component(m_engine.get(), mainViewUrl());
    if (component.isError()) {
        // Qt 6.4 crashes when asked to create a component that did not compile.
        if (error)
            *error = component.errorString();
        return {};
    }
    // The view gets a pointer to the model on this stack and runs without animations; object owns
    // the created item and is reset before the model goes out of scope.
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&model)},
                                               {QStringLiteral("animationsEnabled"), false}}));
    auto *root = qobject_cast<QQuickItem *>(object.get());
    if (!root) {
        if (error)
            *error = component.errorString();
        return {};
    }

    QQuickWindow window;
    window.setFlag(Qt::FramelessWindowHint);
    window.resize(model.viewWidth(), model.viewHeight());
    root->setParentItem(window.contentItem());
    window.show();
    model.setPopoverShown(true);
    settle();
    if (state.arrange) {
        state.arrange(root);
        settle();
    }
    waitForMotionToEnd(window.contentItem());
    if (inspect)
        inspect(window);
    QImage image = window.grabWindow();
    model.setPopoverShown(false);
    window.hide();
    // Teardown runs in reverse: the root leaves the window before its object is destroyed, and the
    // window itself goes at the end of the function.
    root->setParentItem(nullptr);
    object.reset();
    tips->unconfigure();
    m_player->setIsConnected(true);
    settle();
    if (image.isNull() && error)
        *error = QStringLiteral("the window could not be drawn");
    return image;
}
