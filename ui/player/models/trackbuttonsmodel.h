#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class LastFMManager;
class PlayerManager;
class RadioUserDefaults;

// The Apple Music badge right of the play control: practically invisible (0.01) without an
// artwork record, yet keeping its place; a click opens the record's track page when that is a web
// address. Its picture depends on the player size (and, in the large size, on the language).
class AppleMusicButtonModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double opacity READ opacity NOTIFY artworkChanged)
    Q_PROPERTY(bool small READ isSmall NOTIFY sizeChanged)
    Q_PROPERTY(QString badgeSymbol READ badgeSymbol NOTIFY sizeChanged)

public:
    explicit AppleMusicButtonModel(QObject *parent = nullptr);
    AppleMusicButtonModel(PlayerManager *player, RadioUserDefaults *settings, QObject *parent = nullptr);

    double opacity() const;
    bool isSmall() const;
    // The small form's badge, or the large form's badge named by the localised "AppleMusicListen".
    QString badgeSymbol() const;

    // Opens the track page in the browser; nothing without a record or a web address.
    Q_INVOKABLE void open();

signals:
    void artworkChanged();
    void sizeChanged();

private:
    QPointer<PlayerManager> m_player;
    QPointer<RadioUserDefaults> m_settings;
};

// The Last.fm button left of the play control. Not linked: an empty space of its size. Linked: an
// icon that shows the scrobble's progress (a spinner, a red warning, a green check, else the
// Last.fm logo), faint (0.01) unless artist and track are both known, and disabled then and while
// automatic scrobbling is on. A click scrobbles the current track unless a scrobble is waiting or
// its result is still shown.
class LastFmButtonModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool linked READ isLinked NOTIFY linkChanged)
    Q_PROPERTY(Label label READ label NOTIFY labelChanged)
    Q_PROPERTY(QString labelSymbol READ labelSymbol NOTIFY labelChanged)
    Q_PROPERTY(double opacity READ opacity NOTIFY metadataChanged)
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)

public:
    enum class Label { logo, progress, failed, done };
    Q_ENUM(Label)

    explicit LastFmButtonModel(QObject *parent = nullptr);
    LastFmButtonModel(LastFMManager *lastfm, PlayerManager *player, RadioUserDefaults *settings,
                      QObject *parent = nullptr);

    bool isLinked() const;
    Label label() const;
    // The symbol of the label; empty for the spinner.
    QString labelSymbol() const;
    double opacity() const { return hasTrack() ? 1.0 : 0.01; }
    bool isEnabled() const;

    Q_INVOKABLE void scrobble();

signals:
    void linkChanged();
    void labelChanged();
    void metadataChanged();
    void enabledChanged();

private:
    bool hasTrack() const;

    QPointer<LastFMManager> m_lastfm;
    QPointer<PlayerManager> m_player;
    QPointer<RadioUserDefaults> m_settings;
};
