#pragma once

#include "data/store/favoritelocalmodel.h"
#include "data/store/pendingfavoritemodel.h"
#include "data/store/storeresult.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class ModelContext;

// The stored favourites and the changes the backend has not acknowledged yet, found by station code.
//
// The store answers a fetch with a condition by looking at every record, so one look-up per
// favourite costs the square of their number. This keeps an index by code instead, built from one
// read of the store when it is first needed and kept up to date by every insert and removal made
// through it; the favourites write their records only through here. A failed save takes changes
// back in the store, so the index is read again after one.
//
// Records without a code are never found by a code. Main thread only.
class StoredFavorites : public QObject
{
    Q_OBJECT

public:
    explicit StoredFavorites(ModelContext &context, QObject *parent = nullptr);

    ModelContext &context() const { return m_context; }

    // Every stored favourite, in the store's order.
    StoreResult<QList<FavoriteLocalModelPtr>> all();
    // The stored favourites with the code, in the store's order; `failed` tells an unreadable store
    // from one without such a favourite.
    QList<FavoriteLocalModelPtr> withCode(const QString &code, bool *failed = nullptr);
    // The first stored favourite with the code, or none.
    FavoriteLocalModelPtr first(const QString &code);
    // The store can be read.
    bool readable() { return indexFavorites(); }
    void insert(const FavoriteLocalModelPtr &record);
    void remove(const FavoriteLocalModelPtr &record);

    // The change of the code that waits for the backend, or none.
    PendingFavoriteModelPtr pendingChange(const QString &code);
    // Every waiting change by code.
    QHash<QString, PendingFavoriteModelPtr> pendingChanges();
    void insertPending(const PendingFavoriteModelPtr &change);
    void removePending(const PendingFavoriteModelPtr &change);

    StoreResult<void> save();

    // How often the whole store has been read to build the index: once, and again after a failed
    // save. A look-up never reads it.
    quint64 storeReads() const { return m_storeReads; }

private:
    bool indexFavorites();
    bool indexPending();
    void forget();

    ModelContext &m_context;
    bool m_favoritesIndexed = false;
    bool m_pendingIndexed = false;
    QHash<QString, QList<FavoriteLocalModelPtr>> m_favorites;
    QHash<QString, PendingFavoriteModelPtr> m_pending;
    quint64 m_storeReads = 0;
};
