#pragma once

#include "data/records/radioitemmodel.h"
#include "data/records/radiostreammodel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>

class ModelContext;
class PlayerManager;
class RadioUserDefaults;
class SelectedStreamModel;
class Tips;
class UserStationManager;

// The line under the large artwork: the station's name and, for a station with several streams,
// the stream in use; for such a station it is also a menu of its streams. A pick is stored as the
// station's chosen stream and playback starts again at once with it. The station is the current
// one, or the saved one when nothing is current. The label follows the stored choice as soon as it
// changes.
class StreamChoiceModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(bool hasMenu READ hasMenu NOTIFY changed)
    Q_PROPERTY(QStringList streamTitles READ streamTitles NOTIFY changed)
    Q_PROPERTY(bool tipShown READ tipShown NOTIFY tipShownChanged)

public:
    using ChoiceSaver = std::function<void(const RadioStreamPtr &stream, const RadioItemPtr &station)>;

    struct Dependencies
    {
        PlayerManager *player = nullptr;
        RadioUserDefaults *settings = nullptr;
        ModelContext *context = nullptr; // where the chosen streams are stored
        ChoiceSaver saveChoice;          // stores a pick; UserStationManager::saveSelectedStream
        Tips *tips = nullptr;
    };

    explicit StreamChoiceModel(QObject *parent = nullptr);
    explicit StreamChoiceModel(Dependencies dependencies, QObject *parent = nullptr);

    // The label for `station` (none: "no radio station") with the stored `record` (may be null) in
    // the small or the large form.
    static QString labelFor(const RadioItemPtr &station, const SelectedStreamModel *record, bool small);
    // A menu item: the stream's quality label, else "Stream " and its place counted from 1.
    static QString streamTitle(const RadioStreamModel &stream, int place);

    RadioItemPtr station() const;
    QString label() const;
    bool hasMenu() const;
    QStringList streamTitles() const;
    // The alternative-streams tip shows with the menu, until it is closed.
    bool tipShown() const;

    // Stores the stream at `index` as the station's choice and starts the station again with it.
    Q_INVOKABLE void pick(int index);
    Q_INVOKABLE void closeTip();

signals:
    void changed();
    void tipShownChanged();

private:
    std::shared_ptr<SelectedStreamModel> storedChoice(const RadioItemPtr &station) const;

    QPointer<PlayerManager> m_player;
    QPointer<RadioUserDefaults> m_settings;
    ModelContext *m_context;
    ChoiceSaver m_saveChoice;
    QPointer<Tips> m_tips;
};
