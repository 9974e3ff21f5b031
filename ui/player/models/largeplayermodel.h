#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

class PlayerManager;
class RadioUserDefaults;
class Tips;

// The now-playing panel of the first tab: the play control (symbol, size and opacity by state),
// the artist and track lines in the form the player size asks for, the copy menu and when its tip
// is offered, and the notice that the station failed. Its play control follows the rule it shares with the
// mini player.
class LargePlayerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool small READ isSmall NOTIFY sizeChanged)
    Q_PROPERTY(int playSymbolSize READ playSymbolSize NOTIFY sizeChanged)
    Q_PROPERTY(QString playSymbol READ playSymbol NOTIFY playStatusChanged)
    Q_PROPERTY(bool buffering READ isBuffering NOTIFY playStatusChanged)
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playStatusChanged)
    Q_PROPERTY(double playOpacity READ playOpacity NOTIFY stationChanged)
    Q_PROPERTY(QString artistLine READ artistLine NOTIFY metadataChanged)
    Q_PROPERTY(QString trackLine READ trackLine NOTIFY metadataChanged)
    Q_PROPERTY(QString singleLine READ singleLine NOTIFY metadataChanged)
    Q_PROPERTY(bool copyTipShown READ copyTipShown NOTIFY copyTipShownChanged)
    Q_PROPERTY(bool connectionFailed READ connectionFailed NOTIFY connectionChanged)
    Q_PROPERTY(QStringList copyTitles READ copyTitles CONSTANT)

public:
    // The copy menu's entries, in order.
    enum CopyEntry { CopyArtist, CopyTrack, CopyArtistAndTrack };
    Q_ENUM(CopyEntry)

    using Clipboard = std::function<void(const QString &text)>;

    struct Dependencies
    {
        PlayerManager *player = nullptr;
        RadioUserDefaults *settings = nullptr;
        Tips *tips = nullptr;
        Clipboard clipboard; // the system clipboard when empty
    };

    // On the player and settings behind the QML Player, the shared tips and the system clipboard.
    explicit LargePlayerModel(QObject *parent = nullptr);
    explicit LargePlayerModel(Dependencies dependencies, QObject *parent = nullptr);

    // The large form's two lines: the artist and the track, each a single space when empty, so the
    // block keeps the height of two lines.
    static QStringList largeLines(const QString &artist, const QString &track);
    // The small form's one line: the non-empty ones of artist and track joined by " - ".
    static QString smallLine(const QString &artist, const QString &track);
    // What a copy entry puts on the clipboard; the separator of artist and track is written even
    // when one side is empty.
    static QString copyText(CopyEntry entry, const QString &artist, const QString &track);

    bool isSmall() const;
    int playSymbolSize() const { return isSmall() ? 40 : 60; }
    QString playSymbol() const;
    bool isBuffering() const;
    bool isPlaying() const;
    double playOpacity() const;
    QString artistLine() const;
    QString trackLine() const;
    QString singleLine() const;
    // The copy tip shows while an artist is known and the tip was not closed.
    bool copyTipShown() const;
    QStringList copyTitles() const;
    // The current station failed: the panel says so in red under the track lines.
    bool connectionFailed() const;

    Q_INVOKABLE void play();
    Q_INVOKABLE void copy(int entry);
    Q_INVOKABLE void closeCopyTip();

signals:
    void sizeChanged();
    void playStatusChanged();
    void stationChanged();
    void metadataChanged();
    void copyTipShownChanged();
    void connectionChanged();

private:
    QString artist() const;
    QString track() const;

    QPointer<PlayerManager> m_player;
    QPointer<RadioUserDefaults> m_settings;
    QPointer<Tips> m_tips;
    Clipboard m_clipboard;
};
