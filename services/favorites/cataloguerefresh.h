#pragma once

#include "data/records/radioitemmodel.h"
#include "data/store/favoritelocalmodel.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>

class FavoriteTransport;
class StoredFavorites;

// Refreshes the stored favourites from the station catalogue, one look-up by code after the
// other: names, side channels, new streams and changed stream addresses. The listed station takes
// the new name and side channels in place. The answers are applied a slice at a time, each to the
// favourite of its code found through look-ups by code, so a pass over tens of thousands of
// favourites costs the same small work per answer and the store writes a slice's changes at once.
// A new pass takes over from one still running: the old one stops after the answer it waits for,
// and what it had found is applied.
class CatalogueRefresh : public QObject
{
    Q_OBJECT

public:
    // The listed station with the code, or none.
    using ListedStation = std::function<RadioItemPtr(const QString &code)>;

    CatalogueRefresh(FavoriteTransport &transport, StoredFavorites &stored, ListedStation listed,
                     std::function<void()> save, QObject *parent = nullptr);

    // Answers applied together.
    static constexpr qsizetype answersPerSlice = 200;

    // Looks up every code in turn; `done` is called when the latest pass ends.
    void start(QStringList codes, std::function<void()> done = {});
    bool isRunning() const { return m_running; }

    // Takes the catalogue's station into the stored favourite of its code and the listed station.
    static void apply(const RadioItemModel &found, RadioItemModel &listed,
                      const FavoriteLocalModelPtr &stored);

signals:
    // A pass ended with its last station.
    void finished();

private:
    void lookUp(QStringList codes, qsizetype index, quint64 pass);
    void applyFound();

    FavoriteTransport &m_transport;
    StoredFavorites &m_stored;
    ListedStation m_listed;
    std::function<void()> m_save;
    quint64 m_passes = 0;
    bool m_running = false;
    QList<std::function<void()>> m_waiting; // called when the latest pass ends
    QList<RadioItemPtr> m_found;            // answers not applied yet
};
