/*
 * Serves the tab bar its items from one fixed table, whose order is the on-screen order. Symbols
 * and names are looked up by item value, not by position. A tap logs through the replaceable
 * printer, may call the approval stopper, and then changes the selection. Changing updateOffered
 * emits itemsChanged so the list is rebuilt with the badged settings symbol.
 */
#include "app/views/models/tabmenumodel.h"

#include "data/util/diagnostics.h"
#include "data/util/localization.h"

#include <QVariantMap>

namespace {

struct TabItem
{
    int value;
    const char *symbol;
    const char *selectedSymbol;
    const char *nameKey;
};

// Left to right; the settings symbol is swapped for its badged form while an update is offered.
constexpr TabItem tabItems[] = {
    {0, "music-player", "music-player-fill", "Player"},
    {1, "soundwave", "soundwave", "Equalizer"},
    {2, "list-ul", "list-ul", "Search"},
    {3, "star", "star-fill", "Favorites"},
    {5, "person-circle", "person-circle", "My stations"},
    {4, "gear", "gear", "Settings"},
};

// Linear search of the six entries; returns null for any value not in the table.
const TabItem *findItem(int value)
{
    for (const TabItem &item : tabItems) {
        if (item.value == value)
            return &item;
    }
    return nullptr;
}

// Taps on these values end a Last.fm approval that is still waiting.
constexpr int lastTabThatStopsApproval = 3;
// Value 4 sits last on screen, so it is found by value rather than by position.
constexpr int settingsTab = 4;

} // namespace

QList<int> TabMenuModel::itemOrder()
{
    QList<int> order;
    for (const TabItem &item : tabItems)
        order.append(item.value);
    return order;
}

// Lines go to printDiagnostic until setPrinter replaces it.
TabMenuModel::TabMenuModel(QObject *parent)
    : QObject(parent)
    , m_printer(printDiagnostic)
{}

void TabMenuModel::setUpdateOffered(bool offered)
{
    if (offered == m_updateOffered)
        return;
    m_updateOffered = offered;
    emit updateOfferedChanged();
    emit itemsChanged();
}

QString TabMenuModel::symbol(int value, bool selected) const
{
    const TabItem *item = findItem(value);
    if (!item)
        return QString();
    // The badge replaces both the plain and the selected form while an update is offered.
    if (value == settingsTab && m_updateOffered)
        return QStringLiteral("gear-badge");
    return QString::fromLatin1(selected ? item->selectedSymbol : item->symbol);
}

QStringList TabMenuModel::nameKeys()
{
    QStringList keys;
    for (const TabItem &item : tabItems)
        keys.append(QString::fromUtf8(item.nameKey));
    return keys;
}

QString TabMenuModel::name(int value) const
{
    const TabItem *item = findItem(value);
    return item ? localized(item->nameKey) : QString();
}

QVariantList TabMenuModel::items() const
{
    QVariantList list;
    for (const TabItem &item : tabItems) {
        // Each entry takes its symbols and name from symbol() and name(), so the badge and the
        // current translation both show up here.
        list.append(QVariantMap{
            {QStringLiteral("value"), item.value},
            {QStringLiteral("symbol"), symbol(item.value, false)},
            {QStringLiteral("selectedSymbol"), symbol(item.value, true)},
            {QStringLiteral("name"), name(item.value)},
        });
    }
    return list;
}

void TabMenuModel::tap(int value)
{
    if (!findItem(value))
        return;
    m_printer(QStringLiteral("---------------------"));
    m_printer(QStringLiteral("Selection : ") + QString::number(value));
    m_printer(QStringLiteral("Already selected : ") +
              (m_selection == value ? QStringLiteral("true") : QStringLiteral("false")));
    // This runs before the same-selection check, so tapping the already selected item still ends
    // the approval. Values 0 to 3 qualify; 4 and 5 do not.
    if (value <= lastTabThatStopsApproval && m_stopPendingApproval)
        m_stopPendingApproval();
    if (value == m_selection)
        return;
    m_selection = value;
    emit selectionChanged();
}

void TabMenuModel::setPrinter(Printer printer)
{
    // An empty function restores the default printer, so m_printer is never empty when tap calls
    // it.
    m_printer = printer ? std::move(printer) : Printer(printDiagnostic);
}

void TabMenuModel::setPendingApprovalStopper(ApprovalStopper stopper)
{
    m_stopPendingApproval = std::move(stopper);
}
