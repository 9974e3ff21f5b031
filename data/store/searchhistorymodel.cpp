/*
 * Builds the single schema of SearchHistoryModel on the first call of entitySchema, and gives a
 * constructor that stamps a new entry with the current UTC time before setting its text.
 */
#include "data/store/searchhistorymodel.h"

const EntitySchema &SearchHistoryModel::entitySchema()
{
    static const EntitySchema schema{
        "SearchHistoryModel",
        {{"modificationDate", PropertyKind::Date}, {"text", PropertyKind::Text}},
        [] { return std::make_shared<SearchHistoryModel>(); },
    };
    return schema;
}

SearchHistoryModel::SearchHistoryModel()
    : PersistentModel(entitySchema())
{}

SearchHistoryModel::SearchHistoryModel(const QString &text)
    : SearchHistoryModel()
{
    setModificationDate(QDateTime::currentDateTimeUtc());
    setText(text);
}
