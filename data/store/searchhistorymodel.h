/*
 * Declares a stored record with two properties, a date and a text. Its typed getters and setters
 * pass a Property value to the base class's date and text accessors, and every instance is built
 * on the schema entitySchema gives.
 */
#pragma once

#include "data/store/persistentmodel.h"

// One past station-search text.
class SearchHistoryModel : public PersistentModel
{
    Q_OBJECT

public:
    // Listed in the same order as the properties of the schema in entitySchema: modificationDate
    // first, then text.
    enum Property { ModificationDate, Text };

    static const EntitySchema &entitySchema();

    SearchHistoryModel();
    // modificationDate = now, text = the given text.
    explicit SearchHistoryModel(const QString &text);

    std::optional<QDateTime> modificationDate() const { return dateValue(ModificationDate); }
    void setModificationDate(const std::optional<QDateTime> &value) { setDateValue(ModificationDate, value); }
    std::optional<QString> text() const { return textValue(Text); }
    void setText(const std::optional<QString> &value) { setTextValue(Text, value); }
};

using SearchHistoryModelPtr = std::shared_ptr<SearchHistoryModel>;
