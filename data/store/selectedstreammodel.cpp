/*
 * Builds the schema of SelectedStreamModel once, in a function-local static, and gives a
 * constructor that sets the station and stream ids from its arguments, adding no uid or date of
 * its own.
 */
#include "data/store/selectedstreammodel.h"

const EntitySchema &SelectedStreamModel::entitySchema()
{
    static const EntitySchema schema{
        "SelectedStreamModel",
        {{"idStream", PropertyKind::Text}, {"idStation", PropertyKind::Text}},
        [] { return std::make_shared<SelectedStreamModel>(); },
    };
    return schema;
}

SelectedStreamModel::SelectedStreamModel()
    : PersistentModel(entitySchema())
{}

SelectedStreamModel::SelectedStreamModel(const std::optional<QString> &idStation,
                                         const std::optional<QString> &idStream)
    : SelectedStreamModel()
{
    setIdStation(idStation);
    setIdStream(idStream);
}
