#pragma once

#include "data/json/jsoncoding.h"
#include "data/records/radioitemmodel.h"

#include <QBitArray>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// The backend's favourites as the merge needs them, read from the download's answer: every removal
// and every favourite whose code is known here (listed, or with a change lately made or taken), and
// of the other favourites only as many as the limit leaves room for, the first ones first. So a
// backend that lists far more favourites than the limit costs no more memory than the limit allows.
// Of a favourite that is listed, or that the merge would not add, only what the merge compares is
// kept (id, code, order, date, removal): the list has the rest already. Thread-safe: it is read on a
// thread of its own.
struct FavoriteDownload
{
    struct Known
    {
        QSet<QString> listed; // kept in part
        QSet<QString> other;  // kept whole
    };

    QList<RadioItemPtr> favorites; // in the order of the answer
    QBitArray partial;             // by position: the favourites kept only in part
    bool cutAtLimit = false;       // favourites were left out for the limit
    QHash<QString, qint64> orders; // the position the backend holds each favourite kept in

    static DecodeResult<FavoriteDownload> read(const QByteArray &body, const Known &known, qsizetype room);
    // What the merge compares of a station.
    static RadioItemPtr partOf(const RadioItemModel &station);
};
