#pragma once

#include "data/store/persistentmodel.h"

// The equaliser preset chosen under one key (a station, or the common default).
class SavedEQModel : public PersistentModel
{
    Q_OBJECT

public:
    enum Property { Uid, IdEQ, PressetId };

    static const EntitySchema &entitySchema();

    SavedEQModel();
    // uid = a new random UUID (upper case, 36 characters), then idEQ and pressetId as given.
    SavedEQModel(const std::optional<QString> &idEQ, const std::optional<QString> &pressetId);

    std::optional<QString> uid() const { return textValue(Uid); }
    void setUid(const std::optional<QString> &value) { setTextValue(Uid, value); }
    std::optional<QString> idEQ() const { return textValue(IdEQ); }
    void setIdEQ(const std::optional<QString> &value) { setTextValue(IdEQ, value); }
    std::optional<QString> pressetId() const { return textValue(PressetId); }
    void setPressetId(const std::optional<QString> &value) { setTextValue(PressetId, value); }
};

using SavedEQModelPtr = std::shared_ptr<SavedEQModel>;
