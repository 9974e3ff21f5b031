/*
 * Maps each engine to its stored name through one three-entry table, so the name lookup, the
 * reverse lookup and the full list cannot drift apart. Both lookups scan the table linearly, and
 * the list follows the table's order.
 */
#include "data/settings/typeplayer.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<TypePlayer, const char16_t *>, 3> kTypePlayerStrings{{
    {TypePlayer::cbPlayer, u"cbPlayer"},
    {TypePlayer::asPlayer, u"asPlayer"},
    {TypePlayer::frPlayer, u"frPlayer"},
}};

} // namespace

QString typePlayerString(TypePlayer type)
{
    // Returns an empty QString for a value the table does not hold.
    for (const auto &[value, text] : kTypePlayerStrings) {
        if (value == type)
            return QString::fromUtf16(text);
    }
    return {};
}

std::optional<TypePlayer> typePlayerFromString(QStringView text)
{
    for (const auto &[value, name] : kTypePlayerStrings) {
        // The comparison is exact, so "CBPlayer" or " cbPlayer" yields nullopt.
        if (text == QStringView(name))
            return value;
    }
    return std::nullopt;
}

QList<TypePlayer> allTypePlayers()
{
    QList<TypePlayer> all;
    // The order is the table's order, not a sort.
    for (const auto &entry : kTypePlayerStrings)
        all.append(entry.first);
    return all;
}
