#pragma once

#include "data/store/persistentmodel.h"

// A change of the favourites made on this device that the backend has not acknowledged yet: at
// most one record per station code, holding the latest change. The favourites send it again until
// an upload of it is answered, and it wins over any older state the backend still lists.
class PendingFavoriteModel : public PersistentModel
{
    Q_OBJECT

public:
    enum Property { Code, Ids, Isfavorite, ChangedAt };

    static const EntitySchema &entitySchema();

    PendingFavoriteModel();

    // The station's code, by which favourites are matched.
    std::optional<QString> code() const { return textValue(Code); }
    void setCode(const std::optional<QString> &value) { setTextValue(Code, value); }
    // The station's id, which the upload names.
    std::optional<QString> ids() const { return textValue(Ids); }
    void setIds(const std::optional<QString> &value) { setTextValue(Ids, value); }
    // Whether the station is a favourite after the change.
    std::optional<bool> isfavorite() const { return boolValue(Isfavorite); }
    void setIsfavorite(const std::optional<bool> &value) { setBoolValue(Isfavorite, value); }
    // When the listener made the change.
    std::optional<QDateTime> changedAt() const { return dateValue(ChangedAt); }
    void setChangedAt(const std::optional<QDateTime> &value) { setDateValue(ChangedAt, value); }
};

using PendingFavoriteModelPtr = std::shared_ptr<PendingFavoriteModel>;
