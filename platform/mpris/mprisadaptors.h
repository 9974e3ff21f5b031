/*
 * Declares the two D-Bus adaptors that QtDBus exports on a MediaRemote's object. Q_CLASSINFO names
 * each interface, and the Q_PROPERTY entries and public slots become its properties and methods.
 * Both adaptors keep the remote they were made for and forward to it. Whatever the program does
 * not support is answered by a constant (false, 0, 1.0 or an empty list) or by a slot with an
 * empty body.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

// The adaptors reach the remote only through a pointer, so a forward declaration is enough here.
class MediaRemote;

// org.mpris.MediaPlayer2: Raise shows the program's interface (when the remote's owner gave a way);
// the program is not quit from outside.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    explicit MprisRootAdaptor(MediaRemote *remote);

    // False matches Quit(), which does nothing.
    bool canQuit() const { return false; }
    bool canRaise() const;
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    void Raise();
    void Quit() {}

private:
    // The remote is also the adaptor's QObject parent, so it outlives the adaptor.
    MediaRemote *m_remote;
};

// org.mpris.MediaPlayer2.Player: play, pause and play/pause run the remote's handlers; stop
// runs the pause handlers (pausing a radio stream stops it anyway). No tracks, no seeking.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    explicit MprisPlayerAdaptor(MediaRemote *remote);

    QString playbackStatus() const;
    // rate() also serves MinimumRate and MaximumRate, so all three stay 1.0; setRate ignores
    // whatever value it is given.
    double rate() const { return 1.0; }
    void setRate(double) {}
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double volume);
    // Position is always 0, in line with CanSeek being false; Seek and SetPosition ignore their
    // arguments.
    qlonglong position() const { return 0; }
    bool canGoNext() const { return false; }
    bool canGoPrevious() const { return false; }
    bool canPlay() const;
    bool canPause() const;
    bool canSeek() const { return false; }
    // Under MPRIS, a false CanControl tells clients that the player takes no commands at all, so
    // it stays true while CanPlay and CanPause report what is currently possible.
    bool canControl() const { return true; }

public slots:
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next() {}
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath &, qlonglong) {}
    void OpenUri(const QString &) {}

signals:
    void Seeked(qlonglong position);

private:
    MediaRemote *m_remote;
};
