/*
 * Gathers the schema of each of the store's ten record types into one list, built on the first
 * call and shared by every later call. The container walks it to create and extend tables and to
 * copy stored rows.
 */
#include "data/store/entityschema.h"

#include "data/store/equsermodel.h"
#include "data/store/favoritelocalmodel.h"
#include "data/store/historymodel.h"
#include "data/store/pendingfavoritemodel.h"
#include "data/store/radiouseritemmodel.h"
#include "data/store/savedeqmodel.h"
#include "data/store/searchhistorymodel.h"
#include "data/store/selectedstreammodel.h"
#include "data/store/streamlocalmodel.h"
#include "data/store/typeplayermodel.h"

// Returns a reference to a function-local static. The list holds pointers to what each
// entitySchema() returns, so those objects must outlive it.
const QList<const EntitySchema *> &allEntitySchemas()
{
    // Favourites come before their streams, so a save can write a new favourite's row first.
    static const QList<const EntitySchema *> schemas{
        &SearchHistoryModel::entitySchema(),  &EQUserModel::entitySchema(),
        &SavedEQModel::entitySchema(),        &HistoryModel::entitySchema(),
        &FavoriteLocalModel::entitySchema(),  &StreamLocalModel::entitySchema(),
        &RadioUserItemModel::entitySchema(),  &TypePlayerModel::entitySchema(),
        &SelectedStreamModel::entitySchema(), &PendingFavoriteModel::entitySchema(),
    };
    return schemas;
}
