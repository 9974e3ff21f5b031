#pragma once

#include "data/store/persistentmodel.h"

// The stream the listener chose for one station.
class SelectedStreamModel : public PersistentModel
{
    Q_OBJECT

public:
    enum Property { IdStream, IdStation };

    static const EntitySchema &entitySchema();

    SelectedStreamModel();
    // Note the argument order: station first, although idStream is the first stored property.
    SelectedStreamModel(const std::optional<QString> &idStation, const std::optional<QString> &idStream);

    std::optional<QString> idStream() const { return textValue(IdStream); }
    void setIdStream(const std::optional<QString> &value) { setTextValue(IdStream, value); }
    std::optional<QString> idStation() const { return textValue(IdStation); }
    void setIdStation(const std::optional<QString> &value) { setTextValue(IdStation, value); }
};

using SelectedStreamModelPtr = std::shared_ptr<SelectedStreamModel>;
