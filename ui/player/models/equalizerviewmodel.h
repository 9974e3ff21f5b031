#pragma once

#include "playback/eq/eqpresset.h"

#include <QAbstractItemModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class EQManager;
class EqualizerSystemPresetList;
class EqualizerUserPresetList;
class ModelContext;
class PlayerManager;
class RadioUserDefaults;

// The equaliser screen (tab 1): the twelve band positions of the preset in force, the listener's
// presets (newest first) and the built-in ones, and what the listener does with them.
//
// Moving a band edits the selection. A built-in preset is never changed: the first edit either
// selects the built-in preset whose gains the bands now match, or creates a preset of the
// listener's own named "<title> custom" that holds the edited gains; an edit of the listener's
// preset rewrites its gains. Picking a preset moves the bands and sends its gains to the engine;
// every new selection is remembered for the current station (EQManager::saveCurrentPreset()).
//
// The twelve positions change together as one value with one notification, so a new preset
// moving every band counts as one change. The screen's model is made anew each time the screen
// is shown, starting from the preset in force at that moment.
class EqualizerViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // Twelve positions, 0 (-15 dB) to 1 (+15 dB), band 20 Hz first.
    Q_PROPERTY(QList<double> levels READ levels NOTIFY levelsChanged)
    Q_PROPERTY(QStringList gainLabels READ gainLabels NOTIFY levelsChanged)
    Q_PROPERTY(QStringList bandLabels READ bandLabels CONSTANT)
    Q_PROPERTY(int steps READ steps CONSTANT)
    // The engine in use has an equaliser; without one the screen shows only the volume and a note.
    Q_PROPERTY(bool equalizerAvailable READ equalizerAvailable NOTIFY equalizerAvailableChanged)
    // The note's description: where the engine without an equaliser was chosen, the settings or
    // the station's own menu, and so where to choose another.
    Q_PROPERTY(QString unavailableDescription READ unavailableDescription NOTIFY equalizerAvailableChanged)
    Q_PROPERTY(bool displayAsRows READ displayAsRows NOTIFY displayAsRowsChanged)
    Q_PROPERTY(int bandPanelHeight READ bandPanelHeight NOTIFY bandPanelHeightChanged)
    Q_PROPERTY(QAbstractItemModel *userPresets READ userPresets CONSTANT)
    Q_PROPERTY(QAbstractItemModel *systemPresets READ systemPresets CONSTANT)
    // Rows of the preset in force in either list, -1 in the other.
    Q_PROPERTY(int selectedUserRow READ selectedUserRow NOTIFY selectionChanged)
    Q_PROPERTY(int selectedSystemRow READ selectedSystemRow NOTIFY selectionChanged)
    // Why the last change of the listener's presets was not kept; empty once one is.
    Q_PROPERTY(QString saveMessage READ saveMessage NOTIFY saveMessageChanged)

public:
    struct Dependencies
    {
        EQManager *equalizer = nullptr;        // EQManager::shared()
        PlayerManager *player = nullptr;       // the player behind the QML's Player facade
        RadioUserDefaults *settings = nullptr; // RadioUserDefaults::shared()
        ModelContext *context = nullptr;       // the shared store's main context
    };

    // What the models that QML makes are built on; empty members take the program's own. A host
    // with a player of its own (the snapshot tool, tests) sets this before loading the screen.
    static void setQmlDependencies(const Dependencies &dependencies);

    // For QML: on setQmlDependencies()' parts or the program's.
    explicit EqualizerViewModel(QObject *parent = nullptr);
    EqualizerViewModel(const Dependencies &dependencies, QObject *parent = nullptr);

    QList<double> levels() const { return m_levels; }
    QStringList gainLabels() const;
    static QStringList bandLabels();
    static int steps();
    bool equalizerAvailable() const;
    QString unavailableDescription() const;
    bool displayAsRows() const;
    int bandPanelHeight() const;
    QAbstractItemModel *userPresets() const;
    QAbstractItemModel *systemPresets() const;
    int selectedUserRow() const;
    int selectedSystemRow() const;
    QString saveMessage() const { return m_saveMessage; }

    // The band control: a tap at `y` on a control `height` points tall (pulled onto the middle
    // near it), each step of a drag (not pulled), the end of a drag (pulled), and a keyboard step
    // of one decibel up (+1) or down (-1).
    Q_INVOKABLE void tapBand(int band, double y, double height);
    Q_INVOKABLE void dragBand(int band, double y, double height);
    Q_INVOKABLE void endBandDrag(int band);
    Q_INVOKABLE void stepBand(int band, int direction);

    // Sets all twelve positions at once: one notification, one edit of the selection.
    void setLevels(const QList<double> &levels);

    Q_INVOKABLE void selectUserPreset(int row);
    Q_INVOKABLE void selectSystemPreset(int row);
    // Removes the listener's preset; when it was in force, a neighbour (or the built-in "Default")
    // takes its place. The store is written at once.
    Q_INVOKABLE void deleteUserPreset(int row);

    // The rename field keeps at most 30 characters (as a reader counts them).
    Q_INVOKABLE static QString limitedName(const QString &text);
    // Names the listener's preset; an empty name keeps its title. Returns the name it now has.
    Q_INVOKABLE QString renameUserPreset(int row, const QString &name);
    // The title a cancelled rename puts back into the field.
    Q_INVOKABLE QString userPresetTitle(int row) const;
    // Where a band control `height` points tall draws its thumb's centre for `position`.
    Q_INVOKABLE static double thumbCentre(double position, double height);
    // The chip grid: as many columns of at least 120 points (8 apart) as `width` holds, sharing the
    // width but none wider than 200 points.
    Q_INVOKABLE static int chipColumns(double width);
    Q_INVOKABLE static double chipWidth(double width);
    // The tint of a preset chip or row: 0.4 / 0.6 for the preset in force (pointer away / over it),
    // 0.07 / 0.2 for the others.
    Q_INVOKABLE static double tintOpacity(bool selected, bool hovered);

signals:
    void levelsChanged();
    void equalizerAvailableChanged();
    void displayAsRowsChanged();
    void bandPanelHeightChanged();
    void selectionChanged();
    void saveMessageChanged();
    // A band's position moved into another detent: the moment for haptic feedback. The desktops
    // the program runs on have none, so no view plays anything on it.
    void detentCrossed(int band);

private:
    // The current station has an engine of its own, and it is the engine in use.
    bool stationChoosesEngine() const;
    void setBand(int band, double position);
    void levelsDidChange();
    void applyLevels();
    void createUserPreset(const QString &name, const QList<float> &gains);
    void rewriteUserPreset(const EQUserModelPtr &record, const QList<float> &gains);
    void selectAfterDelete(const EQUserModelPtr &record);
    void syncLevels();
    void sendGainsToEngine();
    void select(const EQPresset &preset);
    bool saveStore();
    QList<float> gainsOfLevels() const;
    static QList<double> levelsOf(const EQPresset &preset);

    QPointer<EQManager> m_equalizer;
    QPointer<PlayerManager> m_player;
    QPointer<RadioUserDefaults> m_settings;
    ModelContext *m_context;
    QString m_saveMessage;

    QList<double> m_levels;
    // Set by picking a built-in preset, cleared by the next change of the positions, which it
    // keeps from counting as an edit.
    bool m_waitSystemComplete = false;
    EqualizerUserPresetList *m_userPresets;
    EqualizerSystemPresetList *m_systemPresets;
};
