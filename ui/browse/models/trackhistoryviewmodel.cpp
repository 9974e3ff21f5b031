/*
 * Turns the stored played-track records into list rows for QML and carries out the row actions.
 * The view model builds a live query sorted by createdAt in reverse and wraps it in the list
 * model, which reads each record through recordAt. Roles below TitleLineRole pass through to the
 * source model, and the added roles are computed anew on each call. The row actions look up the
 * record the same way and do nothing for a row without one.
 */
#include "trackhistoryviewmodel.h"

#include "addressrules.h"
#include "data/store/persistentlistmodel.h"
#include "data/util/localization.h"
#include "data/util/openurl.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>

TrackHistoryListModel::TrackHistoryListModel(PersistentListModel *records, QObject *parent)
    : RecordRowsModel(records, parent)
{}

HistoryModelPtr TrackHistoryListModel::recordAt(int row) const
{
    return recordAs<HistoryModel>(row);
}

QString TrackHistoryListModel::titleLine(const HistoryModel &record)
{
    // A record with neither artist nor track still yields " - ".
    return record.artist().value_or(QString()) + QStringLiteral(" - ") + record.track().value_or(QString());
}

QString TrackHistoryListModel::artworkAddress(const HistoryModel &record)
{
    if (!record.artwork_url())
        return QString();
    QString text = *record.artwork_url();
    // An address ending in {w}x{h}bb.jpg ends in 100x100bb.jpg afterwards;
    // AddressRules::webAddress then decides what is returned.
    text.replace(QStringLiteral("{w}x{h}"), QStringLiteral("100x100"));
    return AddressRules::webAddress(text);
}

QVariant TrackHistoryListModel::data(const QModelIndex &index, int role) const
{
    // Built-in roles and any other role below the added range are answered by the source model
    // unchanged.
    if (role < TitleLineRole)
        return QIdentityProxyModel::data(index, role);
    const HistoryModelPtr record = recordAt(index.row());
    if (!record)
        return {};
    switch (role) {
    case TitleLineRole:
        return titleLine(*record);
    case StationNameRole:
        return record->radioName().value_or(QString());
    case PlayedAtRole:
        // Shown in local time in the default locale's short format; a record without a time gives
        // an empty string.
        return record->createdAt() ? QLocale().toString(record->createdAt()->toLocalTime(), QLocale::ShortFormat)
                                   : QString();
    case ArtworkUrlRole:
        return artworkAddress(*record);
    case HasArtworkAddressRole:
        // Computed the same way as ArtworkUrlRole, so the flag and the address always agree.
        return !artworkAddress(*record).isEmpty();
    case HasLinkRole:
        // A row highlights under the pointer whenever it has a link text, usable or not.
        return !record->track_view_url().value_or(QString()).isEmpty();
    case CanCopyArtistRole:
        return record->artist().has_value();
    case CanCopyTrackRole:
        return record->track().has_value();
    case CanCopyBothRole:
        return record->artist().has_value() && record->track().has_value();
    default:
        return {};
    }
}

QHash<int, QByteArray> TrackHistoryListModel::roleNames() const
{
    // The source's names are kept so the pass-through roles stay reachable from QML.
    QHash<int, QByteArray> names = QIdentityProxyModel::roleNames();
    names.insert(TitleLineRole, "titleLine");
    names.insert(StationNameRole, "stationName");
    names.insert(PlayedAtRole, "playedAt");
    names.insert(ArtworkUrlRole, "artworkUrl");
    names.insert(HasArtworkAddressRole, "hasArtworkAddress");
    names.insert(HasLinkRole, "hasLink");
    names.insert(CanCopyArtistRole, "canCopyArtist");
    names.insert(CanCopyTrackRole, "canCopyTrack");
    names.insert(CanCopyBothRole, "canCopyBoth");
    return names;
}

TrackHistoryViewModel::TrackHistoryViewModel(QObject *parent)
    : TrackHistoryViewModel(BrowseServices::current(), parent)
{}

TrackHistoryViewModel::TrackHistoryViewModel(const BrowseServices &services, QObject *parent)
    : QObject(parent)
{
    Q_ASSERT(services.store);
    FetchDescriptor<HistoryModel> newestFirst;
    // Reverse order on createdAt puts the newest played track in row 0.
    newestFirst.sortBy = {SortDescriptor<HistoryModel>(&HistoryModel::createdAt, SortOrder::Reverse)};
    // The query and the list model are both created with this object as parent.
    m_tracks = new TrackHistoryListModel(PersistentListModel::create(*services.store, newestFirst, this), this);
}

QString TrackHistoryViewModel::listenSymbol()
{
    // The large player's badge: "Listen" in the program's language.
    return localized("AppleMusicListen");
}

void TrackHistoryViewModel::openLink(int row)
{
    const HistoryModelPtr record = m_tracks->recordAt(row);
    if (!record)
        return;
    // openURLString opens absolute http and https addresses only.
    openURLString(record->track_view_url().value_or(QString()));
}

void TrackHistoryViewModel::copyArtist(int row)
{
    // Copies only when the row has a record and that record has an artist; copyTrack and copyBoth
    // check their parts the same way.
    if (const HistoryModelPtr record = m_tracks->recordAt(row); record && record->artist())
        copy(*record->artist());
}

void TrackHistoryViewModel::copyTrack(int row)
{
    if (const HistoryModelPtr record = m_tracks->recordAt(row); record && record->track())
        copy(*record->track());
}

void TrackHistoryViewModel::copyBoth(int row)
{
    if (const HistoryModelPtr record = m_tracks->recordAt(row); record && record->artist() && record->track())
        copy(*record->artist() + QStringLiteral(" - ") + *record->track());
}

void TrackHistoryViewModel::copy(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        // Without a clipboard the copy does nothing.
        clipboard->clear();
        clipboard->setText(text);
    }
}
