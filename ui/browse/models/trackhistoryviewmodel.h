#pragma once

#include "browseservices.h"
#include "data/store/historymodel.h"
#include "recordrowsmodel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The played tracks, newest first (a live query of the history), as rows: the "artist - track"
// line, the station, the time played, the artwork at 100 × 100 and whether the row has a link and
// which texts it can copy. Only http and https addresses are loaded or opened.
class TrackHistoryListModel : public RecordRowsModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The track history's view model owns its list.")

public:
    enum Role {
        TitleLineRole = Qt::UserRole + 100,
        StationNameRole,
        PlayedAtRole,
        ArtworkUrlRole,
        HasArtworkAddressRole,
        HasLinkRole,
        CanCopyArtistRole,
        CanCopyTrackRole,
        CanCopyBothRole,
    };

    explicit TrackHistoryListModel(PersistentListModel *records, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    HistoryModelPtr recordAt(int row) const;

    // The artist, " - " and the track, each part empty when missing.
    static QString titleLine(const HistoryModel &record);
    // The artwork address with every "{w}x{h}" replaced by "100x100"; empty unless it is an http or
    // https address.
    static QString artworkAddress(const HistoryModel &record);
};

class TrackHistoryViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TrackHistoryListModel *tracks READ tracks CONSTANT)
    // The symbol of the listen badge on every row, in the program's language.
    Q_PROPERTY(QString listenSymbol READ listenSymbol CONSTANT)

public:
    explicit TrackHistoryViewModel(QObject *parent = nullptr);
    TrackHistoryViewModel(const BrowseServices &services, QObject *parent = nullptr);

    TrackHistoryListModel *tracks() const { return m_tracks; }
    static QString listenSymbol();

    // The row's Apple Music link, when it is an http or https address.
    Q_INVOKABLE void openLink(int row);
    // Puts the artist, the track, or "artist - track" on the clipboard as plain text.
    Q_INVOKABLE void copyArtist(int row);
    Q_INVOKABLE void copyTrack(int row);
    Q_INVOKABLE void copyBoth(int row);

private:
    static void copy(const QString &text);

    TrackHistoryListModel *m_tracks;
};
