/*
 * Registers the pending favourite record with the store: four properties, in the order of the
 * header's Property enum, and a factory that makes empty records.
 */
#include "data/store/pendingfavoritemodel.h"

const EntitySchema &PendingFavoriteModel::entitySchema()
{
    static const EntitySchema schema{
        "PendingFavoriteModel",
        {
            {"code", PropertyKind::Text},
            {"ids", PropertyKind::Text},
            {"isfavorite", PropertyKind::Bool},
            {"changedAt", PropertyKind::Date},
        },
        [] { return std::make_shared<PendingFavoriteModel>(); },
    };
    return schema;
}

PendingFavoriteModel::PendingFavoriteModel()
    : PersistentModel(entitySchema())
{}
