#pragma once

#include "data/json/jsoncoding.h"
#include "data/records/radiostreammodel.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>

class FavoriteLocalModel;
class RadioItemModel;
class RadioUserItemModel;

using RadioItemPtr = std::shared_ptr<RadioItemModel>;

// One radio station, shared by reference between lists, the player and the settings.
// Fields are fixed after construction except `name`, `order`, `metadata` and `regex` (main thread).
// Two stations are the same station when their `id` texts are equal; nothing else is compared.
class RadioItemModel
{
public:
    struct Fields
    {
        bool is_active = false;
        QDateTime created_at;
        std::optional<QDateTime> updated_at;
        QString id;
        bool image_is_local = false;
        std::optional<QString> country_name;
        QString name;
        QString code;
        QString country;
        QString country_image;
        QList<RadioStreamPtr> streams;
        std::optional<qint64> order;
        std::optional<QDateTime> modificationdate;
        std::optional<bool> isremoved;
        bool createdByUser = false; // never written to or read from JSON
        std::optional<QString> metadata;
        std::optional<QString> regex;
    };

    explicit RadioItemModel(Fields fields);
    static RadioItemPtr create(Fields fields);

    // Built from stored records; implemented with the store (data/store/).
    static RadioItemPtr fromFavorite(const FavoriteLocalModel &favorite);
    static RadioItemPtr fromUserStation(const RadioUserItemModel &station);

    // JSON: required and lenient keys as the backend sends them; absent optionals write no key;
    // `createdByUser` is never part of the JSON and reads back false.
    static DecodeResult<RadioItemPtr> decode(const QJsonValue &value, const JSONDecoder &decoder);
    EncodeResult<QJsonObject> encode(const JSONEncoder &encoder) const;

    bool is_active() const { return m_fields.is_active; }
    const QDateTime &created_at() const { return m_fields.created_at; }
    const std::optional<QDateTime> &updated_at() const { return m_fields.updated_at; }
    const QString &id() const { return m_fields.id; }
    bool image_is_local() const { return m_fields.image_is_local; }
    const std::optional<QString> &country_name() const { return m_fields.country_name; }
    const QString &name() const { return m_fields.name; }
    void setName(const QString &name) { m_fields.name = name; }
    const QString &code() const { return m_fields.code; }
    const QString &country() const { return m_fields.country; }
    const QString &country_image() const { return m_fields.country_image; }
    const QList<RadioStreamPtr> &streams() const { return m_fields.streams; }
    std::optional<qint64> order() const { return m_fields.order; }
    void setOrder(std::optional<qint64> order) { m_fields.order = order; }
    const std::optional<QDateTime> &modificationdate() const { return m_fields.modificationdate; }
    std::optional<bool> isremoved() const { return m_fields.isremoved; }
    bool createdByUser() const { return m_fields.createdByUser; }
    const std::optional<QString> &metadata() const { return m_fields.metadata; }
    void setMetadata(const std::optional<QString> &metadata) { m_fields.metadata = metadata; }
    const std::optional<QString> &regex() const { return m_fields.regex; }
    void setRegex(const std::optional<QString> &regex) { m_fields.regex = regex; }

    bool operator==(const RadioItemModel &other) const { return id() == other.id(); }

private:
    Fields m_fields;
};

inline size_t qHash(const RadioItemModel &station, size_t seed = 0) noexcept
{
    return qHash(station.id(), seed);
}

// Hash and equality by `id` for containers of shared stations (std::unordered_set<RadioItemPtr,
// RadioItemIdHash, RadioItemIdEqual>). A null pointer equals only a null pointer.
struct RadioItemIdHash
{
    size_t operator()(const RadioItemPtr &station) const noexcept { return station ? qHash(*station) : 0; }
};
struct RadioItemIdEqual
{
    bool operator()(const RadioItemPtr &a, const RadioItemPtr &b) const noexcept
    {
        return a && b ? *a == *b : a == b;
    }
};

// Same station (by `id`) for possibly empty pointers.
inline bool sameStation(const RadioItemPtr &a, const RadioItemPtr &b)
{
    return RadioItemIdEqual()(a, b);
}

Q_DECLARE_METATYPE(RadioItemPtr)
