#pragma once

#include "data/records/radioitemmodel.h"
#include "data/store/radiouseritemmodel.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class ModelContext;
class PlayerManager;
class RadioUserDefaults;

// Keeps the player in step with the listener's own stations. When the record of the current or
// the remembered station is edited, both take its new name and address (a station that plays
// starts again on a new address). Once the record is removed, the station is neither current (it
// stops) nor remembered, so nothing starts it again: not the mini player, the media keys or the
// wake-up timer. Follows every change of the records in the store, whoever makes it (the
// own-station screens, the synchronisation). Main thread only.
class OwnStationFollower : public QObject
{
    Q_OBJECT

public:
    // Compares both stations with the records at once, then after every change of them.
    OwnStationFollower(PlayerManager *player, RadioUserDefaults *settings, ModelContext *context,
                       QObject *parent = nullptr);

    void follow();

private:
    using Records = QHash<QString, RadioUserItemModelPtr>;

    Records ownRecords() const;
    // The station is one of the listener's own, by its record or by what is known of it.
    bool isOwn(const RadioItemModel &station, const Records &records) const;
    void followCurrent(const Records &records);
    void followRemembered(const Records &records);

    QPointer<PlayerManager> m_player;
    QPointer<RadioUserDefaults> m_settings;
    QPointer<ModelContext> m_context;
    // The ids of the own stations at the last look, so a station whose record has gone since is
    // recognised as one that was removed.
    QSet<QString> m_knownIds;
};
