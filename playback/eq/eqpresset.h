#pragma once

#include "data/store/equsermodel.h"
#include "playback/eq/eqpresets.h"

#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QString>
#include <cstddef>
#include <variant>

// An equaliser preset of either kind: one of the listener's own (an EQUserModel record) or a
// built-in one. EQManager::Presset names this type.
class EQPresset
{
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QList<float> gains READ gains CONSTANT)
    Q_PROPERTY(bool isSystem READ isSystem CONSTANT)

public:
    // The built-in presset00 ("Default").
    EQPresset() = default;

    static EQPresset system(EQPresets preset) { return EQPresset(preset); }
    // `record` must not be null.
    static EQPresset user(EQUserModelPtr record) { return EQPresset(std::move(record)); }

    bool isSystem() const { return std::holds_alternative<EQPresets>(m_value); }
    bool isUser() const { return !isSystem(); }
    // The built-in preset, none for a listener's preset.
    std::optional<EQPresets> systemPreset() const;
    // The listener's record, null for a built-in preset.
    EQUserModelPtr userRecord() const;

    // What the equaliser memory stores: the built-in preset's string, or the record's uid
    // ("default" when it has none).
    QString id() const;
    // The built-in preset's localised title, or the record's name ("user" when it has none).
    QString title() const;
    // Twelve gains in dB, band 20 Hz first.
    QList<float> gains() const;

    // Built-in presets are equal when they are the same case, a listener's when they carry the
    // same record; the two kinds never are.
    friend bool operator==(const EQPresset &lhs, const EQPresset &rhs) { return lhs.m_value == rhs.m_value; }

private:
    explicit EQPresset(EQPresets preset)
        : m_value(preset)
    {}
    explicit EQPresset(EQUserModelPtr record)
        : m_value(std::move(record))
    {}

    std::variant<EQUserModelPtr, EQPresets> m_value{EQPresets()};
};

size_t qHash(const EQPresset &preset, size_t seed = 0);

Q_DECLARE_METATYPE(EQPresset)
