#pragma once

#include "data/store/persistentmodel.h"
#include "data/store/streamlocalmodel.h"

#include <QList>

class RadioItemModel;

// One favourite station kept on the device, with its streams (the to-many end of the store's
// one relationship; delete rule "nullify" on both ends).
class FavoriteLocalModel : public PersistentModel
{
    Q_OBJECT

public:
    enum Property {
        IsActive,
        CreatedAt,
        UpdatedAt,
        Ids,
        ImageIsLocal,
        CountryName,
        Name,
        Code,
        Country,
        CountryImage,
        Streams,
        Order,
        Modificationdate,
        Metadata,
        Regex,
        Typemetadata,
    };

    static const EntitySchema &entitySchema();

    FavoriteLocalModel();
    ~FavoriteLocalModel() override;

    // A new favourite (not inserted) from a station, with one new stream record per stream, in
    // the station's order; a station without streams gives an empty list.
    static std::shared_ptr<FavoriteLocalModel> fromStation(const RadioItemModel &station);

    std::optional<bool> is_active() const { return boolValue(IsActive); }
    void setIs_active(const std::optional<bool> &value) { setBoolValue(IsActive, value); }
    std::optional<QDateTime> created_at() const { return dateValue(CreatedAt); }
    void setCreated_at(const std::optional<QDateTime> &value) { setDateValue(CreatedAt, value); }
    std::optional<QDateTime> updated_at() const { return dateValue(UpdatedAt); }
    void setUpdated_at(const std::optional<QDateTime> &value) { setDateValue(UpdatedAt, value); }
    std::optional<QString> ids() const { return textValue(Ids); }
    void setIds(const std::optional<QString> &value) { setTextValue(Ids, value); }
    std::optional<bool> image_is_local() const { return boolValue(ImageIsLocal); }
    void setImage_is_local(const std::optional<bool> &value) { setBoolValue(ImageIsLocal, value); }
    std::optional<QString> country_name() const { return textValue(CountryName); }
    void setCountry_name(const std::optional<QString> &value) { setTextValue(CountryName, value); }
    std::optional<QString> name() const { return textValue(Name); }
    void setName(const std::optional<QString> &value) { setTextValue(Name, value); }
    std::optional<QString> code() const { return textValue(Code); }
    void setCode(const std::optional<QString> &value) { setTextValue(Code, value); }
    std::optional<QString> country() const { return textValue(Country); }
    void setCountry(const std::optional<QString> &value) { setTextValue(Country, value); }
    std::optional<QString> country_image() const { return textValue(CountryImage); }
    void setCountry_image(const std::optional<QString> &value) { setTextValue(CountryImage, value); }
    std::optional<qint64> order() const { return integerValue(Order); }
    void setOrder(const std::optional<qint64> &value) { setIntegerValue(Order, value); }
    std::optional<QDateTime> modificationdate() const { return dateValue(Modificationdate); }
    void setModificationdate(const std::optional<QDateTime> &value) { setDateValue(Modificationdate, value); }
    std::optional<QString> metadata() const { return textValue(Metadata); }
    void setMetadata(const std::optional<QString> &value) { setTextValue(Metadata, value); }
    std::optional<QString> regex() const { return textValue(Regex); }
    void setRegex(const std::optional<QString> &value) { setTextValue(Regex, value); }
    std::optional<QString> typemetadata() const { return textValue(Typemetadata); }
    void setTypemetadata(const std::optional<QString> &value) { setTextValue(Typemetadata, value); }

    // The streams in their stored order; absent until a list is set (fromStation sets one).
    const std::optional<QList<StreamLocalModelPtr>> &streams() const { return m_streams; }
    // Replaces the list: each stream's favorite becomes this record, streams left out lose it,
    // streams taken from another favourite leave that one's list.
    void setStreams(const std::optional<QList<StreamLocalModelPtr>> &streams);
    // Appends one stream (moving it from another favourite if needed); creates the list if absent.
    void appendStream(const StreamLocalModelPtr &stream);

protected:
    QVariant relationshipValue(int index) const override;

private:
    friend class StreamLocalModel;
    friend class ModelContext;

    std::vector<PersistentModelPtr> relatedRecords() const override;
    void nullifyRelationships() override;
    void keepSavedRelationships() override;
    void restoreSavedRelationships() override;
    void detachStream(StreamLocalModel *stream);

    std::optional<QList<StreamLocalModelPtr>> m_streams;
    std::optional<QList<StreamLocalModelPtr>> m_savedStreams;
};

using FavoriteLocalModelPtr = std::shared_ptr<FavoriteLocalModel>;
