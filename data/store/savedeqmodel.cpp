/*
 * Describes the stored SavedEQModel record type once, in a function-local static built on the
 * first call, and gives a constructor that fills a new record with a fresh uid and both ids.
 */
#include "data/store/savedeqmodel.h"

#include "data/store/newuid.h"

const EntitySchema &SavedEQModel::entitySchema()
{
    static const EntitySchema schema{
        "SavedEQModel",
        {{"uid", PropertyKind::Text}, {"idEQ", PropertyKind::Text}, {"pressetId", PropertyKind::Text}},
        [] { return std::make_shared<SavedEQModel>(); },
    };
    return schema;
}

SavedEQModel::SavedEQModel()
    : PersistentModel(entitySchema())
{}

SavedEQModel::SavedEQModel(const std::optional<QString> &idEQ, const std::optional<QString> &pressetId)
    : SavedEQModel()
{
    setUid(newUid());
    setIdEQ(idEQ);
    setPressetId(pressetId);
}
