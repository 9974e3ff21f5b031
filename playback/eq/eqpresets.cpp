/*
 * Maps each built-in preset case to its stored name, English title and twelve float gains through
 * one constant table indexed by the case's value. It also converts between dB gains and slider
 * positions. fromString() scans the table by name, and matchingPreset() turns slider positions
 * into float gains and looks for a preset with exactly those gains.
 */
#include "playback/eq/eqpresets.h"

#include "data/util/localization.h"

namespace {

// One table row: the name stored by the equaliser memory, the title that doubles as localisation
// key, and the gains in band order.
struct PresetEntry
{
    const char *name;
    const char *title;
    std::array<float, eqBandCount> gains;
};

// Gains are single-precision values and are compared bit for bit against slider positions, so
// every literal keeps its float suffix. presset01 ends on 1.1500001f on purpose: one unit in the
// last place above the float nearest to 1.15.
constexpr std::array<PresetEntry, EQPresets::caseCount> presetTable{{
    {"presset00", "Default", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"presset01",
     "Acoustic",
     {5.0f, 5.0f, 4.9f, 2.55f, 1.05f, 2.15f, 1.75f, 3.5f, 4.1f, 3.55f, 2.15f, 1.1500001f}},
    {"presset02", "Treble Booster", {0, 0, 0, 0, 0, 0, 1.25f, 2.5f, 3.5f, 4.25f, 5.5f, 6.0f}},
    {"presset03",
     "Deep",
     {5.0f, 4.95f, 3.55f, 1.75f, 1.0f, 2.85f, 2.5f, 1.45f, -2.15f, -3.55f, -4.6f, -5.0f}},
    {"presset04", "Jazz", {4.0f, 4.0f, 3.0f, 1.5f, 2.25f, -1.5f, -1.5f, 0, 1.5f, 3.0f, 3.75f, 4.0f}},
    {"presset05", "Classical", {5.0f, 4.75f, 3.75f, 3.0f, 2.5f, -1.5f, -1.5f, 0, 2.25f, 3.25f, 3.75f, 4.0f}},
    {"presset06", "Latin", {5.0f, 4.5f, 3.0f, 0, 0, -1.5f, -1.5f, -1.5f, 0, 3.0f, 4.5f, 5.0f}},
    {"presset07", "Lounge", {-3.0f, -3.0f, -1.5f, -0.5f, 1.5f, 4.0f, 2.5f, 0, -1.5f, 2.0f, 1.0f, 0.5f}},
    {"presset08",
     "Small Speakers",
     {5.5f, 5.5f, 4.25f, 3.5f, 2.5f, 1.25f, 0, -1.25f, -2.5f, -3.5f, -4.25f, -5.0f}},
    {"presset09", "Treble Reducer", {0, 0, 0, 0, 0, 0, -1.25f, -2.5f, -3.5f, -4.25f, -5.5f, -5.75f}},
    {"presset10", "Pop", {-1.5f, -1.5f, -1.0f, 0, 2.0f, 4.0f, 4.0f, 2.0f, 0, -1.0f, -1.5f, -2.0f}},
    {"presset11", "Spoken Word", {-4.0f, -3.46f, -0.47f, 0, 0.69f, 3.46f, 4.61f, 4.84f, 4.28f, 2.54f, 0, 0}},
    {"presset12", "R&B", {3.0f, 2.62f, 6.92f, 5.65f, 1.33f, -2.19f, -1.5f, 2.32f, 2.65f, 3.0f, 3.75f, 4.0f}},
    {"presset13", "Rock", {5.0f, 5.0f, 4.0f, 3.0f, 1.5f, -0.5f, -1.0f, 0.5f, 2.5f, 3.5f, 4.5f, 5.0f}},
    {"presset14", "Dance", {3.57f, 3.57f, 6.55f, 4.99f, 0, 1.92f, 3.65f, 5.15f, 4.54f, 3.59f, 0, 0}},
    {"presset15", "Loudness", {6.0f, 6.0f, 4.0f, 0, 0, -2.0f, 0, -1.0f, -5.0f, 5.0f, 1.0f, 1.0f}},
    {"presset16", "Bass Reducer", {-6.0f, -5.5f, -4.25f, -3.5f, -2.5f, -1.25f, 0, 0, 0, 0, 0, 0}},
    {"presset17", "Bass Booster", {6.0f, 5.5f, 4.25f, 3.5f, 2.5f, 1.25f, 0, 0, 0, 0, 0, 0}},
    {"presset18",
     "Vocal Booster",
     {-1.2f, -1.5f, -3.0f, -3.0f, 1.5f, 3.75f, 3.75f, 3.0f, 1.5f, 0, -1.5f, -2.0f}},
    {"presset19", "Piano", {3.5f, 3.0f, 2.0f, 0, 2.5f, 3.0f, 1.5f, 3.5f, 4.5f, 3.0f, 3.5f, 4.0f}},
    {"presset20", "Hip-Hop", {5.25f, 5.0f, 4.25f, 1.5f, 3.0f, -1.0f, -1.0f, 1.5f, -0.5f, 2.0f, 3.0f, 4.0f}},
    {"presset21", "Electronic", {4.5f, 4.25f, 3.8f, 1.2f, 0, -2.15f, 2.25f, 0.85f, 1.25f, 3.95f, 4.8f, 5.0f}},
}};

// Row i belongs to the case whose value is i, so the table must stay in enum order; reordering
// rows changes which name and gains a case gets.
const PresetEntry &entryOf(EQPresets preset)
{
    return presetTable[static_cast<std::size_t>(preset.value())];
}

} // namespace

QString EQPresets::toString() const
{
    return QString::fromLatin1(entryOf(*this).name);
}

std::optional<EQPresets> EQPresets::fromString(const QString &text)
{
    // A linear search over the names; the index of the first matching row is cast back to a case,
    // which again relies on table and enum order agreeing.
    for (std::size_t index = 0; index < presetTable.size(); ++index) {
        if (text == QLatin1String(presetTable[index].name)) {
            return EQPresets(static_cast<Case>(index));
        }
    }
    return std::nullopt;
}

const char *EQPresets::titleKey() const
{
    return entryOf(*this).title;
}

QString EQPresets::title() const
{
    // The English title goes through localized(), so the displayed text depends on the translation
    // found for that key.
    return localized(titleKey());
}

const std::array<float, eqBandCount> &EQPresets::gainArray() const
{
    return entryOf(*this).gains;
}

QList<float> EQPresets::gains() const
{
    const auto &values = gainArray();
    return QList<float>(values.begin(), values.end());
}

QList<EQPresets> EQPresets::allCases()
{
    QList<EQPresets> cases;
    // Cases are built from 0 up to caseCount - 1, so the list is in enum order and
    // matchingPreset() prefers lower cases when several match.
    cases.reserve(static_cast<qsizetype>(caseCount));
    for (std::size_t index = 0; index < caseCount; ++index) {
        cases.append(EQPresets(static_cast<Case>(index)));
    }
    return cases;
}

size_t qHash(EQPresets preset, size_t seed)
{
    // Hashes the name, so equal cases always hash equal, consistent with operator==.
    return qHash(preset.toString(), seed);
}

double eqPositionForGain(float gain)
{
    // Example: -15 dB gives 0.0, 0 dB gives 0.5, 7.5 dB gives 0.75.
    return static_cast<double>(gain) / 30.0 + 0.5;
}

float eqGainForPosition(double position)
{
    // Worked out in double precision and rounded to a float once. Rounding the position to a
    // float first would lose enough of it that the gains of several built-in presets (01, 03, 11,
    // 12, 14, 18, 21) no longer come back from their own positions.
    return static_cast<float>(position * 30.0 - 15.0);
}

std::optional<EQPresets> matchingPreset(const QList<EQPresets> &candidates, const QList<double> &positions)
{
    // A list of any length other than twelve matches nothing.
    if (positions.size() != static_cast<qsizetype>(eqBandCount)) {
        return std::nullopt;
    }
    std::array<float, eqBandCount> gains{};
    for (std::size_t band = 0; band < eqBandCount; ++band) {
        // Example: a position of 0.75 gives 0.75 × 30 − 15 = 7.5 dB, and 0.5 gives 0.
        gains[band] = eqGainForPosition(positions[static_cast<qsizetype>(band)]);
    }
    for (const EQPresets candidate : candidates) {
        // Arrays compare element by element with float ==; with allCases(), twelve positions of
        // 0.5 give presset00.
        if (candidate.gainArray() == gains) {
            return candidate;
        }
    }
    return std::nullopt;
}
