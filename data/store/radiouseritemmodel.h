#pragma once

#include "data/json/jsoncoding.h"
#include "data/store/persistentmodel.h"

#include <QJsonObject>
#include <QJsonValue>

class RadioUserItemModel;
using RadioUserItemModelPtr = std::shared_ptr<RadioUserItemModel>;

// One of the listener's own stations; also the JSON record in which own stations travel to and
// from the backend (keys "createdat", "updatedat", "ids", "name", "stream", "isremoved",
// "modificationdate" for syncDate, "order").
class RadioUserItemModel : public PersistentModel
{
    Q_OBJECT

public:
    enum Property { CreatedAt, UpdatedAt, Ids, Name, Stream, IsRemoved, SyncDate, Order };

    static const EntitySchema &entitySchema();

    RadioUserItemModel();

    // A new record (not inserted). The three dates are required and read by the decoder's date
    // rule; every other member that is missing, null or of another type is left absent.
    static DecodeResult<RadioUserItemModelPtr> decode(const QJsonValue &value, const JSONDecoder &decoder);
    // All eight keys: absent texts, truth values and numbers as null; dates as ISO 8601 UTC text
    // without fraction whatever the encoder's date rule, an absent date as the moment of encoding.
    EncodeResult<QJsonObject> encode(const JSONEncoder &encoder) const;

    std::optional<QDateTime> created_at() const { return dateValue(CreatedAt); }
    void setCreated_at(const std::optional<QDateTime> &value) { setDateValue(CreatedAt, value); }
    std::optional<QDateTime> updated_at() const { return dateValue(UpdatedAt); }
    void setUpdated_at(const std::optional<QDateTime> &value) { setDateValue(UpdatedAt, value); }
    std::optional<QString> ids() const { return textValue(Ids); }
    void setIds(const std::optional<QString> &value) { setTextValue(Ids, value); }
    std::optional<QString> name() const { return textValue(Name); }
    void setName(const std::optional<QString> &value) { setTextValue(Name, value); }
    std::optional<QString> stream() const { return textValue(Stream); }
    void setStream(const std::optional<QString> &value) { setTextValue(Stream, value); }
    std::optional<bool> isRemoved() const { return boolValue(IsRemoved); }
    void setIsRemoved(const std::optional<bool> &value) { setBoolValue(IsRemoved, value); }
    std::optional<QDateTime> syncDate() const { return dateValue(SyncDate); }
    void setSyncDate(const std::optional<QDateTime> &value) { setDateValue(SyncDate, value); }
    std::optional<qint64> order() const { return integerValue(Order); }
    void setOrder(const std::optional<qint64> &value) { setIntegerValue(Order, value); }
};
