#pragma once

#include "data/records/radioitemmodel.h"
#include "playback/core/playstate.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class PlayerManager;
class QJSEngine;
class QQmlEngine;
class RadioUserDefaults;

// What the screens read and do of the player controller, as values QML can use: the current
// station (id, name, logo, streams …), the play state, the track, the artwork record, the engine
// names, and the operations a screen calls (toggle, set a station, the mini player's tap).
// In QML it is the singleton `Player`; it follows PlayerManager::shared() unless a host installs
// another instance before the first QML engine asks for it.
class PlayerFacade : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Player)
    QML_SINGLETON
    Q_PROPERTY(bool hasStation READ hasStation NOTIFY stationChanged)
    Q_PROPERTY(QVariantMap station READ station NOTIFY stationChanged)
    Q_PROPERTY(QVariantMap savedStation READ savedStation NOTIFY stationChanged)
    // A station is current or saved, so the play control has something to play.
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY stationChanged)
    Q_PROPERTY(double playOpacity READ playOpacity NOTIFY stationChanged)
    Q_PROPERTY(QString playStatus READ playStatus NOTIFY playStatusChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY playStatusChanged)
    Q_PROPERTY(bool isBuffering READ isBuffering NOTIFY playStatusChanged)
    // The play-state symbol of the player screens.
    Q_PROPERTY(QString playSymbol READ playSymbol NOTIFY playStatusChanged)
    Q_PROPERTY(QString artist READ artist NOTIFY metadataChanged)
    Q_PROPERTY(QString track READ track NOTIFY metadataChanged)
    // The mini player's line: "artist - track", else the station's name, else the saved station's,
    // else the text "no radio station".
    Q_PROPERTY(QString titleText READ titleText NOTIFY titleTextChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(bool hasArtwork READ hasArtwork NOTIFY artworkChanged)
    Q_PROPERTY(QVariantMap artwork READ artwork NOTIFY artworkChanged)
    // The artwork at 80 × 80 for the mini player; empty without artwork or valid address.
    Q_PROPERTY(QString miniArtworkUrl READ miniArtworkUrl NOTIFY artworkChanged)
    Q_PROPERTY(QStringList engineNames READ engineNames CONSTANT)
    Q_PROPERTY(QString engine READ engine NOTIFY engineChanged)

public:
    static PlayerFacade *shared();
    static PlayerFacade *create(QQmlEngine *, QJSEngine *);
    // The instance QML gets: the one a host installed, else the shared one. The screens' view models
    // take their player and settings from it, so they follow the same player as the QML.
    static PlayerFacade *current();
    // The instance QML gets; null puts back the shared one. Call before any engine loads QML.
    static void setQmlInstance(PlayerFacade *facade);

    PlayerFacade(PlayerManager *player, RadioUserDefaults *settings, QObject *parent = nullptr);

    // A station as a QML value; empty for none.
    static QVariantMap stationValue(const RadioItemPtr &station);
    // The address of a station's logo: the backend's "/radiologos/<code>.png", or the stored logo
    // file of an own station; empty when there is none.
    static QString logoUrl(const RadioItemModel &station);
    // `artworkUrl100` with every "{w}x{h}" replaced by `sizeToken` ("80x80"); empty when the result
    // is no http or https address (an address without the token is used unchanged).
    static QString sizedArtworkUrl(const QString &artworkUrl100, const QString &sizeToken);
    static QString sizedArtworkUrl(const QString &artworkUrl100, int size);

    // The play-state symbol of the player screens: pause while playing, a dashed circle while
    // buffering, play when paused or stopped.
    static QString playSymbolFor(Playback::PlayState state);
    // The play control is faint (0.2) when there is nothing to play, else fully opaque.
    static double playOpacityFor(bool canPlay) { return canPlay ? 1.0 : 0.2; }
    // The play control of both players: with a current station it toggles playback; without one it
    // makes the saved station current (which may be none), and the player starts it by itself.
    static void playAction(PlayerManager *player, RadioUserDefaults *settings);

    PlayerManager *player() const;
    RadioUserDefaults *settings() const;

    bool hasStation() const;
    QVariantMap station() const;
    QVariantMap savedStation() const;
    bool canPlay() const;
    double playOpacity() const { return playOpacityFor(canPlay()); }
    QString playStatus() const;
    bool isPlaying() const;
    bool isBuffering() const;
    QString playSymbol() const;
    QString artist() const;
    QString track() const;
    QString titleText() const;
    bool isConnected() const;
    bool hasArtwork() const;
    QVariantMap artwork() const;
    QString miniArtworkUrl() const { return artworkUrl(80); }
    QStringList engineNames() const;
    QString engine() const;

    Q_INVOKABLE QString artworkUrl(int size) const;
    Q_INVOKABLE void togglePlayback();
    Q_INVOKABLE void playCurrentStation();
    // Makes `station` current: a station value that holds a RadioItemPtr, or null/undefined for none.
    Q_INVOKABLE void setStation(const QVariant &station);
    // The play control of the large and the mini player (playAction()).
    Q_INVOKABLE void play();

signals:
    void stationChanged();
    void playStatusChanged();
    void metadataChanged();
    void titleTextChanged();
    void isConnectedChanged();
    void artworkChanged();
    void engineChanged();

private:
    QPointer<PlayerManager> m_player;
    QPointer<RadioUserDefaults> m_settings;
};
