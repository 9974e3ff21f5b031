/*
 * Defines the one schema shared by every TypePlayerModel and the two constructors that build a
 * model on it.
 */
#include "data/store/typeplayermodel.h"

const EntitySchema &TypePlayerModel::entitySchema()
{
    // Built once, on the first call; the two text properties are listed in the same order as the
    // Property enum's values, and the factory makes an empty model.
    static const EntitySchema schema{
        "TypePlayerModel",
        {{"idStation", PropertyKind::Text}, {"typePlayer", PropertyKind::Text}},
        [] { return std::make_shared<TypePlayerModel>(); },
    };
    return schema;
}

TypePlayerModel::TypePlayerModel()
    : PersistentModel(entitySchema())
{}

TypePlayerModel::TypePlayerModel(const std::optional<QString> &idStation,
                                 const std::optional<QString> &typePlayer)
    : TypePlayerModel()
{
    setIdStation(idStation);
    setTypePlayer(typePlayer);
}
