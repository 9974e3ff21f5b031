#include "data/store/radiouseritemmodel.h"

const EntitySchema &RadioUserItemModel::entitySchema()
{
    static const EntitySchema schema{
        "RadioUserItemModel",
        {
            {"created_at", PropertyKind::Date},
            {"updated_at", PropertyKind::Date},
            {"ids", PropertyKind::Text},
            {"name", PropertyKind::Text},
            {"stream", PropertyKind::Text},
            {"isRemoved", PropertyKind::Bool},
            {"syncDate", PropertyKind::Date},
            {"order", PropertyKind::Integer},
        },
        [] { return std::make_shared<RadioUserItemModel>(); },
    };
    return schema;
}

RadioUserItemModel::RadioUserItemModel()
    : PersistentModel(entitySchema())
{}
