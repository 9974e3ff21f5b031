/*
 * Reads an EQPresset's variant, which holds either a built-in case or a user record, and answers
 * id, title, gains and hash from whichever alternative it holds.
 */
#include "playback/eq/eqpresset.h"

std::optional<EQPresets> EQPresset::systemPreset() const
{
    if (const auto *preset = std::get_if<EQPresets>(&m_value)) {
        return *preset;
    }
    return std::nullopt;
}

EQUserModelPtr EQPresset::userRecord() const
{
    if (const auto *record = std::get_if<EQUserModelPtr>(&m_value)) {
        return *record;
    }
    return nullptr;
}

QString EQPresset::id() const
{
    if (const auto preset = systemPreset()) {
        return preset->toString();
    }
    const EQUserModelPtr record = userRecord();
    // A user preset with a null record, or with no uid, gives "default".
    return (record ? record->uid() : std::nullopt).value_or(QStringLiteral("default"));
}

QString EQPresset::title() const
{
    if (const auto preset = systemPreset()) {
        return preset->title();
    }
    const EQUserModelPtr record = userRecord();
    return (record ? record->name() : std::nullopt).value_or(QStringLiteral("user"));
}

QList<float> EQPresset::gains() const
{
    if (const auto preset = systemPreset()) {
        return preset->gains();
    }
    const EQUserModelPtr record = userRecord();
    // A null record gives twelve zero gains, the same as presset00.
    return record ? record->gains() : QList<float>(eqBandCount, 0.0f);
}

size_t qHash(const EQPresset &preset, size_t seed)
{
    if (const auto system = preset.systemPreset()) {
        // The leading 1 or 0 tags the kind, so a built-in and a user preset are hashed from
        // different inputs.
        return qHashMulti(seed, 1, system->toString());
    }
    const EQUserModelPtr record = preset.userRecord();
    return record ? qHashMulti(seed, 0, qHash(*record)) : qHashMulti(seed, 0);
}
