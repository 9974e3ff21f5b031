/*
 * Declares the track-history record: one optional getter and setter per stored property, each
 * reading or writing by its Property index through PersistentModel. Each getter returns an empty
 * optional for a value never set or loaded as absent.
 */
#pragma once

#include "data/store/persistentmodel.h"

// One played track of the track history.
class HistoryModel : public PersistentModel
{
    Q_OBJECT

public:
    // The order must match the schema's property list in historymodel.cpp, because each value is
    // used as an index into that list.
    enum Property { Uid, RadioName, Artist, Track, TrackViewUrl, ArtworkUrl, CreatedAt };

    static const EntitySchema &entitySchema();

    HistoryModel();
    // uid = a new random UUID, the five given values, createdAt = now.
    HistoryModel(const std::optional<QString> &radioName, const std::optional<QString> &artist,
                 const std::optional<QString> &track, const std::optional<QString> &trackViewUrl,
                 const std::optional<QString> &artworkUrl);

    std::optional<QString> uid() const { return textValue(Uid); }
    void setUid(const std::optional<QString> &value) { setTextValue(Uid, value); }
    std::optional<QString> radioName() const { return textValue(RadioName); }
    void setRadioName(const std::optional<QString> &value) { setTextValue(RadioName, value); }
    std::optional<QString> artist() const { return textValue(Artist); }
    void setArtist(const std::optional<QString> &value) { setTextValue(Artist, value); }
    std::optional<QString> track() const { return textValue(Track); }
    void setTrack(const std::optional<QString> &value) { setTextValue(Track, value); }
    // The C++ names follow the stored names, such as track_view_url, which are also the column and
    // role names.
    std::optional<QString> track_view_url() const { return textValue(TrackViewUrl); }
    void setTrack_view_url(const std::optional<QString> &value) { setTextValue(TrackViewUrl, value); }
    std::optional<QString> artwork_url() const { return textValue(ArtworkUrl); }
    void setArtwork_url(const std::optional<QString> &value) { setTextValue(ArtworkUrl, value); }
    std::optional<QDateTime> createdAt() const { return dateValue(CreatedAt); }
    void setCreatedAt(const std::optional<QDateTime> &value) { setDateValue(CreatedAt, value); }
};

using HistoryModelPtr = std::shared_ptr<HistoryModel>;
