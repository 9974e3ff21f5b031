/*
 * Declares a stored record pairing a station's identifier with the name of the player chosen for
 * it, both optional text. Each accessor passes its Property value to the base class's text getter
 * or setter, and every instance is built on the one static schema.
 */
#pragma once

#include "data/store/persistentmodel.h"

// The playback engine the listener chose for one station ("cbPlayer", "asPlayer" or "frPlayer").
class TypePlayerModel : public PersistentModel
{
    Q_OBJECT

public:
    // Values 0 and 1, the indexes the accessors hand to the base class.
    enum Property { IdStation, TypePlayer };

    static const EntitySchema &entitySchema();

    TypePlayerModel();
    TypePlayerModel(const std::optional<QString> &idStation, const std::optional<QString> &typePlayer);

    std::optional<QString> idStation() const { return textValue(IdStation); }
    void setIdStation(const std::optional<QString> &value) { setTextValue(IdStation, value); }
    std::optional<QString> typePlayer() const { return textValue(TypePlayer); }
    void setTypePlayer(const std::optional<QString> &value) { setTextValue(TypePlayer, value); }
};

using TypePlayerModelPtr = std::shared_ptr<TypePlayerModel>;
