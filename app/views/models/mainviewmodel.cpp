/*
 * Holds the main view's state for QML, and turns tab selection and window visibility into signals
 * for screens appearing and disappearing. The tab menu owns the selection. Each change of it, and
 * each setPopoverShown() call, runs updateScreenOnDisplay(), which compares the screen now on
 * display with the previous one. The view size follows the settings, and the store notice is built
 * from the store's start condition and from the tables that may have lost rows.
 */
#include "app/views/models/mainviewmodel.h"

#include "app/views/models/tips.h"
#include "data/util/localization.h"
#include "services/account/profilemanager.h"
#include "services/lastfm/lastfmmanager.h"

#include <algorithm>

QSize MainViewModel::viewSize(RadioUserDefaults::SizesPlayer size)
{
    return size == RadioUserDefaults::SizesPlayer::small ? QSize(320, 510) : QSize(400, 655);
}

MainViewModel::MainViewModel(QObject *parent)
    : MainViewModel(RadioUserDefaults::shared(), Tips::shared(), parent)
{
    followUpdateState(ProfileManager::shared());
    // This runs after the delegated constructor, so m_tabMenu already exists.
    m_tabMenu->setPendingApprovalStopper([] { LastFMManager::shared()->cancelPendingLink(); });
}

void MainViewModel::followUpdateState(ProfileManager *profile)
{
    if (!profile)
        return;
    auto update = [this, profile] {
        // Only needUpdate shows the badge; every other kind clears it.
        m_tabMenu->setUpdateOffered(profile->updateStateKind() == UpdateState::Kind::needUpdate);
    };
    // The tab menu is the connection's context, so the link ends when the tab menu is destroyed.
    // The call that follows sets the badge before any change arrives.
    connect(profile, &ProfileManager::updateStateChanged, m_tabMenu, update);
    update();
}

MainViewModel::MainViewModel(RadioUserDefaults *settings, Tips *tips, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_tips(tips)
    , m_tabMenu(new TabMenuModel(this))
{
    connect(m_tabMenu, &TabMenuModel::selectionChanged, this, [this] {
        emit selectionChanged();
        updateScreenOnDisplay();
    });
    // Without settings no size signal is connected, and the size stays large.
    if (m_settings)
        connect(m_settings, &RadioUserDefaults::size_playerChanged, this, &MainViewModel::viewSizeChanged);
}

RadioUserDefaults::SizesPlayer MainViewModel::sizePlayer() const
{
    // Settings that are null or already destroyed fall back to the large size, 400 × 655.
    return m_settings ? m_settings->size_player() : RadioUserDefaults::SizesPlayer::large;
}

void MainViewModel::setPopoverShown(bool shown)
{
    if (shown == m_popoverShown)
        return;
    m_popoverShown = shown;
    // This flag latches: once the view has been shown, it stays true after the view is hidden.
    m_hasBeenShown = m_hasBeenShown || shown;
    emit popoverShownChanged();
    // Each time the view comes on screen the tips are set up; a failure there changes nothing.
    if (shown && m_tips)
        m_tips->configure();
    updateScreenOnDisplay();
}

void MainViewModel::updateScreenOnDisplay()
{
    // Example: while shown on screen 2, selecting 3 emits screenDisappeared(2) and then
    // screenAppeared(3). Hiding afterwards emits only screenDisappeared(3) and leaves -1.
    const int onDisplay = m_popoverShown ? selection() : -1;
    if (onDisplay == m_screenOnDisplay)
        return;
    const int leaving = m_screenOnDisplay;
    m_screenOnDisplay = onDisplay;
    if (leaving >= 0)
        emit screenDisappeared(leaving);
    if (onDisplay >= 0)
        emit screenAppeared(onDisplay);
    emit screenOnDisplayChanged();
}

void MainViewModel::setCloseButtonHovered(bool hovered)
{
    if (hovered == m_closeButtonHovered)
        return;
    m_closeButtonHovered = hovered;
    emit closeButtonHoveredChanged();
}

void MainViewModel::quit()
{
    emit quitRequested();
}

void MainViewModel::requestClose()
{
    emit closeRequested();
}

namespace {

// What a listener calls the records of each table, in the order the notice names them.
const QList<std::pair<const char *, QStringList>> &storeParts()
{
    static const QList<std::pair<const char *, QStringList>> parts{
        {"store_part_favorites",
         {QStringLiteral("FavoriteLocalModel"), QStringLiteral("StreamLocalModel"),
          QStringLiteral("PendingFavoriteModel")}},
        {"store_part_own_stations", {QStringLiteral("RadioUserItemModel")}},
        {"store_part_presets", {QStringLiteral("EQUserModel"), QStringLiteral("SavedEQModel")}},
        {"store_part_history", {QStringLiteral("HistoryModel"), QStringLiteral("SearchHistoryModel")}},
        {"store_part_station_choices",
         {QStringLiteral("TypePlayerModel"), QStringLiteral("SelectedStreamModel")}},
    };
    return parts;
}

// "What may be missing: favorites, own stations." for the tables that may miss rows.
QString missingParts(const QStringList &tablesMissingRows)
{
    QStringList names;
    // A part is named once however many of its tables miss rows, and tables outside this list are
    // ignored.
    for (const auto &[key, tables] : storeParts()) {
        if (std::any_of(tables.cbegin(), tables.cend(),
                        [&](const QString &table) { return tablesMissingRows.contains(table); }))
            names.append(localized(key));
    }
    // When no part matches, the result is empty, and the notice is shown alone.
    return names.isEmpty() ? QString()
                           : localized("store_missing_parts").arg(names.join(QStringLiteral(", ")));
}

} // namespace

QString MainViewModel::storeNoticeFor(ModelContainer::StartCondition condition,
                                      const QStringList &tablesMissingRows)
{
    const auto withMissing = [&tablesMissingRows](const QString &notice) {
        const QString missing = missingParts(tablesMissingRows);
        return missing.isEmpty() ? notice : notice + QLatin1Char(' ') + missing;
    };
    switch (condition) {
    case ModelContainer::StartCondition::opened:
        return {};
    case ModelContainer::StartCondition::setAsideDamaged:
        return localized("store_set_aside_notice");
    // Only the salvaged and damaged-in-memory notices add the missing parts.
    case ModelContainer::StartCondition::salvagedDamaged:
        return withMissing(localized("store_salvaged_notice"));
    case ModelContainer::StartCondition::inMemory:
        return localized("store_in_memory_notice");
    case ModelContainer::StartCondition::damagedInMemory:
        return withMissing(localized("store_damaged_in_memory_notice"));
    case ModelContainer::StartCondition::unavailableInMemory:
        return localized("store_unavailable_notice");
    // An interrupted start leaves no line, just as an opened store does.
    case ModelContainer::StartCondition::interrupted:
        return {};
    }
    return {};
}

void MainViewModel::setStoreCondition(ModelContainer::StartCondition condition,
                                      const QStringList &tablesMissingRows)
{
    const QString notice = storeNoticeFor(condition, tablesMissingRows);
    // An unchanged text emits nothing, even when the condition itself differs.
    if (notice == m_storeNotice)
        return;
    m_storeNotice = notice;
    emit storeNoticeChanged();
}
