#pragma once

#include "data/records/radioitemmodel.h"
#include "playback/eq/eqpresets.h"
#include "playback/eq/eqpresset.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class ModelContext;
class PlayerManager;
class RadioUserDefaults;

// The equaliser preset in force and its memory per station: the screen stores the preset in force
// under a key made from the current station, and whenever the player controller's station (or
// output route) changes, the preset stored for it becomes the one in force. Main thread only.
//
// Restoring only changes `eq`; the player controller applies gains itself, asking
// presetForStation() whenever it starts a station.
class EQManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(EQPresset eq READ eq WRITE setEq NOTIFY eqChanged)
    Q_PROPERTY(QString eqString READ eqString WRITE setEqString NOTIFY eqStringChanged)
    Q_PROPERTY(QList<EQPresets> systemItems READ systemItems NOTIFY systemItemsChanged)

public:
    using Presset = EQPresset;

    // Memory key when no station applies, or when presets are not kept per station.
    static inline const QString defaultKey = QStringLiteral("default");

    // Uses the shared store, settings and player controller.
    explicit EQManager(QObject *parent = nullptr);
    EQManager(ModelContext &context, RadioUserDefaults *settings, PlayerManager *player,
              QObject *parent = nullptr);

    static EQManager *shared();

    Presset eq() const { return m_eq; }
    void setEq(const Presset &preset);
    QString eqString() const { return m_eqString; }
    void setEqString(const QString &text);
    QList<EQPresets> systemItems() const { return m_systemItems; }

    // The preset remembered for a station (and output route, when presets are kept per route);
    // the built-in presset00 when none is remembered or the remembered one no longer exists.
    Presset presetForStation(const RadioItemPtr &station, const std::optional<QString> &route) const;
    // Remembers `preset` for `station` and saves the store.
    void savePreset(const RadioItemPtr &station, const Presset &preset);
    // On the next turn of the event loop, remembers `eq` for the player controller's station.
    Q_INVOKABLE void saveCurrentPreset();
    // The first built-in preset whose gains equal those of the slider positions (0.0 to 1.0).
    std::optional<EQPresets> matchingSystemPreset(const QList<double> &positions) const;
    // The same for QML: the matching built-in preset, or an invalid value.
    Q_INVOKABLE QVariant matchingSystemPresetValue(const QList<double> &positions) const;

    // The memory key for a station; the route counts only when asked for and enabled.
    QString memoryKey(const RadioItemPtr &station, const std::optional<QString> &route) const;

signals:
    void eqChanged();
    void eqStringChanged();
    void systemItemsChanged();

private:
    void followPlayer();
    void playerValuesChanged();
    void restore(const RadioItemPtr &station, const std::optional<QString> &route);

    ModelContext &m_context;
    RadioUserDefaults *m_settings;
    PlayerManager *m_player;

    Presset m_eq;
    QString m_eqString;
    QList<EQPresets> m_systemItems = EQPresets::allCases();

    // The last (station, route) pair passed on, to drop repeats.
    bool m_hasDeliveredPair = false;
    RadioItemPtr m_lastStation;
    std::optional<QString> m_lastRoute;
};
