#pragma once

#include "data/store/persistentmodel.h"

#include <QList>
#include <cstddef>

// One equaliser preset of the listener's own: a name and twelve band gains in dB (q1 = band 1).
class EQUserModel : public PersistentModel
{
    Q_OBJECT

public:
    enum Property { Uid, Name, Sort, Timestamp, Q1, Q2, Q3, Q4, Q5, Q6, Q7, Q8, Q9, Q10, Q11, Q12 };
    static constexpr int bandCount = 12;

    static const EntitySchema &entitySchema();

    EQUserModel();
    // name, sort, timestamp = now, uid = a new random UUID, then the gains (see setGains).
    EQUserModel(const QString &name, qint64 sort, const QList<float> &gains);

    std::optional<QString> uid() const { return textValue(Uid); }
    void setUid(const std::optional<QString> &value) { setTextValue(Uid, value); }
    std::optional<QString> name() const { return textValue(Name); }
    void setName(const std::optional<QString> &value) { setTextValue(Name, value); }
    std::optional<qint64> sort() const { return integerValue(Sort); }
    void setSort(const std::optional<qint64> &value) { setIntegerValue(Sort, value); }
    std::optional<QDateTime> timestamp() const { return dateValue(Timestamp); }
    void setTimestamp(const std::optional<QDateTime> &value) { setDateValue(Timestamp, value); }

    // Band gains one by one, band = 1 ... 12.
    std::optional<float> q(int band) const { return floatValue(Q1 + band - 1); }
    void setQ(int band, const std::optional<float> &value) { setFloatValue(Q1 + band - 1, value); }
    std::optional<float> q1() const { return q(1); }
    std::optional<float> q2() const { return q(2); }
    std::optional<float> q3() const { return q(3); }
    std::optional<float> q4() const { return q(4); }
    std::optional<float> q5() const { return q(5); }
    std::optional<float> q6() const { return q(6); }
    std::optional<float> q7() const { return q(7); }
    std::optional<float> q8() const { return q(8); }
    std::optional<float> q9() const { return q(9); }
    std::optional<float> q10() const { return q(10); }
    std::optional<float> q11() const { return q(11); }
    std::optional<float> q12() const { return q(12); }

    // q1 ... q12, an absent gain read as 0.
    QList<float> gains() const;
    // Sets q1 ... q12 from the first twelve elements; a shorter list fills the missing bands with 0.
    void setGains(const QList<float> &gains);
};

// Equality stays identity; the hash is that of uid, then timestamp.
size_t qHash(const EQUserModel &preset, size_t seed = 0);

using EQUserModelPtr = std::shared_ptr<EQUserModel>;
