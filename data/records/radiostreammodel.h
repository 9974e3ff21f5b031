#pragma once

#include "data/json/jsoncoding.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>

class RadioStreamModel;
class RadioUserItemModel;
class StreamLocalModel;

using RadioStreamPtr = std::shared_ptr<RadioStreamModel>;

// One stream of a station. `id`, the two dates and `stationId` are fixed after construction; the
// five other fields are observable properties (changed and observed on the main thread).
// Two streams are the same stream when their `id` texts are equal.
class RadioStreamModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 bitrate READ bitrate WRITE setBitrate NOTIFY bitrateChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool is_active READ is_active WRITE setIs_active NOTIFY is_activeChanged)
    Q_PROPERTY(bool is_default READ is_default WRITE setIs_default NOTIFY is_defaultChanged)
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString stationId READ stationId CONSTANT)
    Q_PROPERTY(QString qualityLabel READ qualityLabelText NOTIFY qualityLabelChanged)

public:
    struct Fields
    {
        QString id;
        QDateTime created_at;
        QDateTime updated_at;
        QString stationId; // empty when the JSON names no station
        qint64 bitrate = 0;
        QString url;
        bool is_active = false;
        bool is_default = false;
        QString type; // "flac", "mp3", "aac", "none" or any other text
    };

    explicit RadioStreamModel(Fields fields, QObject *parent = nullptr);
    static RadioStreamPtr create(Fields fields);

    // Built from stored records; implemented with the store (data/store/).
    static RadioStreamPtr fromLocalStream(const StreamLocalModel &stream);
    static RadioStreamPtr fromUserStation(const RadioUserItemModel &station);

    // JSON: all keys required except "station" ({"id": …}), which is read leniently and always written.
    static DecodeResult<RadioStreamPtr> decode(const QJsonValue &value, const JSONDecoder &decoder);
    EncodeResult<QJsonObject> encode(const JSONEncoder &encoder) const;

    const QString &id() const { return m_id; }
    const QDateTime &created_at() const { return m_createdAt; }
    const QDateTime &updated_at() const { return m_updatedAt; }
    const QString &stationId() const { return m_stationId; }

    qint64 bitrate() const { return m_bitrate; }
    void setBitrate(qint64 bitrate);
    QString url() const { return m_url; }
    void setUrl(const QString &url);
    bool is_active() const { return m_isActive; }
    void setIs_active(bool active);
    bool is_default() const { return m_isDefault; }
    void setIs_default(bool isDefault);
    QString type() const { return m_type; }
    void setType(const QString &type);

    // "MP3 128 kbps" for flac, mp3 and aac (exact lower-case type) with a bitrate other than 0.
    std::optional<QString> qualityLabel() const;
    // The label, or the empty text when there is none (for bindings).
    QString qualityLabelText() const { return qualityLabel().value_or(QString()); }

    bool operator==(const RadioStreamModel &other) const { return m_id == other.m_id; }

signals:
    void bitrateChanged();
    void urlChanged();
    void is_activeChanged();
    void is_defaultChanged();
    void typeChanged();
    void qualityLabelChanged();

private:
    QString m_id;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
    QString m_stationId;
    qint64 m_bitrate = 0;
    QString m_url;
    bool m_isActive = false;
    bool m_isDefault = false;
    QString m_type;
};

inline size_t qHash(const RadioStreamModel &stream, size_t seed = 0) noexcept
{
    return qHash(stream.id(), seed);
}

// Hash and equality by `id` for containers of shared streams (std::unordered_set<RadioStreamPtr,
// RadioStreamIdHash, RadioStreamIdEqual>). A null pointer equals only a null pointer.
struct RadioStreamIdHash
{
    size_t operator()(const RadioStreamPtr &stream) const noexcept { return stream ? qHash(*stream) : 0; }
};
struct RadioStreamIdEqual
{
    bool operator()(const RadioStreamPtr &a, const RadioStreamPtr &b) const noexcept
    {
        return a && b ? *a == *b : a == b;
    }
};

Q_DECLARE_METATYPE(RadioStreamPtr)
