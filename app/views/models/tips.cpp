/*
 * Defines the app's tips and records which ones the listener has dismissed, in a JSON-backed
 * store. A tip is eligible only after configure() and while it has no ".invalidated" flag. Every
 * change of eligibility goes through bump(), which raises a revision and emits changed, so QML
 * re-reads eligibility. Tip actions are checked against the table and then run on a later turn.
 */
#include "app/views/models/tips.h"

#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "data/util/localization.h"
#include "services/favorites/favoritemanager.h"

#include <QJSEngine>
#include <QStandardPaths>
#include <QVariantList>

namespace {

struct TipAction
{
    const char *id;
    const char *titleKey;
};

struct TipDefinition
{
    const char *id;
    const char *titleKey;
    const char *messageKey;
    const char *image;
    std::optional<TipAction> action;
};

// Each tip has at most one action. Only MigrationTip and LastFMAutoScroblingTip have actions, and
// performAction handles exactly those two.
const TipDefinition tipDefinitions[] = {
    {"ReorderTip", "sort_radio_stations", "drag_and_drop_hint", "arrow-down-up", std::nullopt},
    {"MigrationTip", "tip_import_favorites_title", "tip_import_favorites_description", "arrow-left-right",
     TipAction{"learn-more", "tip_import_favorites_button"}},
    {"CopyTrackTip", "copy_track_tip_title", "copy_track_tip_hint", "files", std::nullopt},
    {"LastFMAutoScroblingTip", "automatic_scrobbling_in_lastfm", "automatic_scrobbling_message", "ic_lastfm",
     TipAction{"learn-more", "automatic_scrobbling_button"}},
    {"AlternateStreamTip", "tip_alternative_streams_title", "tip_alternative_streams_description",
     "soundwave", std::nullopt},
};

const TipDefinition *findTip(const QString &id)
{
    for (const TipDefinition &tip : tipDefinitions) {
        if (id == QLatin1String(tip.id))
            return &tip;
    }
    return nullptr;
}

// Example: "ReorderTip" is stored as "ReorderTip.invalidated".
QString invalidatedKey(const QString &id)
{
    return id + QStringLiteral(".invalidated");
}

} // namespace

Tips *Tips::shared()
{
    // The shared instance is wired to the favourites manager's migration and is never deleted.
    static Tips *const instance = [] {
        auto *tips = new Tips(standardFilePath(), RadioUserDefaults::shared());
        tips->setMigrationStarter([] { FavoriteManager::shared()->startMigration(); });
        return tips;
    }();
    return instance;
}

Tips *Tips::create(QQmlEngine *, QJSEngine *)
{
    Tips *tips = shared();
    QJSEngine::setObjectOwnership(tips, QJSEngine::CppOwnership);
    return tips;
}

QString Tips::standardFilePath()
{
    // Falls under the user's generic data directory, for example ~/.local/share on Linux.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/pellarin/tips.json");
}

Tips::Tips(const QString &filePath, RadioUserDefaults *settings, QObject *parent)
    : QObject(parent)
    , m_store(std::make_unique<UserDefaultsStore>(filePath))
    , m_settings(settings)
{}

Tips::~Tips() = default;

QStringList Tips::textKeys()
{
    QStringList keys;
    for (const TipDefinition &tip : tipDefinitions) {
        keys << QString::fromUtf8(tip.titleKey) << QString::fromUtf8(tip.messageKey);
        if (tip.action)
            keys << QString::fromUtf8(tip.action->titleKey);
    }
    return keys;
}

QStringList Tips::tipIds()
{
    QStringList ids;
    for (const TipDefinition &tip : tipDefinitions)
        ids.append(QString::fromLatin1(tip.id));
    return ids;
}

// Calling again while configured does nothing and emits no signal.
void Tips::configure()
{
    if (m_configured)
        return;
    m_configured = true;
    bump();
}

void Tips::unconfigure()
{
    if (!m_configured)
        return;
    m_configured = false;
    bump();
}

QVariantMap Tips::tip(const QString &id) const
{
    const TipDefinition *definition = findTip(id);
    if (!definition)
        return {};
    QVariantList actions;
    if (definition->action) {
        actions.append(QVariantMap{{QStringLiteral("id"), QString::fromLatin1(definition->action->id)},
                                   {QStringLiteral("title"), localized(definition->action->titleKey)}});
    }
    // An unknown id returns an empty map. Titles and messages are localised on each call, so they
    // follow the current language.
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), localized(definition->titleKey)},
        {QStringLiteral("message"), localized(definition->messageKey)},
        {QStringLiteral("image"), QString::fromLatin1(definition->image)},
        {QStringLiteral("actions"), actions},
    };
}

bool Tips::isInvalidated(const QString &id) const
{
    // A key that is absent reads as false, so every tip starts out valid.
    return m_store->object(invalidatedKey(id)).toBool();
}

bool Tips::isEligible(const QString &id) const
{
    // Unknown ids are never eligible, whatever the store holds.
    return m_configured && findTip(id) && !isInvalidated(id);
}

void Tips::invalidate(const QString &id)
{
    // Unknown or already invalidated tips change nothing, so changed is emitted only once per tip.
    if (!findTip(id) || isInvalidated(id))
        return;
    m_store->setObject(invalidatedKey(id), true);
    bump();
}

void Tips::performAction(const QString &tipId, const QString &actionId)
{
    const TipDefinition *definition = findTip(tipId);
    // The action id must match the tip's own action; any other pair is ignored.
    if (!definition || !definition->action || actionId != QLatin1String(definition->action->id))
        return;
    if (tipId == QLatin1String("MigrationTip")) {
        // Queued, so the migration starts on a later turn, after the caller (typically a QML
        // handler) has returned. A missing starter is skipped.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_startMigration)
                    m_startMigration();
            },
            Qt::QueuedConnection);
    } else if (tipId == QLatin1String("LastFMAutoScroblingTip")) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The settings pointer may have become null by the time the queued call runs.
                if (m_settings)
                    m_settings->setAuto_scrobbling(true);
            },
            Qt::QueuedConnection);
    }
}

void Tips::setMigrationStarter(MigrationStarter starter)
{
    m_startMigration = std::move(starter);
}

// Every change of configured state or invalidation passes through here, so changed always comes
// with a new revision.
void Tips::bump()
{
    ++m_revision;
    emit changed();
}
