/*
 * Defines the equaliser preset record's schema, a constructor that fills a new preset, conversion
 * between the twelve band properties and a list of gains, and a hash over uid and timestamp. The
 * schema's properties follow the Property enum order, so the index Q1 + band - 1 lands on the
 * column q<band>.
 */
#include "data/store/equsermodel.h"

#include "data/store/newuid.h"

#include <QHashFunctions>

const EntitySchema &EQUserModel::entitySchema()
{
    static const EntitySchema schema{
        "EQUserModel",
        {
            {"uid", PropertyKind::Text},
            {"name", PropertyKind::Text},
            {"sort", PropertyKind::Integer},
            {"timestamp", PropertyKind::Date},
            {"q1", PropertyKind::Float},
            {"q2", PropertyKind::Float},
            {"q3", PropertyKind::Float},
            {"q4", PropertyKind::Float},
            {"q5", PropertyKind::Float},
            {"q6", PropertyKind::Float},
            {"q7", PropertyKind::Float},
            {"q8", PropertyKind::Float},
            {"q9", PropertyKind::Float},
            {"q10", PropertyKind::Float},
            {"q11", PropertyKind::Float},
            {"q12", PropertyKind::Float},
        },
        [] { return std::make_shared<EQUserModel>(); },
    };
    return schema;
}

EQUserModel::EQUserModel()
    : PersistentModel(entitySchema())
{}

// Delegating to the default constructor first attaches the schema before any setter runs.
EQUserModel::EQUserModel(const QString &name, qint64 sort, const QList<float> &gains)
    : EQUserModel()
{
    setName(name);
    setSort(sort);
    setTimestamp(QDateTime::currentDateTimeUtc());
    setUid(newUid());
    setGains(gains);
}

QList<float> EQUserModel::gains() const
{
    QList<float> result;
    result.reserve(bandCount);
    // A record with only q1 = 3.5 set gives [3.5, 0, 0, …], always twelve elements.
    for (int band = 1; band <= bandCount; ++band)
        result.append(q(band).value_or(0.0f));
    return result;
}

void EQUserModel::setGains(const QList<float> &gains)
{
    // Elements past the twelfth are ignored, and an empty list sets every band to 0 rather than
    // leaving it absent.
    for (int band = 1; band <= bandCount; ++band)
        setQ(band, band <= gains.size() ? gains[band - 1] : 0.0f);
}

size_t qHash(const EQUserModel &preset, size_t seed)
{
    // Each value's hash is mixed with shifts of the running seed, so the order in which values are
    // combined changes the result.
    const auto combine = [](size_t accumulated, const auto &value) {
        return accumulated ^ (qHash(value) + 0x9e3779b9 + (accumulated << 6) + (accumulated >> 2));
    };
    const std::optional<QString> uid = preset.uid();
    const std::optional<QDateTime> timestamp = preset.timestamp();
    // Presence is hashed before the value, so an absent uid and a present one feed different
    // inputs.
    seed = combine(seed, uid.has_value());
    if (uid)
        seed = combine(seed, *uid);
    seed = combine(seed, timestamp.has_value());
    // Hashed as milliseconds since the epoch, the precision the store keeps for dates.
    if (timestamp)
        seed = combine(seed, timestamp->toMSecsSinceEpoch());
    return seed;
}
